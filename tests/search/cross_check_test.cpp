// The fast enumerator against the plain reference search: the same printer
// calls in modes 1 and 2 and the same counts in mode 3, over all sixteen
// properties with random parameters and offsets, and over random pair tables;
// and the counting methods against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/count_progress.h"
#include "search/cycle_search.h"
#include "search/enumerator.h"
#include "search/frontier_count.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_sums.h"
#include "support/workers.h"
#include "tests/search/count_checks.h"
#include "tests/search/count_words.h"
#include "tests/search/property_keys.h"
#include "tests/search/recording_printer.h"
#include "tests/search/reference_enumerator.h"
#include "tests/search/subset_count.h"

namespace {

// Candidate tests the reference may make per run; longer runs are skipped.
constexpr uint64_t kReferenceSteps = 150000;
constexpr uint32_t kLongest = 13;

// Runs both enumerators in every mode; false when the reference ran out of
// steps (nothing is compared then).
bool CompareAllModes(uint32_t L, int32_t offset, PairPredicate predicate,
                     uint64_t steps = kReferenceSteps) {
  std::vector<PrintedCycle> expected[3];
  double expected_count[3];
  for (uint32_t mode = 3; mode >= 1; --mode) {
    PrintedCycles().clear();
    bool complete = false;
    expected_count[mode - 1] =
        ReferenceEnumerateCyclesWithin(L, mode, offset, predicate, RecordCycle, steps, &complete);
    if (!complete) return false;
    expected[mode - 1] = std::move(PrintedCycles());
  }
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    PrintedCycles().clear();
    EXPECT_EQ(EnumerateCyclesTo(L, mode, offset, predicate, RecordCycle), expected_count[mode - 1]);
    EXPECT_EQ(PrintedCycles(), expected[mode - 1]);
  }
  return true;
}

// Sets PropertyParameters to random ones in the key's ranges.
void DrawParameters(std::mt19937& random, const PropertyKey& property) {
  const int32_t first =
      std::uniform_int_distribution<int32_t>(property.low_first, property.high_first)(random);
  int32_t second =
      std::uniform_int_distribution<int32_t>(property.low_second, property.high_second)(random);
  if (property.predicate == PairDifMinMax) second += first;
  PropertyParameters = {first, second};
}

// The key, its parameters as drawn, the offset and the length of a case.
std::string CaseName(const PropertyKey& property, int32_t offset, uint32_t L) {
  return std::string("key ") + property.key + " parameters " +
         std::to_string(PropertyParameters.first) + " " +
         std::to_string(PropertyParameters.second) + " offset " + std::to_string(offset) + " L " +
         std::to_string(L);
}

TEST(CrossCheck, EveryPropertyAtEveryOffsetWithRandomParameters) {
  std::mt19937 random(20261222);
  size_t compared = 0, skipped = 0;
  for (const PropertyKey& property : kPropertyKeys) {
    for (int32_t offset = 0; offset <= 5; ++offset) {
      DrawParameters(random, property);
      for (uint32_t L = 1; L <= kLongest; ++L) {
        SCOPED_TRACE(CaseName(property, offset, L));
        // Lengths grow the work; once the reference is too slow, stop.
        if (!CompareAllModes(L, offset, property.predicate)) {
          skipped += kLongest - L + 1;
          break;
        }
        ++compared;
      }
    }
  }
  // The budget must leave most cases compared, the long ones sampled.
  EXPECT_GT(compared, 4 * skipped);
  RecordProperty("compared", static_cast<int>(compared));
}

// The second-largest partner of 0, or 0: the search's bound for entry 1.
uint32_t SecondValueBound(const PairTable& graph) {
  uint32_t partners = 0;
  for (uint32_t v = graph.size - 1; v >= 1; --v) {
    if (graph.Linked(0, v) && ++partners == 2) return v;
  }
  return 0;
}

TEST(CrossCheck, RandomPairTables) {
  std::mt19937 random(7);
  size_t compared = 0;
  for (int draw = 0; draw < 300; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(1, kLongest)(random);
    const double density = std::uniform_real_distribution<double>(0.15, 0.8)(random);
    DrawLinks(random, L, density);
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L));
    if (CompareAllModes(L, 0, RandomPair)) ++compared;
  }
  EXPECT_GT(compared, 200u);
}

// Sparse tables of longer cycles, where the propagation forces and drops
// the most links; every other one two-sided, where the links are matched.
TEST(CrossCheck, SparseLongerPairTables) {
  std::mt19937 random(13);
  size_t compared = 0, with_cycles = 0;
  for (int draw = 0; draw < 100; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(14, 18)(random);
    const bool two_sided = draw % 2 == 1;
    const double density =
        std::uniform_real_distribution<double>(3.0, 5.0)(random) / L * (two_sided ? 2 : 1);
    DrawLinks(random, L, density, two_sided);
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L));
    if (!CompareAllModes(L, 0, RandomPair, 20 * kReferenceSteps)) continue;
    ++compared;
    if (EnumerateCyclesTo(L, 3, 0, RandomPair, RecordCycle) > 0) ++with_cycles;
  }
  EXPECT_GT(compared, 60u);
  EXPECT_GT(with_cycles, 15u);
  RecordProperty("with_cycles", static_cast<int>(with_cycles));
}

// The frontier program (in both orders), the program over subsets and
// the pruned search count the same cycles, also where the reference is slow.
TEST(CrossCheck, CountingMethodsAgree) {
  std::mt19937 random(11);
  for (int draw = 0; draw < 120; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(3, 16)(random);
    const double density = std::uniform_real_distribution<double>(0.15, 0.45)(random);
    DrawLinks(random, L, density);
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L));
    PairTable graph;
    BuildPairTable(L, 0, RandomPair, &graph);
    const uint32_t bound = SecondValueBound(graph);
    const uint64_t by_search = CountCyclesBySearch(graph, bound);
    EXPECT_TRUE(SameCount(CountBySubsets(graph), by_search));
    CycleCount by_frontier;
    ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &by_frontier));
    EXPECT_TRUE(SameCount(by_frontier, by_search));
    uint32_t width = 0;
    const std::vector<uint32_t> order = ChooseFrontierOrder(graph, &width);
    if (order.empty()) {
      EXPECT_EQ(by_search, 0u);
      continue;
    }
    PairTable reordered;
    ReorderPairTable(graph, order, &reordered);
    ASSERT_TRUE(CountByFrontier(reordered, FrontierLimits{}, &by_frontier));
    EXPECT_TRUE(SameCount(by_frontier, by_search));
  }
}

// The frontier's reductions of its states (links taken forward, several
// links of a turn taken together, the links a record can no longer take
// skipped within a group, records whose values can no longer get two links
// dropped at once), each on and
// off, on one thread and on seven, count the same on every key at offsets 0
// to 5, and as the search does where it finishes: each in the orders
// measured for the direction it takes the links in.
TEST(CrossCheck, FrontierReductionsCountTheSame) {
  constexpr uint32_t kWidestCompared = 11;  // wider ones take seconds
  std::mt19937 random(32);
  size_t compared = 0, on_the_workers = 0;
  for (const PropertyKey& property : kPropertyKeys) {
    for (int32_t offset = 0; offset <= 5; ++offset) {
      DrawParameters(random, property);
      for (const uint32_t L : {7u, 12u, 19u}) {
        SCOPED_TRACE(CaseName(property, offset, L));
        PairTable graph;
        BuildPairTable(L, offset, property.predicate, &graph);
        uint64_t by_search = 0;
        const bool searched =
            CountCyclesBySearchWithin(graph, SecondValueBound(graph), 1000000, &by_search);
        std::vector<CycleCount> counts;
        for (const bool forward : {false, true}) {
          uint32_t width = 0;
          const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width, forward);
          if (orders.empty()) {
            EXPECT_TRUE(!searched || by_search == 0);
            continue;
          }
          if (width > kWidestCompared) continue;
          PairTable reordered;
          ReorderPairTable(graph, orders.front(), &reordered);
          // Forward, the links of a turn one at a time or three together,
          // with the group's lookahead and without.
          struct Grouping {
            uint32_t links_together;
            bool lookahead;
          };
          const std::vector<Grouping> groups =
              forward ? std::vector<Grouping>{{1, false}, {3, true}, {3, false}}
                      : std::vector<Grouping>{{1, false}};
          for (const Grouping& grouping : groups) {
            for (const bool check_partners : {false, true}) {
              for (const uint32_t workers : {1u, 7u}) {
                FrontierLimits limits;
                limits.plan.forward = forward;
                limits.plan.links_together = grouping.links_together;
                limits.plan.lookahead = grouping.lookahead;
                limits.plan.check_partners = check_partners;
                limits.workers = workers;
                cFrontierRun run(reordered, limits);
                ASSERT_EQ(run.Run(), cFrontierRun::Outcome::kCounted);
                const CycleCount count = run.Count();
                EXPECT_TRUE(!searched || SameCount(count, by_search));
                EXPECT_TRUE(counts.empty() || count.value == counts.front().value);
                counts.push_back(count);
                on_the_workers += workers > 1 && run.Visits() > 1e5 ? 1 : 0;
              }
            }
          }
        }
        // Each setting counts in a narrow order.
        EXPECT_TRUE(counts.empty() || counts.size() % 4 == 0) << counts.size();
        compared += counts.size();
      }
    }
  }
  EXPECT_GT(compared, 1500u);
  EXPECT_GT(on_the_workers, 50u);
}

// The counts the engine chooses its method for, at lengths past the
// reference's reach, against the search and the program over subsets: from
// sparse tables (small search trees, narrow frontiers) to dense ones (the walk
// sums), so that every method of the choice is met.
TEST(CrossCheck, ChosenMethodAgreesWithTheOthers) {
  std::mt19937 random(23);
  for (int draw = 0; draw < 40; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(14, 18)(random);
    const double density = std::uniform_real_distribution<double>(0.2, 0.95)(random);
    DrawLinks(random, L, density);
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L) + " density " +
                 std::to_string(density));
    CycleCount chosen;
    ASSERT_TRUE(CountCyclesExactly(L, 0, RandomPair, &chosen));
    PairTable graph;
    BuildPairTable(L, 0, RandomPair, &graph);
    const CycleCount by_subsets = CountBySubsets(graph);
    EXPECT_TRUE(FitsWord(chosen));
    EXPECT_TRUE(WordOf(chosen) == WordOf(by_subsets));
    EXPECT_EQ(chosen.approx, by_subsets.approx);
    if (WordOf(by_subsets) < 2000000) {
      const uint32_t bound = SecondValueBound(graph);
      EXPECT_TRUE(SameCount(by_subsets, CountCyclesBySearch(graph, bound)));
    }
  }
}

// Sparse tables past the subsets' reach, a shuffled ring of all values with
// random chords, against the search run to its end.
TEST(CrossCheck, ChosenMethodOnSparseLongerTables) {
  std::mt19937 random(29);
  for (int draw = 0; draw < 24; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(22, 28)(random);
    const double density = std::uniform_real_distribution<double>(0.04, 0.1)(random);
    DrawLinks(random, L, density);
    for (uint32_t v = 0; v < L; ++v) {
      const uint32_t w = (v * 31 + 3) % L;  // a shuffled ring: 31 is prime to every L here
      const uint32_t next = ((v + 1) * 31 + 3) % L;
      random_links[w][next] = random_links[next][w] = true;
    }
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L) + " density " +
                 std::to_string(density));
    PairTable graph;
    BuildPairTable(L, 0, RandomPair, &graph);
    const uint32_t bound = SecondValueBound(graph);
    CycleCount chosen;
    ASSERT_TRUE(CountCyclesExactly(L, 0, RandomPair, &chosen));
    EXPECT_TRUE(SameCount(chosen, CountCyclesBySearch(graph, bound)));
    EXPECT_GE(WordOf(chosen), 1u);
  }
}

// A frontier or search cut short says so and leaves no count; given room,
// the same run counts.
TEST(CrossCheck, LimitedRunsGiveUpOrCountExactly) {
  PropertyParameters = {0, 0};
  PairTable graph;
  BuildPairTable(16, 1, PairSumPrime, &graph);
  CycleCount count = RoundedCount(-1.0);
  FrontierLimits limits;
  limits.max_visits = 100;
  EXPECT_FALSE(CountByFrontier(graph, limits, &count));
  EXPECT_EQ(count.approx, -1.0);
  limits.max_visits = 1e9;
  ASSERT_TRUE(CountByFrontier(graph, limits, &count));
  EXPECT_TRUE(SameCount(count, 40512));

  uint64_t found = 0;
  EXPECT_FALSE(CountCyclesBySearchWithin(graph, 15, 1000, &found));
  ASSERT_TRUE(CountCyclesBySearchWithin(graph, 15, 100000000, &found));
  EXPECT_EQ(found, 40512u);
}

std::vector<std::pair<uint64_t, uint64_t>> searchReports;

void RecordSearchProgress(uint64_t done, uint64_t total) {
  searchReports.emplace_back(done, total);
}

// The search tells how far it has come from where it stands in its tree: the
// share grows, stays below the whole, and nears it by the end; on the light
// search of dense tables and on the one with propagation.
TEST(CrossCheck, SearchReportsAGrowingShareOfItsTree) {
  struct Case {
    const char* name;
    uint32_t L;
    int32_t offset;
    PairPredicate predicate;
    PairParameters parameters;
  };
  const Case cases[] = {
      {"prime sums (propagation)", 18, 1, PairSumPrime, {0, 0}},
      {"differences of at least 2 (dense)", 11, 0, PairDifMin, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyParameters = c.parameters;
    PairTable graph;
    BuildPairTable(c.L, c.offset, c.predicate, &graph);
    searchReports.clear();
    countProgressHook.store(RecordSearchProgress);
    const uint64_t cycles = CountCyclesBySearch(graph, c.L - 1);
    countProgressHook.store(nullptr);
    EXPECT_TRUE(SameCount(CountBySubsets(graph), cycles));
    ASSERT_GE(searchReports.size(), 4u);
    for (size_t i = 0; i < searchReports.size(); ++i) {
      const auto [done, total] = searchReports[i];
      EXPECT_LT(done, total);
      if (i > 0) {
        EXPECT_GE(done, searchReports[i - 1].first) << i;
      }
    }
    const double first = static_cast<double>(searchReports.front().first),
                 last = static_cast<double>(searchReports.back().first);
    const auto whole = static_cast<double>(searchReports.back().second);
    EXPECT_LT(first, last);
    EXPECT_GT(last, 0.5 * whole);
  }
}

// A narrow band of differences 2 to 5 has a frontier of a few values while
// its walk sums would take years (more nanoseconds than 64 bits hold): the
// count comes at once, the same as the frontier's own.
TEST(CrossCheck, NarrowTablesCountAtOnceWhereTheWalkSumsTakeYears) {
  PropertyParameters = {2, 5};
  for (const uint32_t L : {62u, 63u, 64u}) {
    SCOPED_TRACE("L " + std::to_string(L));
    PairTable plain;
    BuildPairTable(L, 0, PairDifMinMax, &plain);
    ASSERT_GT(EstimateWalkCost(plain), 0x1p64);
    const PairTable graph = InFrontierOrder(plain);
    CycleCount by_frontier, chosen;
    ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &by_frontier));
    ASSERT_TRUE(CountCyclesExactly(L, 0, PairDifMinMax, &chosen));
    EXPECT_TRUE(FitsWord(chosen));
    EXPECT_TRUE(WordOf(chosen) == WordOf(by_frontier));
    EXPECT_GT(chosen.approx, 1e24);
  }
}

// The tables two-sided but for the link 0-2 (sums prime, and sums and
// differences prime, at offset 0) count the same through the program, which
// leaves that link out (even L) or forces it (odd L), as by the walk sums on
// the whole table, on one worker and on several.
TEST(CrossCheck, TablesWithOneOddLinkCountAsTheWalkSumsDo) {
  PropertyParameters = {0, 0};
  const struct {
    PairPredicate predicate;
    uint32_t L;
  } cases[] = {
      {PairSumPrime, 21}, {PairSumPrime, 22}, {PairSumDifPrimes, 22}, {PairSumDifPrimes, 23}};
  for (const auto& c : cases) {
    PairTable graph, reduced;
    BuildPairTable(c.L, 0, c.predicate, &graph);
    ASSERT_TRUE(ReduceByOddLink(graph, &reduced));
    const CycleCount by_walks = CountByWalks(graph);
    EXPECT_GT(WordOf(by_walks), CountWord{1000});
    for (const uint32_t workers : {1u, 7u}) {
      SCOPED_TRACE("L " + std::to_string(c.L) + ", " + std::to_string(workers) + " workers");
      SetWorkerCount(workers);
      CycleCount chosen;
      ASSERT_TRUE(CountCyclesExactly(c.L, 0, c.predicate, &chosen));
      EXPECT_TRUE(WordOf(chosen) == WordOf(by_walks));
    }
  }
  SetWorkerCount(0);
}

}  // namespace
