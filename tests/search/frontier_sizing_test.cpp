// The sizing of the frontier's tables: the records a decision is expected
// to make from what the decisions before made, the records a table short of
// room is sized anew for, and the projected peak held to the budget.
#include "search/frontier_sizing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using frontier::cTableSizing;

constexpr size_t kBudget = size_t{1} << 30;
constexpr size_t kEntryBytes = 16;
constexpr size_t kLarge = size_t{1} << 24;  // a bound whose table is past 16 MiB

// Expected records: one rank's share of the bound (all of it alone, a tenth
// and some records on top over ranks) where the decision merges none or the
// share's table is small; else the smaller of the share at its place in
// the value before and the last decision's share, of the rank's share of the
// bound, with a tenth on top, between `least` and the bound.
TEST(FrontierSizing, ExpectedRecordsFollowTheSharesMade) {
  cTableSizing sizing(kBudget, size_t{16} << 20, 1.0);
  EXPECT_EQ(sizing.ExpectedRecords(kLarge, 1, 0, kEntryBytes, false, 0), kLarge);  // none made yet
  sizing.NoteMade(0, 1000, 200);
  sizing.NoteMade(3, 1000, 600);
  struct Case {
    size_t bound;
    uint32_t ranks;
    size_t place;
    bool once;
    size_t least, expected;
  };
  const Case cases[] = {
      {kLarge, 1, 0, false, 0, static_cast<size_t>(kLarge * 0.2 * 1.1)},
      {kLarge, 1, 3, false, 0, static_cast<size_t>(kLarge * 0.6 * 1.1)},
      {kLarge, 1, 5, false, 0, static_cast<size_t>(kLarge * 0.6 * 1.1)},  // no share yet: 1
      {kLarge, 1, 0, true, 0, kLarge},
      {1000, 1, 0, false, 0, 1000},  // a small table
      {kLarge, 1, 0, false, kLarge / 2, kLarge / 2},
      {kLarge, 1, 5, false, 2 * kLarge, kLarge},
      // Over four ranks, each rank's share of the bound.
      {kLarge, 4, 0, false, 0, static_cast<size_t>(kLarge / 4 * 0.2 * 1.1)},
      {kLarge, 4, 0, true, 0, static_cast<size_t>(kLarge / 4 * 1.1) + 1024},
      {4000, 4, 0, false, 0, 1100 + 1024},  // a small share
      {1000, 4, 0, true, 0, 1000},          // a share and its margin past the bound
      {kLarge, 4, 5, false, 2 * kLarge, kLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bound " + std::to_string(c.bound) + " ranks " + std::to_string(c.ranks) +
                 " place " + std::to_string(c.place));
    EXPECT_NEAR(static_cast<double>(sizing.ExpectedRecords(c.bound, c.ranks, c.place, kEntryBytes,
                                                           c.once, c.least)),
                static_cast<double>(c.expected), 2.0);
  }
}

TEST(FrontierSizing, GrownTableProjectsFromTheShareDecided) {
  // 300 records from a quarter of the table: 1200, a tenth on top.
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 300, 250, 1000, 0, 0), 1320u);
  EXPECT_EQ(cTableSizing::GrownRecords(1000, 300, 250, 1000, 0, 0), 1000u);  // at most the bound
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 300, 250, 1000, 0, 5000), 5300u);
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 0, 0, 1000, 0, 0), size_t{1} << 20);
  // With 100 records still to come from other ranks.
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 300, 250, 1000, 100, 0), 1430u);
}

// A decision whose records, projected from the share of the table read so
// far, pass what a table of the budget's records takes when full gives way;
// one that fits there, or whose share decided is too small to tell, grows.
TEST(FrontierSizing, GrowthPastTheBudgetGivesWay) {
  // 300 records from a quarter of the table project 1200; a table of 1000
  // records takes 1166 before it is full, one of 1050 takes 1225.
  EXPECT_TRUE(cTableSizing::GrowthPassesBudget(1 << 20, 300, 250, 1000, 0, 1000));
  EXPECT_FALSE(cTableSizing::GrowthPassesBudget(1 << 20, 300, 250, 1000, 0, 1050));
  EXPECT_FALSE(cTableSizing::GrowthPassesBudget(1100, 300, 250, 1000, 0, 1000));  // the bound fits
  EXPECT_TRUE(cTableSizing::GrowthPassesBudget(1 << 20, 300, 250, 1000, 100, 1050));  // to come
  EXPECT_FALSE(
      cTableSizing::GrowthPassesBudget(1 << 20, 300, 100, 1000, 0, 100));  // a tenth decided
  EXPECT_FALSE(cTableSizing::GrowthPassesBudget(1 << 20, 0, 0, 1000, 0, 0));
}

// The budget holds the projected peak at the bytes a state takes, with the
// slack the rough projection is given, over all ranks.
TEST(FrontierSizing, PeakFitsTheBudgetOfAllRanks) {
  const cTableSizing sizing(kBudget, 0, 1.0);
  const double fits = 2.0 * static_cast<double>(kBudget) / cTableSizing::BytesPerState(kEntryBytes);
  EXPECT_TRUE(sizing.PeakFits(fits, kEntryBytes, 1));
  EXPECT_FALSE(sizing.PeakFits(fits * 1.01, kEntryBytes, 1));
  EXPECT_TRUE(sizing.PeakFits(fits * 3.9, kEntryBytes, 4));
}

}  // namespace
