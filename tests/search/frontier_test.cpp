// The frontier count on its own: the same count on any number of workers,
// paused and gone on, in orders taking turns, in the orders its search
// improves, exact past 64 and 128 bits against a transfer matrix over a
// band, and given up past its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/big_count.h"
#include "search/cycle_count.h"
#include "search/cycle_search.h"
#include "search/frontier_count.h"
#include "search/frontier_plan.h"
#include "search/frontier_shape.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_sums.h"
#include "support/workers.h"
#include "tests/search/count_checks.h"
#include "tests/search/count_words.h"

namespace {

// The cycles of a table whose links join only values at most `reach` apart,
// by a transfer matrix over the window of the last `reach` values taken:
// each has no link yet, two, or one, and then the other end of its path
// (which is in the window too: a value leaves it only with two links).
BigCount CountBandCycles(const PairTable& graph, uint32_t reach) {
  constexpr int32_t kNone = -1, kDone = -2;
  using State = std::vector<int32_t>;  // per value from `low` on: kNone, kDone or the other end
  const auto L = static_cast<int32_t>(graph.size);
  std::map<State, BigCount> states{{State{}, BigCount(1)}};
  BigCount cycles = 0;
  int32_t low = 0;  // the first value in the window
  for (int32_t v = 0; v < L; ++v) {
    std::map<State, BigCount> with_v;
    for (auto& [state, ways] : states) {
      State grown = state;
      grown.push_back(kNone);
      with_v.emplace(std::move(grown), ways);
    }
    states = std::move(with_v);
    for (int32_t u = low; u < v; ++u) {
      if (!graph.Linked(static_cast<uint32_t>(u), static_cast<uint32_t>(v))) continue;
      std::map<State, BigCount> next;
      for (const auto& [state, ways] : states) {
        next[state] += ways;  // the link left out
        State taken = state;
        int32_t& at_u = taken[u - low];
        int32_t& at_v = taken[v - low];
        if (at_u == kDone || at_v == kDone) continue;
        if (at_u == v) {  // u and v end one path: the link closes it
          bool all_done = v == L - 1;
          for (int32_t w = low; w < v; ++w) {
            all_done = all_done && (w == u || state[w - low] == kDone);
          }
          if (all_done) cycles += ways;
          continue;
        }
        const int32_t u_end = at_u == kNone ? u : at_u;  // the far ends of the joined path
        const int32_t v_end = at_v == kNone ? v : at_v;
        if (at_u != kNone) at_u = kDone;
        if (at_v != kNone) at_v = kDone;
        taken[u_end - low] = v_end;
        taken[v_end - low] = u_end;
        next[taken] += ways;
      }
      states = std::move(next);
    }
    if (v - low + 1 > static_cast<int32_t>(reach)) {  // `low` has no partner after v
      std::map<State, BigCount> left;
      for (const auto& [state, ways] : states) {
        if (state[0] == kDone) left[State(state.begin() + 1, state.end())] += ways;
      }
      states = std::move(left);
      ++low;
    }
  }
  return cycles;
}

// The frontier on its workers: tables with enough states to be shared out,
// records of one word and of two (a frontier 22 values wide), and a count
// whose table bounds it above 2^127, so that it is counted in cells of three
// words and more; every number of workers gives the same count.
TEST(Frontier, CountsTheSameOnEveryNumberOfWorkers) {
  struct Case {
    const char* name;
    PairTable graph;
    uint64_t expected;
  };
  std::vector<Case> cases;
  PropertyParameters = {0, 0};
  for (const auto& [L, rings] : {std::pair<uint32_t, uint64_t>{20, 3154650}, {22, 106906168}}) {
    cases.push_back({"prime-sum rings", PrimeSumsInFrontierOrder(L, 1), rings});
  }
  const uint32_t ring = DrawWideRing();
  cases.push_back({"wide ring", {}, 0});
  BuildPairTable(ring, 0, RandomPair, &cases.back().graph);
  cases.back().expected = CountCyclesBySearch(cases.back().graph, ring - 1);
  EXPECT_GT(cases.back().expected, 1000u);
  // Differences of at most 2 leave one cycle, 0 1 3 5 ... 4 2, of any length.
  PropertyParameters = {2, 0};
  cases.push_back({"differences of at most 2", {}, 1});
  BuildPairTable(300, 0, PairDifMax, &cases.back().graph);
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
TEST(Frontier, PausedRunsGoOnWhereTheyStopped) {
  PropertyParameters = {0, 0};
  const PairTable graph = PrimeSumsInFrontierOrder(20, 1);
  for (const uint32_t workers : {1u, 7u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    FrontierLimits limits;
    limits.workers = workers;
    cFrontierRun run(graph, limits);
    int pauses = 0;
    cFrontierRun::Outcome outcome;
    for (double at = 100; (outcome = run.Run(at)) == cFrontierRun::Outcome::kPaused; at *= 1.5) {
      ++pauses;
    }
    ASSERT_EQ(outcome, cFrontierRun::Outcome::kCounted);
    EXPECT_GT(pauses, 10);
    EXPECT_TRUE(SameCount(run.Count(), 3154650));
  }
  FrontierLimits limits;
  limits.max_visits = 20000;
  cFrontierRun limited(graph, limits);
  EXPECT_EQ(limited.Run(1000), cFrontierRun::Outcome::kPaused);
  EXPECT_LE(limited.ProjectedVisits(), 1e8);
  EXPECT_EQ(limited.Run(), cFrontierRun::Outcome::kFailed);
  EXPECT_EQ(limited.Run(), cFrontierRun::Outcome::kFailed);
}

// Orders taking turns from the first visits on, halved at every turn, the
// first kept through the cuts for shorter or longer (the cut share) and
// trusted more or not at all: the count is the one order's, also where the
// first order is too wide to run at all (even values first on a band of
// differences up to 2), wider than the others (even values first), or the
// best, with the even-first order among the others.
TEST(Frontier, OrdersTakingTurnsCountAsOneOrderDoes) {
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
    PairTable graph;
    BuildPairTable(c.L, c.offset, c.predicate, &graph);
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
// improved too, and on L 48 one more of the improved orders, ranked by the
// work rather than the width), takes every value once, and counts the
// known rings.
TEST(Frontier, FirstOrderIsImprovedBeyondTheGreedyOnes) {
  // The most values open at once in the plan of the table's plain order.
  auto width_of = [](const PairTable& graph) {
    frontier::FrontierPlan plan;
    EXPECT_TRUE(frontier::MakeFrontierPlan(graph, frontier::PlanChoices{}, &plan));
    return plan.widest;
  };
  struct Case {
    PairPredicate predicate;
    uint32_t L;
    uint64_t rings;    // 0: not counted here (seconds of work)
    size_t as_narrow;  // other orders that may be as narrow as the first
  };
  for (const Case& c : {Case{PairSumPrime, 24, 3197817022, 0},
                        Case{PairSumPrime, 26, 82924866213, 1}, Case{PairSumDifPrimes, 48, 0, 2}}) {
    SCOPED_TRACE("L " + std::to_string(c.L));
    PairTable graph;
    BuildPairTable(c.L, 1, c.predicate, &graph);
    uint32_t width = 0;
    const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
    ASSERT_GE(orders.size(), 2u);
    std::vector<uint32_t> sorted = orders.front();
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t v = 0; v < c.L; ++v) ASSERT_EQ(sorted[v], v);
    std::vector<uint32_t> widths;
    for (const std::vector<uint32_t>& order : orders) {
      PairTable reordered;
      ReorderPairTable(graph, order, &reordered);
      widths.push_back(width_of(reordered));
    }
    EXPECT_EQ(widths.front(), width);  // as the order search measured it
    size_t as_narrow = 0;
    for (size_t i = 1; i < widths.size(); ++i) {
      EXPECT_LE(widths.front(), widths[i]) << "order " << i;
      as_narrow += widths[i] == widths.front() ? 1 : 0;
    }
    EXPECT_LE(as_narrow, c.as_narrow);
    if (c.rings == 0) continue;
    PairTable reordered;
    ReorderPairTable(graph, orders.front(), &reordered);
    CycleCount count;
    ASSERT_TRUE(CountByFrontier(reordered, FrontierLimits{}, &count));
    EXPECT_TRUE(SameCount(count, c.rings));
  }
}

// The search for better orders spends what its budget allows and no more:
// none on a share of 0, at most the few measures a small budget leaves
// (where more search cannot pay for itself), and many more where it may;
// the first order differs, but not the count in it (the prime-sum table at
// offset 1, L 24).
TEST(Frontier, OrderSearchSpendsItsBudgetAndCountsTheSame) {
  PairTable graph;
  BuildPairTable(24, 1, PairSumPrime, &graph);
  uint32_t width = 0;
  const double first_work = frontier::cShapeMeasure(graph)(
                                FrontierOrders(graph, &width, true, OrderSearchBudget{}).front())
                                .work;
  struct Case {
    double measures;  // the budget, in measures of the first order's work
    uint64_t least, most;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{50, 1, 50}, Case{1e9, 1000, UINT64_MAX}}) {
    SCOPED_TRACE("budget of " + std::to_string(c.measures) + " measures");
    uint64_t measured = 0;
    OrderSearchBudget budget;
    budget.share = 1;
    budget.measure_ns = first_work / (c.measures * graph.size);
    budget.count_ns = c.measures == 0 ? 0 : 1;
    budget.measured = &measured;
    const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width, true, budget);
    EXPECT_GE(measured, c.least);
    EXPECT_LE(measured, c.most);
    PairTable reordered;
    ReorderPairTable(graph, orders.front(), &reordered);
    CycleCount count;
    ASSERT_TRUE(CountByFrontier(reordered, FrontierLimits{}, &count));
    EXPECT_TRUE(SameCount(count, 3197817022));
  }
}

// The cost model's budget gives the same orders whatever the number of
// workers, so that a checkpoint meets its order again under other threads.
TEST(Frontier, OrderSearchIsTheSameOnEveryNumberOfWorkers) {
  PairTable graph;
  BuildPairTable(26, 1, PairSumPrime, &graph);
  uint32_t width = 0;
  std::vector<std::vector<uint32_t>> orders[2];
  const uint32_t workers[2] = {1, 15};
  for (int i = 0; i < 2; ++i) {
    SetWorkerCount(workers[i]);
    orders[i] = FrontierOrders(graph, &width);
  }
  SetWorkerCount(0);
  EXPECT_EQ(orders[0], orders[1]);
}

// Where the first order is the best, the others' turns are a cost that no
// better order repays: ended at the first cut (a share of 0) they visit
// fewer states in all than turns that go on until one order is left, and
// the count is the same (the prime-sum table at offset 1, L 20, with two
// wider orders after the given ones).
TEST(Frontier, TurnsEndWhereTheOthersCostMoreThanTheyCouldSave) {
  PairTable graph;
  BuildPairTable(20, 1, PairSumPrime, &graph);
  uint32_t width = 0;
  std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  ASSERT_FALSE(orders.empty());
  orders.emplace_back(orders[0].rbegin(), orders[0].rend());
  std::vector<uint32_t> plain(graph.size);
  for (uint32_t v = 0; v < graph.size; ++v) plain[v] = v;
  orders.push_back(plain);
  FrontierTurns turns;
  turns.first_turn = 100;
  turns.alone_within = 0;
  turns.least_for_turns = 0;
  turns.first_cut = 400;
  auto visits_with = [&](double others_share) {
    double visits = 0;
    turns.others_share = others_share;
    turns.visits_made = &visits;
    CycleCount count;
    EXPECT_TRUE(CountByFrontierInOrders(graph, orders, FrontierLimits{}, &count, turns));
    EXPECT_TRUE(SameCount(count, 3154650));
    return visits;
  };
  const double ended = visits_with(0), default_share = visits_with(FrontierTurns{}.others_share),
               unended = visits_with(HUGE_VAL);
  EXPECT_LT(ended, unended);
  EXPECT_LE(default_share, unended);
}

// Each reduction of the states alone visits fewer states than none, and
// both together fewer than either, with the same count; links of a turn
// taken together make far fewer states (none within a group), and taken
// whole hold far fewer at once: the divisor table (key b) at offset 1, L 24,
// each direction and grouping in the best order measured for it (whole
// turns against one link at a time in that of three links).
TEST(Frontier, EachReductionVisitsFewerStates) {
  PairTable graph;
  BuildPairTable(24, 1, PairDifDividesSum, &graph);
  struct Measured {
    double visits = 0.0;
    FrontierMemory memory;
  };
  auto measure = [&](bool forward, bool check_partners, uint32_t links_together,
                     uint32_t measured_for) {
    uint32_t width = 0;
    const std::vector<std::vector<uint32_t>> orders =
        FrontierOrders(graph, &width, forward, CostModelOrderSearchBudget(), measured_for);
    EXPECT_FALSE(orders.empty());
    if (orders.empty()) return Measured{};
    PairTable reordered;
    ReorderPairTable(graph, orders.front(), &reordered);
    FrontierLimits limits;
    limits.plan.forward = forward;
    limits.plan.check_partners = check_partners;
    limits.plan.links_together = links_together;
    cFrontierRun run(reordered, limits);
    EXPECT_EQ(run.Run(), cFrontierRun::Outcome::kCounted);
    EXPECT_TRUE(SameCount(run.Count(), 48091810));
    return Measured{run.Visits(), run.Memory()};
  };
  const Measured none = measure(false, false, 1, 1), checked = measure(false, true, 1, 1),
                 forward = measure(true, false, 1, 1), both = measure(true, true, 1, 1),
                 three = measure(true, false, 3, 3), one_in_three = measure(true, false, 1, 3),
                 whole = measure(true, false, frontier::kMaxWidth, 3);
  EXPECT_LT(checked.visits, none.visits);
  EXPECT_LT(forward.visits, 0.8 * none.visits);
  EXPECT_LT(both.visits, std::min(checked.visits, forward.visits));
  EXPECT_LT(three.memory.states_made, 0.5 * forward.memory.states_made);
  EXPECT_LT(static_cast<double>(whole.memory.peak_states),
            0.7 * static_cast<double>(one_in_three.memory.peak_states));
}

// The lookahead within groups alone: the same count, the same states made
// and held at once, the visits counted alike (each record as if met at
// every link of its group), and of them a share passed over links the
// records cannot take, on the divisor table at offset 1, L 24, on one
// thread and on seven.
TEST(Frontier, LookaheadMeetsFewerRecordsAndMakesTheSame) {
  PairTable graph;
  BuildPairTable(24, 1, PairDifDividesSum, &graph);
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  ASSERT_FALSE(orders.empty());
  PairTable reordered;
  ReorderPairTable(graph, orders.front(), &reordered);
  for (const uint32_t workers : {1u, 7u}) {
    FrontierLimits limits;
    limits.workers = workers;
    cFrontierRun looking(reordered, limits);
    limits.plan.lookahead = false;
    cFrontierRun passing(reordered, limits);
    ASSERT_EQ(looking.Run(), cFrontierRun::Outcome::kCounted);
    ASSERT_EQ(passing.Run(), cFrontierRun::Outcome::kCounted);
    EXPECT_TRUE(SameCount(looking.Count(), 48091810));
    EXPECT_TRUE(SameCount(passing.Count(), 48091810));
    EXPECT_EQ(looking.Memory().states_made, passing.Memory().states_made);
    EXPECT_EQ(looking.Memory().peak_states, passing.Memory().peak_states);
    EXPECT_EQ(looking.Visits(), passing.Visits());
    EXPECT_GT(looking.Memory().passed_over, 0.1 * looking.Visits());
    EXPECT_EQ(passing.Memory().passed_over, 0.0);
  }
}

// The sum-and-difference table at offset 1 of L 50, whose best order
// searched from scratch is far wider than the best order of the table of
// L 49 with the last value put in: taking turns, the orders given count
// within a limit that the former alone would pass.
TEST(Frontier, OrderGrownFromTheShorterTableCountsNarrowly) {
  PairTable graph;
  BuildPairTable(50, 1, PairSumDifPrimes, &graph);
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  FrontierLimits limits;
  limits.max_visits = 1e9;
  CycleCount count;
  ASSERT_TRUE(CountByFrontierInOrders(graph, orders, limits, &count));
  EXPECT_TRUE(SameCount(count, 528031192730564));
}

// Past 2^64 the frontier's counts carry into a second word: a band of
// differences up to 10, narrow for the frontier, against the walk sums.
TEST(Frontier, CountsPast64BitsAsTheWalkSumsDo) {
  PropertyParameters = {10, 0};
  PairTable graph;
  BuildPairTable(27, 0, PairDifMax, &graph);
  CycleCount by_frontier;
  ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &by_frontier));
  const CycleCount by_walks = CountByWalks(graph);
  EXPECT_TRUE(FitsWord(by_frontier));
  EXPECT_GT(WordOf(by_walks), CountWord{1} << 64);
  EXPECT_TRUE(WordOf(by_frontier) == WordOf(by_walks));
}

TEST(Frontier, GivesUpPastItsBudget) {
  PairTable graph;
  BuildPairTable(10, 0, PairAny, &graph);
  CycleCount count = RoundedCount(-1.0);
  EXPECT_FALSE(CountByFrontier(graph, FrontierLimits{4096}, &count));
  EXPECT_EQ(count.approx, -1.0);
  ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &count));
  EXPECT_TRUE(SameCount(count, 181440));  // 9! / 2
}

// The memory a run tells is what its budget must hold: with that budget
// and a little more the count goes through, and with less than the entries
// of its peak's states alone the run is refused.
TEST(Frontier, TellsTheMemoryItsBudgetMustHold) {
  const PairTable reordered = PrimeSumsInFrontierOrder(30, 1);
  cFrontierRun whole(reordered, FrontierLimits{});
  ASSERT_EQ(whole.Run(), cFrontierRun::Outcome::kCounted);
  const FrontierMemory peak = whole.Memory();
  ASSERT_GT(peak.peak_states, size_t{1} << 16);
  EXPECT_GE(peak.peak_bytes, peak.peak_states * 2 * sizeof(uint64_t));

  FrontierLimits enough;
  enough.memory_budget = peak.peak_bytes + peak.peak_bytes / 16;
  cFrontierRun fits(reordered, enough);
  ASSERT_EQ(fits.Run(), cFrontierRun::Outcome::kCounted);
  EXPECT_TRUE(fits.Count() == whole.Count());

  FrontierLimits short_of_states;
  short_of_states.memory_budget = peak.peak_states * 2 * sizeof(uint64_t);
  cFrontierRun refused(reordered, short_of_states);
  EXPECT_EQ(refused.Run(), cFrontierRun::Outcome::kFailed);
}

// A band of differences up to 4 counted at L 96 to 100, past 2^64 and with
// a bound past 2^128 (cells of three words and more), against the transfer
// matrix: every count exact.
TEST(Frontier, ExactOnABandAsTheTransferMatrixCounts) {
  PropertyParameters = {4, 0};
  for (uint32_t L = 96; L <= 100; ++L) {
    SCOPED_TRACE("L " + std::to_string(L));
    PairTable graph;
    BuildPairTable(L, 1, PairDifMax, &graph);
    for (uint32_t v = 0; v < L; ++v) ASSERT_LE(graph.largest[v], v + 4);
    ASSERT_GE(DirectedCycleBoundLog2(graph), 128.0);
    CycleCount count;
    ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &count));
    const BigCount expected = CountBandCycles(graph, 4);
    EXPECT_GT(expected, BigCountOf(~uint64_t{0}));
    EXPECT_FALSE(count.rounded);
    EXPECT_EQ(count.value, expected);
    EXPECT_EQ(count.approx, BigCountToDouble(expected));
  }
}

// Counts past 2^128: a band of differences up to 4 at L 200 and 300, and one
// of differences up to 8 wide enough to go to the workers, the same in two
// orders of the values, on one worker and on several, and (the narrower
// band) as the transfer matrix counts.
TEST(Frontier, CountsPast128BitsAgreeInTwoOrders) {
  struct Case {
    int32_t max_difference;
    uint32_t L;
  };
  for (const Case& c : {Case{4, 200}, Case{4, 300}, Case{8, 80}}) {
    SCOPED_TRACE("differences up to " + std::to_string(c.max_difference) + ", L " +
                 std::to_string(c.L));
    PropertyParameters = {c.max_difference, 0};
    PairTable graph, reversed;
    BuildPairTable(c.L, 1, PairDifMax, &graph);
    std::vector<uint32_t> backwards(c.L);
    for (uint32_t v = 0; v < c.L; ++v) backwards[v] = c.L - 1 - v;
    ReorderPairTable(graph, backwards, &reversed);
    CycleCount forward;
    ASSERT_TRUE(CountByFrontier(graph, FrontierLimits{}, &forward));
    EXPECT_FALSE(forward.rounded);
    EXPECT_GT(BigCountBits(forward.value), 128u);
    for (const uint32_t workers : {1u, 7u}) {
      FrontierLimits limits;
      limits.workers = workers;
      CycleCount backward;
      ASSERT_TRUE(CountByFrontier(reversed, limits, &backward)) << workers << " workers";
      EXPECT_EQ(backward, forward) << workers << " workers";
    }
    if (c.max_difference == 4) {
      EXPECT_EQ(forward.value, CountBandCycles(graph, 4));
    }
  }
}

}  // namespace
