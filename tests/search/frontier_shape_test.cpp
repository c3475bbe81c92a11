// The measures of an order: taken as the counter takes the links (one at a
// time or in groups) they rank orders as that counter's work does, and a
// sweep stopped past a limit decides as the whole sweep would.
#include "search/frontier_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/frontier_count.h"
#include "search/pair_table.h"
#include "search/properties.h"

namespace {

struct CounterWork {
  double visits = 0.0, states_made = 0.0;
};

CounterWork CountIn(const PairTable& graph, const std::vector<uint32_t>& order,
                    uint32_t links_together) {
  PairTable reordered;
  ReorderPairTable(graph, order, &reordered);
  FrontierLimits limits;
  limits.plan.links_together = links_together;
  cFrontierRun run(reordered, limits);
  EXPECT_EQ(run.Run(), cFrontierRun::Outcome::kCounted);
  return {run.Visits(), run.Memory().states_made};
}

// Two orders of the prime-sum table at offset 0, L 14, that differ in where
// four values go: one link at a time the second visits fewer states, and
// the measure of one link ranks it first; three links together the first
// makes far fewer states for a few more visits, and the measure of groups
// ranks it first.
TEST(FrontierShape, GroupsRankOrdersAsTheCounterOfGroupsDoes) {
  PairTable graph;
  BuildPairTable(14, 0, PairSumPrime, &graph);
  const std::vector<uint32_t> fewer_made = {10, 4, 9, 3, 13, 7, 8, 12, 11, 0, 5, 2, 1, 6};
  const std::vector<uint32_t> fewer_one_by_one = {10, 4, 9, 3, 13, 8, 6, 7, 11, 0, 5, 2, 1, 12};

  frontier::cShapeMeasure one_by_one(graph, true, 1), in_threes(graph, true, 3);
  EXPECT_LT(frontier::RankOf(one_by_one(fewer_one_by_one)),
            frontier::RankOf(one_by_one(fewer_made)));
  EXPECT_LT(CountIn(graph, fewer_one_by_one, 1).visits, CountIn(graph, fewer_made, 1).visits);

  EXPECT_LT(frontier::RankOf(in_threes(fewer_made)), frontier::RankOf(in_threes(fewer_one_by_one)));
  const CounterWork made = CountIn(graph, fewer_made, 3),
                    other = CountIn(graph, fewer_one_by_one, 3);
  EXPECT_LT(made.states_made, 0.8 * other.states_made);
  EXPECT_LT(made.visits + made.states_made, other.visits + other.states_made);
}

// A sweep given a rank to stop past gives the whole measure where the order
// ranks below it, and a rank past it where it does not, so that the search
// takes the same orders as with whole sweeps (random orders of the divisor
// table at offset 1, L 30, limits just above and below their ranks).
TEST(FrontierShape, SweepStoppedPastItsRankDecidesAsTheWholeOne) {
  PairTable graph;
  BuildPairTable(30, 1, PairDifDividesSum, &graph);
  frontier::cShapeMeasure measure(graph);
  std::vector<uint32_t> order(graph.size);
  for (uint32_t v = 0; v < graph.size; ++v) order[v] = v;
  std::mt19937 random(7);
  size_t stopped = 0;
  for (int trial = 0; trial < 50; ++trial) {
    std::shuffle(order.begin(), order.end(), random);
    const frontier::FrontierShape whole = measure(order);
    const double rank = frontier::RankOf(whole);
    for (const double limit : {rank - 3.0, rank - 1e-6, rank + 1e-6, rank + 3.0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", limit " + std::to_string(limit - rank));
      const frontier::FrontierShape shape = measure(order, limit);
      if (rank < limit) {
        EXPECT_EQ(shape.work, whole.work);
        EXPECT_EQ(shape.coarse_work, whole.coarse_work);
        EXPECT_EQ(shape.group_visits, whole.group_visits);
        EXPECT_EQ(shape.states_made, whole.states_made);
        EXPECT_EQ(shape.width, whole.width);
      } else {
        EXPECT_GE(frontier::RankOf(shape), limit);
        stopped += shape.work < whole.work ? 1 : 0;
      }
    }
  }
  EXPECT_GT(stopped, 0u);  // some sweeps stopped early
}

// The finer work and the width forward, counted plainly: the values by
// place, each with its links to later values by the partner's place, and
// after each link the product of the states of the open values (no link
// with two or more to come, the end of a path, two links).
frontier::FrontierShape PlainForwardShape(const PairTable& graph,
                                          const std::vector<uint32_t>& order) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> decided(L, 0);
  std::vector<bool> entered(L, false);
  frontier::FrontierShape shape;
  auto open_states = [&](uint32_t* open) {
    double product = 1.0;
    *open = 0;
    for (uint32_t x = 0; x < L; ++x) {
      const uint32_t to_come = graph.degree[x] - decided[x];
      if (!entered[x] || to_come == 0) continue;
      ++*open;
      product *= (to_come >= 2 ? 1 : 0) + (decided[x] >= 1 ? 1 : 0) + (decided[x] >= 2 ? 1 : 0);
    }
    return product;
  };
  uint32_t open = 0;
  for (uint32_t t = 0; t < L; ++t) {
    const uint32_t v = order[t];
    entered[v] = true;
    open_states(&open);
    shape.width = std::max(shape.width, open);
    for (uint32_t p = t + 1; p < L; ++p) {
      const uint32_t w = order[p];
      if (!graph.Linked(v, w)) continue;
      entered[w] = true;
      open_states(&open);
      shape.width = std::max(shape.width, open);
      ++decided[v];
      ++decided[w];
      shape.work += open_states(&open);
    }
  }
  return shape;
}

// The measure forward is that of the plain count above, on tables whose
// places fit one word (read as its bits) and on wider ones (sorted or
// marked): random orders of the prime-sum table at offset 1, L 40, 64
// and 90.
TEST(FrontierShape, ForwardWorkIsThatOfThePlainCount) {
  PropertyParameters = {0, 0};
  std::mt19937 random(11);
  for (const uint32_t L : {40u, 64u, 90u}) {
    PairTable graph;
    BuildPairTable(L, 1, PairSumPrime, &graph);
    frontier::cShapeMeasure measure(graph);
    std::vector<uint32_t> order(L);
    for (uint32_t v = 0; v < L; ++v) order[v] = v;
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE("L " + std::to_string(L) + ", trial " + std::to_string(trial));
      const frontier::FrontierShape plain = PlainForwardShape(graph, order);
      const frontier::FrontierShape shape = measure(order);
      EXPECT_EQ(shape.width, plain.width);
      EXPECT_DOUBLE_EQ(shape.work, plain.work);
      std::shuffle(order.begin(), order.end(), random);
    }
  }
}

}  // namespace
