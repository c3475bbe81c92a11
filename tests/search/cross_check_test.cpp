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
#include "search/engine_count.h"
#include "search/engine_graph.h"
#include "search/engine_search.h"
#include "search/engine_walks.h"
#include "search/enumerator.h"
#include "search/properties.h"
#include "support/workers.h"
#include "tests/search/count_words.h"
#include "tests/search/recording_printer.h"
#include "tests/search/reference_enumerator.h"

namespace {

// Candidate tests the reference may make per run; longer runs are skipped.
constexpr uint64_t kReferenceSteps = 150000;
constexpr uint32_t kLongest = 13;

struct Property {
  const char* name;
  PairPredicate predicate;
  int32_t low_first, high_first;    // range of the random `first` parameter
  int32_t low_second, high_second;  // range of `second`, counted from `first` for key a
};

const Property kProperties[] = {
    {"0", PairAny, 0, 0, 0, 0},
    {"1", PairExtendedGray, 0, 0, 0, 0},
    {"2", PairCoprimes, 0, 0, 0, 0},
    {"3", PairDifBasePower, 2, 4, 0, 2},
    {"4", PairDifPerfectPower, 0, 0, 0, 0},
    {"5", PairDifMin, 1, 5, 0, 0},
    {"6", PairDifMax, 1, 4, 0, 0},
    {"7", PairDifPrime, 0, 0, 0, 0},
    {"8", PairSumPrime, 0, 0, 0, 0},
    {"9", PairSumDifPrimes, 0, 0, 0, 0},
    {"a", PairDifMinMax, 1, 4, 0, 4},
    {"b", PairDifDividesSum, 0, 0, 0, 0},
    {"c", PairDifProperDivisor, 0, 0, 0, 0},
    {"d", PairDifProperDivisorAbove1, 0, 0, 0, 0},
    {"e", PairDifSumCoprime, 0, 0, 0, 0},
    {"f", PairDifSumNotCoprime, 0, 0, 0, 0},
};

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

TEST(CrossCheck, EveryPropertyAtEveryOffsetWithRandomParameters) {
  std::mt19937 random(20261222);
  size_t compared = 0, skipped = 0;
  for (const Property& property : kProperties) {
    for (int32_t offset = 0; offset <= 5; ++offset) {
      const int32_t first =
          std::uniform_int_distribution<int32_t>(property.low_first, property.high_first)(random);
      int32_t second =
          std::uniform_int_distribution<int32_t>(property.low_second, property.high_second)(random);
      if (property.predicate == PairDifMinMax) second += first;
      PropertyParameters = {first, second};
      for (uint32_t L = 1; L <= kLongest; ++L) {
        SCOPED_TRACE(std::string("key ") + property.name + " parameters " + std::to_string(first) +
                     " " + std::to_string(second) + " offset " + std::to_string(offset) + " L " +
                     std::to_string(L));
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

// An exact count, in both its parts.
bool SameCount(const CycleCount& count, uint64_t expected) {
  return FitsWord(count) && WordOf(count) == expected &&
         count.approx == static_cast<double>(expected);
}

// The second-largest partner of 0, or 0: the search's bound for entry 1.
uint32_t SecondValueBound(const PairGraph& graph) {
  uint32_t partners = 0;
  for (uint32_t v = graph.size - 1; v >= 1; --v) {
    if (graph.Linked(0, v) && ++partners == 2) return v;
  }
  return 0;
}

// A pair table drawn at random, read by a predicate.
std::vector<std::vector<bool>> random_links;

int32_t RandomPair(int32_t a, int32_t b, int32_t) {
  return random_links[a][b];
}

// With two_sided, links join only even and odd values.
void DrawLinks(std::mt19937& random, uint32_t L, double density, bool two_sided = false) {
  std::bernoulli_distribution link(density);
  random_links.assign(L, std::vector<bool>(L, false));
  for (uint32_t a = 0; a < L; ++a) {
    for (uint32_t b = a + 1; b < L; ++b) {
      if (two_sided && (a + b) % 2 == 0) continue;
      random_links[a][b] = random_links[b][a] = link(random);
    }
  }
  random_links[0][0] = link(random);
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

// The frontier programme (in both orders), the programme over subsets and
// the pruned search count the same cycles, also where the reference is slow.
TEST(CrossCheck, CountingMethodsAgree) {
  std::mt19937 random(11);
  for (int draw = 0; draw < 120; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(3, 16)(random);
    const double density = std::uniform_real_distribution<double>(0.15, 0.45)(random);
    DrawLinks(random, L, density);
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L));
    PairGraph graph;
    BuildPairGraph(L, 0, RandomPair, &graph);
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
    PairGraph reordered;
    ReorderPairGraph(graph, order, &reordered);
    ASSERT_TRUE(CountByFrontier(reordered, FrontierLimits{}, &by_frontier));
    EXPECT_TRUE(SameCount(by_frontier, by_search));
  }
}

// The counts the engine chooses its method for, at lengths past the
// reference's reach, against the search and the programme over subsets: from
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
    PairGraph graph;
    BuildPairGraph(L, 0, RandomPair, &graph);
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
    PairGraph graph;
    BuildPairGraph(L, 0, RandomPair, &graph);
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
  PairGraph graph;
  BuildPairGraph(16, 1, PairSumPrime, &graph);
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
    PairGraph graph;
    BuildPairGraph(c.L, c.offset, c.predicate, &graph);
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

// The frontier on its workers: tables with enough states to be shared out,
// records of one word and of two (a frontier 22 values wide), and a count
// whose table bounds it above 2^127, so that the double beside the modular
// sum decides; every number of workers gives the same count.
TEST(CrossCheck, FrontierCountsTheSameOnEveryNumberOfWorkers) {
  struct Case {
    const char* name;
    PairGraph graph;
    uint64_t expected;
  };
  std::vector<Case> cases;
  PropertyParameters = {0, 0};
  for (const auto& [L, rings] : {std::pair<uint32_t, uint64_t>{20, 3154650}, {22, 106906168}}) {
    PairGraph plain;
    BuildPairGraph(L, 1, PairSumPrime, &plain);
    uint32_t width = 0;
    cases.push_back({"prime-sum rings", {}, rings});
    ReorderPairGraph(plain, ChooseFrontierOrder(plain, &width), &cases.back().graph);
  }
  // A ring of all values in the order v * 7 + 3 with random chords, which
  // keeps 22 values open in the plain order.
  constexpr uint32_t kRing = 40;
  random_links.assign(kRing, std::vector<bool>(kRing, false));
  for (uint32_t v = 0; v < kRing; ++v) {
    const uint32_t a = (v * 7 + 3) % kRing, b = ((v + 1) * 7 + 3) % kRing;
    random_links[a][b] = random_links[b][a] = true;
  }
  std::mt19937 random(5);
  for (int chord = 0; chord < 40; ++chord) {
    const uint32_t a = random() % kRing, b = random() % kRing;
    if (a != b) random_links[a][b] = random_links[b][a] = true;
  }
  cases.push_back({"wide ring", {}, 0});
  BuildPairGraph(kRing, 0, RandomPair, &cases.back().graph);
  cases.back().expected = CountCyclesBySearch(cases.back().graph, kRing - 1);
  EXPECT_GT(cases.back().expected, 1000u);
  // Differences of at most 2 leave one cycle, 0 1 3 5 ... 4 2, of any length.
  PropertyParameters = {2, 0};
  cases.push_back({"differences of at most 2", {}, 1});
  BuildPairGraph(300, 0, PairDifMax, &cases.back().graph);
  ASSERT_GE(DirectedCycleBoundLog2(cases.back().graph), 127.0);
  for (const Case& c : cases) {
    for (const uint32_t workers : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::string(c.name) + " L " + std::to_string(c.graph.size) + ", " +
                   std::to_string(workers) + " workers");
      FrontierLimits limits;
      limits.workers = workers;
      CycleCount count;
      ASSERT_TRUE(CountByFrontier(c.graph, limits, &count));
      EXPECT_TRUE(SameCount(count, c.expected));
    }
  }
}

// A run paused again and again, on one worker and on several (before and
// after the hand-over to them), counts what a whole run counts; a run past
// its limit fails once it goes on, and stays failed.
TEST(CrossCheck, PausedFrontierRunsGoOnWhereTheyStopped) {
  PropertyParameters = {0, 0};
  PairGraph plain, graph;
  BuildPairGraph(20, 1, PairSumPrime, &plain);
  uint32_t width = 0;
  ReorderPairGraph(plain, ChooseFrontierOrder(plain, &width), &graph);
  for (const uint32_t workers : {1u, 7u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    FrontierLimits limits;
    limits.workers = workers;
    FrontierRun run(graph, limits);
    int pauses = 0;
    FrontierRun::Outcome outcome;
    for (double at = 100; (outcome = run.Run(at)) == FrontierRun::Outcome::kPaused; at *= 1.5) {
      ++pauses;
    }
    ASSERT_EQ(outcome, FrontierRun::Outcome::kCounted);
    EXPECT_GT(pauses, 10);
    EXPECT_TRUE(SameCount(run.Count(), 3154650));
  }
  FrontierLimits limits;
  limits.max_visits = 20000;
  FrontierRun limited(graph, limits);
  EXPECT_EQ(limited.Run(1000), FrontierRun::Outcome::kPaused);
  EXPECT_LE(limited.ProjectedVisits(), 1e8);
  EXPECT_EQ(limited.Run(), FrontierRun::Outcome::kFailed);
  EXPECT_EQ(limited.Run(), FrontierRun::Outcome::kFailed);
}

// Orders taking turns from the first visits on, halved at every turn, the
// first kept through the cuts for shorter or longer (the cut share) and
// trusted more or not at all: the count is the one order's, also where the
// first order is too wide to run at all (even values first on a band of
// differences up to 2), wider than the others (even values first), or the
// best, with the even-first order among the others.
TEST(CrossCheck, OrdersTakingTurnsCountAsOneOrderDoes) {
  FrontierTurns turns;
  turns.first_turn = 100;
  turns.alone_within = 0;
  turns.least_for_turns = 0;
  turns.first_cut = 400;
  auto even_first = [](uint32_t L) {
    std::vector<uint32_t> order;
    for (uint32_t v = 0; v < L; v += 2) order.push_back(v);
    for (uint32_t v = 1; v < L; v += 2) order.push_back(v);
    return order;
  };
  struct Case {
    PairPredicate predicate;
    PairParameters parameters;
    int32_t offset;
    uint32_t L;
    uint64_t expected;
    std::vector<double> cut_shares;
  };
  std::vector<double> many_shares;
  for (double cut_share = 0.001; cut_share < 100; cut_share *= 1.5)
    many_shares.push_back(cut_share);
  for (const Case& c : {Case{PairSumPrime, {0, 0}, 1, 20, 3154650, many_shares},
                        Case{PairDifPrime, {0, 0}, 0, 16, 2202215, many_shares},
                        Case{PairDifMax, {2, 0}, 0, 300, 1, {0.0, HUGE_VAL}}}) {
    PropertyParameters = c.parameters;
    PairGraph graph;
    BuildPairGraph(c.L, c.offset, c.predicate, &graph);
    uint32_t width = 0;
    const std::vector<std::vector<uint32_t>> given = FrontierOrders(graph, &width);
    ASSERT_FALSE(given.empty());
    for (bool even_leads : {true, false}) {
      std::vector<std::vector<uint32_t>> orders = given;
      orders.insert(even_leads ? orders.begin() : orders.end(), even_first(c.L));
      orders.emplace_back(given[0].rbegin(), given[0].rend());
      for (double cut_share : c.cut_shares) {
        for (double first_trusted_by : {1.0, 4.0}) {
          SCOPED_TRACE("L " + std::to_string(c.L) + (even_leads ? ", even first" : "") +
                       ", cut share " + std::to_string(cut_share) + ", first trusted by " +
                       std::to_string(first_trusted_by));
          turns.cut_share = cut_share;
          turns.first_trusted_by = first_trusted_by;
          CycleCount count;
          ASSERT_TRUE(CountByFrontierInOrders(graph, orders, FrontierLimits{}, &count, turns));
          EXPECT_TRUE(SameCount(count, c.expected));
        }
      }
    }
  }
}

// Where the greedy orders are wide enough to matter, the first order given
// has been improved by moving values: on the prime-sum tables of L 24 and 26
// (moves by a few places) and the sum-and-difference table at offset 1 of
// L 48 (annealing beyond them) it is one value narrower than every other
// order (but the one grown from the table of one value fewer, which is
// improved too), takes every value once, and counts the known rings.
TEST(CrossCheck, FirstFrontierOrderIsImprovedBeyondTheGreedyOnes) {
  // The most values open at once when the table's values are taken in order.
  auto width_of = [](const PairGraph& graph) {
    uint32_t widest = 0;
    for (uint32_t v = 0; v < graph.size; ++v) {
      uint32_t open = 0;
      for (uint32_t u = 0; u <= v; ++u) open += graph.largest[u] > v || u == v ? 1 : 0;
      widest = std::max(widest, open);
    }
    return widest;
  };
  struct Case {
    PairPredicate predicate;
    uint32_t L;
    uint64_t rings;    // 0: not counted here (seconds of work)
    size_t as_narrow;  // other orders that may be as narrow as the first
  };
  for (const Case& c : {Case{PairSumPrime, 24, 3197817022, 0},
                        Case{PairSumPrime, 26, 82924866213, 0}, Case{PairSumDifPrimes, 48, 0, 1}}) {
    SCOPED_TRACE("L " + std::to_string(c.L));
    PairGraph graph;
    BuildPairGraph(c.L, 1, c.predicate, &graph);
    uint32_t width = 0;
    const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
    ASSERT_GE(orders.size(), 2u);
    std::vector<uint32_t> sorted = orders.front();
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t v = 0; v < c.L; ++v) ASSERT_EQ(sorted[v], v);
    std::vector<uint32_t> widths;
    for (const std::vector<uint32_t>& order : orders) {
      PairGraph reordered;
      ReorderPairGraph(graph, order, &reordered);
      widths.push_back(width_of(reordered));
    }
    size_t as_narrow = 0;
    for (size_t i = 1; i < widths.size(); ++i) {
      EXPECT_LE(widths.front(), widths[i]) << "order " << i;
      as_narrow += widths[i] == widths.front() ? 1 : 0;
    }
    EXPECT_LE(as_narrow, c.as_narrow);
    if (c.rings == 0) continue;
    PairGraph reordered;
    ReorderPairGraph(graph, orders.front(), &reordered);
    CycleCount count;
    ASSERT_TRUE(CountByFrontier(reordered, FrontierLimits{}, &count));
    EXPECT_TRUE(SameCount(count, c.rings));
  }
}

// The sum-and-difference table at offset 1 of L 50: its best order searched
// from scratch meets 60 million states at the peak and 1.9e9 in all; the
// best order of the table of L 49, with the last value put in, 3 million and
// 1e8. Taking turns, the orders given count within half the former's visits.
TEST(CrossCheck, OrderGrownFromTheShorterTableCountsNarrowly) {
  PairGraph graph;
  BuildPairGraph(50, 1, PairSumDifPrimes, &graph);
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  FrontierLimits limits;
  limits.max_visits = 1e9;
  CycleCount count;
  ASSERT_TRUE(CountByFrontierInOrders(graph, orders, limits, &count));
  EXPECT_TRUE(SameCount(count, 528031192730564));
}

// A narrow band of differences 2 to 5 has a frontier of a few values while
// its walk sums would take years (more nanoseconds than 64 bits hold): the
// count comes at once, the same as the frontier's own.
TEST(CrossCheck, NarrowTablesCountAtOnceWhereTheWalkSumsTakeYears) {
  PropertyParameters = {2, 5};
  for (const uint32_t L : {62u, 63u, 64u}) {
    SCOPED_TRACE("L " + std::to_string(L));
    PairGraph plain, graph;
    BuildPairGraph(L, 0, PairDifMinMax, &plain);
    ASSERT_GT(EstimateWalkCost(plain), 0x1p64);
    uint32_t width = 0;
    ReorderPairGraph(plain, ChooseFrontierOrder(plain, &width), &graph);
    CycleCount by_frontier, chosen;
    ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &by_frontier));
    ASSERT_TRUE(CountCyclesExactly(L, 0, PairDifMinMax, &chosen));
    EXPECT_TRUE(FitsWord(chosen));
    EXPECT_TRUE(WordOf(chosen) == WordOf(by_frontier));
    EXPECT_GT(chosen.approx, 1e24);
  }
}

// Past 2^64 the frontier's counts carry into a second word: a band of
// differences up to 10, narrow for the frontier, against the walk sums.
TEST(CrossCheck, FrontierCountsPast64BitsAsTheWalkSumsDo) {
  PropertyParameters = {10, 0};
  PairGraph graph;
  BuildPairGraph(27, 0, PairDifMax, &graph);
  CycleCount by_frontier;
  ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &by_frontier));
  const CycleCount by_walks = CountByWalks(graph);
  EXPECT_TRUE(FitsWord(by_frontier));
  EXPECT_GT(WordOf(by_walks), CountWord{1} << 64);
  EXPECT_TRUE(WordOf(by_frontier) == WordOf(by_walks));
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
    PairGraph graph, reduced;
    BuildPairGraph(c.L, 0, c.predicate, &graph);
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

TEST(CrossCheck, FrontierGivesUpPastItsBudget) {
  PairGraph graph;
  BuildPairGraph(10, 0, PairAny, &graph);
  CycleCount count = RoundedCount(-1.0);
  EXPECT_FALSE(CountByFrontier(graph, FrontierLimits{4096}, &count));
  EXPECT_EQ(count.approx, -1.0);
  ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &count));
  EXPECT_TRUE(SameCount(count, 181440));  // 9! / 2
}

}  // namespace
