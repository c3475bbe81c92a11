// The frontier's tables of states: records moved out of a table and put
// back into it sized anew, tables that grow within a decision where it makes
// more records than expected, and the budget the projection of the peak
// holds a count to.
#include "search/frontier_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/cycle_count.h"
#include "search/frontier_count.h"
#include "search/frontier_counter.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "tests/search/count_checks.h"

namespace {

// Records of two words with counts of three, as a table that grows holds
// them: every one moved out (the first to one place, the rest to another)
// is put back, found again with its count, and the table takes new records
// after.
TEST(FrontierTable, RecordsMovedOutAndPutBackKeepTheirCounts) {
  constexpr uint32_t kCellWords = 3;
  frontier::StateTable<2, 0> table(kCellWords);
  size_t from = 0, to = 0;
  ASSERT_TRUE(table.Prepare(600, size_t{1} << 24, 0, &from, &to));
  const size_t first_slots = table.slots;
  std::mt19937_64 random(9);
  std::vector<std::vector<uint64_t>> entries;  // stored record, then the count
  for (int i = 0; i < 600; ++i) {
    std::vector<uint64_t> entry = {random() >> 1, random() >> 1, random(), random(), i + 1u};
    bool claimed = false;
    uint64_t key[2] = {~entry[0], ~entry[1]};
    uint64_t* at = table.FindOrClaim(entry.data(), table.Home(key), &claimed, false);
    ASSERT_TRUE(claimed);
    std::copy(entry.begin() + 2, entry.end(), at + 2);
    entries.push_back(entry);
  }
  constexpr size_t kFirst = 200;
  std::vector<uint64_t> first(kFirst * table.Stride());
  std::vector<uint64_t> rest((entries.size() - kFirst) * table.Stride());
  ASSERT_EQ(table.MoveOut(first.data(), kFirst, rest.data()), entries.size());
  for (size_t slot = 0; slot < table.capacity; ++slot) ASSERT_EQ(table.Entry(slot)[0], 0u);

  ASSERT_TRUE(table.Prepare(3000, size_t{1} << 24, 0, &from, &to));
  ASSERT_GT(table.slots, first_slots);
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint64_t* entry = i < kFirst ? first.data() + i * table.Stride()
                                       : rest.data() + (i - kFirst) * table.Stride();
    table.PutAbsent(entry, i % 2 == 0);
  }
  for (const std::vector<uint64_t>& entry : entries) {
    bool claimed = true;
    uint64_t key[2] = {~entry[0], ~entry[1]};
    const uint64_t* at = table.FindOrClaim(entry.data(), table.Home(key), &claimed, true);
    EXPECT_FALSE(claimed);
    EXPECT_EQ(std::vector<uint64_t>(at, at + table.Stride()), entry);
  }
  const uint64_t fresh[2] = {1, 2};
  const uint64_t fresh_key[2] = {~fresh[0], ~fresh[1]};
  bool claimed = false;
  table.FindOrClaim(fresh, table.Home(fresh_key), &claimed, false);
  EXPECT_TRUE(claimed);
}

// A table made much smaller than it was holds the bytes of its slots only,
// and where it grows again its entries past them are new and empty; a table
// made a little smaller keeps its entries.
TEST(FrontierTable, TableMadeSmallerGivesBackItsSlack) {
  constexpr size_t kBudget = size_t{1} << 30;
  frontier::StateTable<1, 1> table(1);
  size_t from = 0, to = 0;
  ASSERT_TRUE(table.Prepare(size_t{6} << 20, kBudget, 0, &from, &to));
  const size_t large_bytes = table.Bytes();
  std::fill(table.Entry(0), table.Entry(table.slots), ~uint64_t{0});  // every page touched
  std::fill(table.Entry(0), table.Entry(table.slots), 0);
  ASSERT_TRUE(table.Prepare(large_bytes / table.EntryBytes() * 7 / 10, kBudget, 0, &from, &to));
  EXPECT_EQ(table.Bytes(), large_bytes);  // a little smaller: kept
  ASSERT_TRUE(table.Prepare(size_t{1} << 20, kBudget, 0, &from, &to));
  EXPECT_EQ(table.Bytes(), table.slots * table.EntryBytes());
  EXPECT_LT(table.Bytes(), large_bytes / 4);
  const size_t small_bytes = table.Bytes();
  ASSERT_TRUE(table.Prepare(size_t{6} << 20, kBudget, 0, &from, &to));
  EXPECT_EQ(from, small_bytes);
  EXPECT_EQ(to, table.Bytes());
  for (size_t slot = 0; slot < table.capacity; slot += 4099) EXPECT_EQ(table.Entry(slot)[0], 0u);
}

// A table compacted for reading gives the same records with the same counts
// in the same order, in as many slots as it holds records, and holds the
// bytes of those alone; one that fills its slots well enough stays as it is.
TEST(FrontierTable, CompactedTableGivesTheSameRecordsInOrder) {
  constexpr size_t kBudget = size_t{1} << 30;
  using Table = frontier::StateTable<1, 1>;
  Table table(1);
  size_t from = 0, to = 0;
  ASSERT_TRUE(table.Prepare(size_t{3} << 20, kBudget, 0, &from, &to));
  std::mt19937_64 random(3);
  auto put = [&table](uint64_t key, uint64_t count) {
    const uint64_t stored[2] = {~key, count};
    bool claimed = false;
    uint64_t* entry = table.FindOrClaim(stored, table.Home(&key), &claimed, false);
    entry[1] = count;
    table.size += claimed ? 1 : 0;
  };
  auto read = [&table] {
    std::vector<std::pair<uint64_t, uint64_t>> records;
    for (size_t slot = 0; slot < table.slots; ++slot) {
      const uint64_t* entry = table.Entry(slot);
      if (entry[0] != 0) records.emplace_back(entry[0], entry[1]);
    }
    return records;
  };
  for (uint64_t i = 0; i < (size_t{3} << 20) / 2; ++i) put(random() >> 4, i + 1);
  const std::vector<std::pair<uint64_t, uint64_t>> before = read();
  const size_t bytes_before = table.Bytes();
  table.Compact();
  EXPECT_EQ(table.slots, table.size);
  EXPECT_EQ(read(), before);
  EXPECT_LT(table.Bytes(), bytes_before / 2);
  for (size_t slot = table.slots; slot < table.capacity; ++slot)
    ASSERT_EQ(table.Entry(slot)[0], 0u);

  const size_t full_slots = table.slots;
  table.Compact();  // every slot holds a record
  EXPECT_EQ(table.slots, full_slots);
  EXPECT_EQ(read(), before);
}

// A table sized for far fewer records than its decision makes grows, as
// often as it must, and the count is the same as with tables sized for
// every record: records of one word and of two, on one worker and on
// several.
TEST(FrontierTable, TablesThatGrowCountTheSame) {
  struct Case {
    const char* name;
    PairTable graph;
  };
  std::vector<Case> cases;
  PropertyParameters = {0, 0};
  cases.push_back({"prime-sum", PrimeSumsInFrontierOrder(28, 1)});
  const uint32_t ring = DrawWideRing();
  cases.push_back({"wide ring", {}});
  BuildPairTable(ring, 0, RandomPair, &cases.back().graph);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " L " + std::to_string(c.graph.size));
    CycleCount expected;
    ASSERT_TRUE(CountByFrontier(c.graph, FrontierLimits{}, &expected));
    for (const uint32_t workers : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      FrontierLimits limits;
      limits.workers = workers;
      limits.lean_tables_from = 0;
      limits.expected_scale = 0.05;
      cFrontierRun run(c.graph, limits);
      ASSERT_EQ(run.Run(), cFrontierRun::Outcome::kCounted);
      EXPECT_TRUE(run.Count() == expected);
      EXPECT_GT(run.Memory().growths, 0u);
    }
  }
}

// The projection of the peak takes the bytes a state holds at the peak: a
// count whose budget holds its peak is never refused, nor one with less
// where its tables, sized for what the budget leaves, still hold the
// records; one whose budget falls short of the records of its peak alone
// fails without holding more than its budget (its tables and, where one
// grew, the records moved out of it).
TEST(FrontierTable, ProjectionRefusesOnlyWhatDoesNotFit) {
  const PairTable reordered = PrimeSumsInFrontierOrder(32, 1);
  FrontierLimits limits;
  limits.workers = 1;
  const std::unique_ptr<cFrontierRun::Body> whole = frontier::MakeCounter(reordered, limits, false);
  ASSERT_EQ(whole->Run(HUGE_VAL), cFrontierRun::Outcome::kCounted);
  const FrontierMemory peak = whole->Memory();
  ASSERT_GT(peak.peak_states, size_t{1} << 20);
  struct Case {
    size_t budget;
    bool counts;
    size_t most_held;  // at the end of the run
  };
  const size_t P = peak.peak_bytes;
  const size_t records = peak.peak_states * 2 * sizeof(uint64_t);  // entries of the peak alone
  ASSERT_LT(records, P / 2);
  for (const Case& c : {Case{P, true, P}, Case{P / 10 * 9, true, P / 10 * 9},
                        Case{records, false, records}, Case{P / 3, false, P / 3},
                        // Its records projected past the budget at a growth,
                        // it gives way before its table fills the budget.
                        Case{P / 10 * 8, false, P / 10 * 8 / 100 * 99}}) {
    SCOPED_TRACE("budget " + std::to_string(c.budget) + " of " + std::to_string(P));
    limits.memory_budget = c.budget;
    const std::unique_ptr<cFrontierRun::Body> run = frontier::MakeCounter(reordered, limits, false);
    ASSERT_EQ(run->Run(HUGE_VAL),
              c.counts ? cFrontierRun::Outcome::kCounted : cFrontierRun::Outcome::kFailed);
    EXPECT_LE(run->Memory().peak_bytes, c.most_held);
    if (c.counts) {
      EXPECT_TRUE(run->Result() == whole->Result());
    }
  }
}

// A table filled from another read in slot order, as a decision fills it:
// every record stays as it is and every other one also makes a new one, up
// to the room of a table sized for `expected` records. The mean
// probes of its records (each one's distance from its home), under the
// seed SeedOfNext gives it, or under the seed of the table read.
double MeanProbesOfFill(size_t expected, bool same_seed) {
  constexpr size_t kRecords = size_t{1} << 16;
  constexpr size_t kBudget = size_t{1} << 26;
  using Table = frontier::StateTable<1, 1>;
  Table read(1), filled(1);
  size_t from = 0, to = 0;
  if (!read.Prepare(kRecords, kBudget, 0, &from, &to)) return HUGE_VAL;
  std::mt19937_64 random(5);
  auto put = [](Table* table, uint64_t key) {
    const uint64_t stored[2] = {~key, 1};
    bool claimed = false;
    table->FindOrClaim(stored, table->Home(&key), &claimed, false);
    table->size += claimed ? 1 : 0;
  };
  while (read.size < kRecords) put(&read, random() >> 4);
  if (!filled.Prepare(expected, kBudget, read.Bytes(), &from, &to)) return HUGE_VAL;
  filled.seed = same_seed ? read.seed : frontier::SeedOfNext(read.seed);
  const size_t room = filled.slots / frontier::kFullDenominator * frontier::kFullNumerator;
  for (size_t slot = 0, taken = 0; slot < read.slots && filled.size < room; ++slot) {
    const uint64_t* entry = read.Entry(slot);
    if (entry[0] == 0) continue;
    put(&filled, ~entry[0]);
    if (++taken % 2 == 0) put(&filled, random() >> 4);
  }
  double probes = 0.0;
  for (size_t slot = 0; slot < filled.slots; ++slot) {
    const uint64_t* entry = filled.Entry(slot);
    if (entry[0] == 0) continue;
    const uint64_t key = ~entry[0];
    const size_t home = filled.Home(&key);
    probes += static_cast<double>(slot >= home ? slot - home : slot + filled.slots - home);
  }
  return probes / static_cast<double>(filled.size);
}

// Whether sized for every record it is given or for as many as the table
// read holds, a table filled in the order of the one read keeps its probes
// short; the seed of the table read would make the short one one long
// cluster.
TEST(FrontierTable, TablesFilledInHashOrderFormNoCluster) {
  constexpr size_t kRecords = size_t{1} << 16;
  for (const size_t expected : {2 * kRecords, kRecords + kRecords / 2, kRecords}) {
    EXPECT_LT(MeanProbesOfFill(expected, false), 8.0) << expected;
  }
  EXPECT_GT(MeanProbesOfFill(kRecords, true), 100.0);
}

}  // namespace
