// The sizing of the frontier's tables: the records a decision is expected
// to make from what the decisions before made, the records a table short of
// room is sized anew for, and the projected peak scaled by the rise of the
// states within a turn.
#include "search/frontier_sizing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "search/frontier_plan.h"

namespace {

using frontier::cTableSizing;

constexpr size_t kBudget = size_t{1} << 30;
constexpr size_t kEntryBytes = 16;
constexpr size_t kLarge = size_t{1} << 24;  // a bound whose table is past 16 MiB

// Expected records: the bound where the decision merges none or its table is
// small; else the mean of the share at its place in the value before and
// the last decision's share, with a tenth on top, between `least` and the
// bound.
TEST(FrontierSizing, ExpectedRecordsFollowTheSharesMade) {
  cTableSizing sizing(kBudget, size_t{16} << 20, 1.0);
  EXPECT_EQ(sizing.ExpectedRecords(kLarge, 0, kEntryBytes, false, 0), kLarge);  // nothing made yet
  sizing.NoteMade(0, 1000, 200);
  sizing.NoteMade(3, 1000, 600);
  struct Case {
    size_t bound, place;
    bool once;
    size_t least, expected;
  };
  const Case cases[] = {
      {kLarge, 0, false, 0, static_cast<size_t>(kLarge * 0.4 * 1.1)},  // (0.2 + 0.6) / 2
      {kLarge, 3, false, 0, static_cast<size_t>(kLarge * 0.6 * 1.1)},
      {kLarge, 5, false, 0, static_cast<size_t>(kLarge * 0.8 * 1.1)},  // no share yet: 1
      {kLarge, 0, true, 0, kLarge},
      {1000, 0, false, 0, 1000},  // a small table
      {kLarge, 0, false, kLarge / 2, kLarge / 2},
      {kLarge, 5, false, 2 * kLarge, kLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bound " + std::to_string(c.bound) + " place " + std::to_string(c.place));
    EXPECT_NEAR(
        static_cast<double>(sizing.ExpectedRecords(c.bound, c.place, kEntryBytes, c.once, c.least)),
        static_cast<double>(c.expected), 2.0);
  }
}

TEST(FrontierSizing, GrownTableProjectsFromTheShareDecided) {
  // 300 records from a quarter of the table: 1200, a tenth on top.
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 300, 250, 1000, 0), 1320u);
  EXPECT_EQ(cTableSizing::GrownRecords(1000, 300, 250, 1000, 0), 1000u);  // at most the bound
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 300, 250, 1000, 5000), 5300u);
  EXPECT_EQ(cTableSizing::GrownRecords(1 << 20, 0, 0, 1000, 0), size_t{1} << 20);
}

// A plan whose projected peak from any value is the states there, so that
// what scales it is the rise seen within turns.
frontier::FrontierPlan FlatPlan() {
  frontier::FrontierPlan plan;
  plan.log_states.assign(4, 0.0);
  plan.most_log_states_from.assign(5, 0.0);
  plan.weighted_links_from.assign(5, 0.0);
  return plan;
}

TEST(FrontierSizing, PeakRisesAsTheStatesWithinATurnDid) {
  const frontier::FrontierPlan plan = FlatPlan();
  cTableSizing sizing(kBudget, 0, 1.0);
  // A small turn rising eightfold says nothing; a large one rising to twice
  // the larger of its ends scales the peak by two.
  for (const size_t states : {16, 128, 16}) sizing.NoteStates(states == 16, states);
  EXPECT_DOUBLE_EQ(sizing.ProjectedPeak(plan, 1, 5000), 5000.0);
  sizing.NoteStates(true, 4000);
  sizing.NoteStates(false, 10000);
  sizing.NoteStates(true, 5000);
  EXPECT_DOUBLE_EQ(sizing.ProjectedPeak(plan, 2, 5000), 10000.0);
  // The budget holds the peak at the bytes a state takes, with the slack
  // the rough projection is given, over all ranks.
  const double fits = 2.0 * static_cast<double>(kBudget) / cTableSizing::BytesPerState(kEntryBytes);
  EXPECT_TRUE(sizing.PeakFits(fits, kEntryBytes, 1));
  EXPECT_FALSE(sizing.PeakFits(fits * 1.01, kEntryBytes, 1));
  EXPECT_TRUE(sizing.PeakFits(fits * 3.9, kEntryBytes, 4));
}

}  // namespace
