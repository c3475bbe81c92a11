// The order search's budget: a measure of an order sweeps the table's links,
// so that the measures a budget allows fall with the links, and a dense
// table, whose links are many per value, spends no more than a sparse one.
#include "search/frontier_orders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/cycle_count.h"
#include "search/frontier_run.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "tests/search/count_checks.h"

namespace {

// A budget of `allowed` in the unit of count_ns, whatever the orders' work:
// the work it counts stops at a little, which every order here passes.
OrderSearchBudget BudgetOf(OrderSearchBudget budget, double allowed, uint64_t* measured) {
  budget.most_work = 100;
  budget.count_ns = allowed / (budget.share * budget.most_work);
  budget.measured = measured;
  return budget;
}

// On a budget counted in links swept (nothing per value), the search's
// measures times the links of the table stay within what the budget allows:
// on a small one its share on one worker (moves only); on a large one, where
// it anneals, the share on each of two (the improvement, and the search of
// the table one value shorter, whose measures sweep its own links, with the
// order grown from it). On the large one it spends much of it, dense or
// sparse: the budget, not the search's end, stops it.
TEST(FrontierOrders, TheSearchSweepsTheLinksItsBudgetAllows) {
  constexpr uint32_t kL = 24;
  struct Table {
    const char* name;
    PairPredicate predicate;
  };
  for (const Table& table : {Table{"coprimes", PairCoprimes}, Table{"prime sums", PairSumPrime},
                             Table{"prime differences", PairDifPrime}}) {
    PairTable graph, shorter;
    BuildPairTable(kL, 1, table.predicate, &graph);
    BuildPairTable(kL - 1, 1, table.predicate, &shorter);
    const auto links = static_cast<double>(LinksOf(graph));
    const auto shorter_links = static_cast<double>(LinksOf(shorter));
    for (const double allowed : {3e5, 4e6}) {
      SCOPED_TRACE(std::string(table.name) + ", " + std::to_string(allowed) + " links");
      OrderSearchBudget in_links;
      in_links.share = 1;
      in_links.measure_ns = 0;
      in_links.link_ns = 1;
      uint64_t measured = 0;
      uint32_t width = 0;
      ASSERT_FALSE(
          FrontierOrders(graph, &width, true, BudgetOf(in_links, allowed, &measured)).empty());
      const auto measures = static_cast<double>(measured);
      const bool anneals = allowed / links >= 1e4;
      EXPECT_LE(measures, allowed / links + (anneals ? allowed / shorter_links : 0));
      if (anneals) {
        EXPECT_GE(measures * links, allowed / 2);
      }
    }
  }
}

// The cost model's budget, the same in time, buys fewer measures of the
// denser table of the same length: its measures sweep more links.
TEST(FrontierOrders, ADenseTableTakesFewerMeasuresOnTheSameBudget) {
  auto measures_of = [](PairPredicate predicate, uint64_t* links) {
    PairTable graph;
    BuildPairTable(24, 1, predicate, &graph);
    *links = LinksOf(graph);
    uint64_t measured = 0;
    uint32_t width = 0;
    EXPECT_FALSE(
        FrontierOrders(graph, &width, true, BudgetOf(CostModelOrderSearchBudget(), 1e8, &measured))
            .empty());  // 0.1 s of processor time
    return static_cast<double>(measured);
  };
  uint64_t dense_links = 0, sparse_links = 0;
  const double dense = measures_of(PairCoprimes, &dense_links);
  const double sparse = measures_of(PairSumPrime, &sparse_links);
  ASSERT_GT(dense_links, 2 * sparse_links);
  EXPECT_LT(dense, 0.75 * sparse) << dense_links << " against " << sparse_links << " links";
}

// The greedy orders from every value cost far more than a few measures: a
// budget of a few measures grows them from two values at most, one of many
// grows them from every value, and the first order of either counts the same
// (the prime-sum table at offset 1, L 24).
TEST(FrontierOrders, AShortCountGrowsNoGreedyOrderFromEveryValue) {
  PairTable graph;
  BuildPairTable(24, 1, PairSumPrime, &graph);
  const double measure_ns = MeasureCostNs(CostModelOrderSearchBudget(), graph);
  for (const double measures : {10.0, 1e4}) {
    SCOPED_TRACE("budget of " + std::to_string(measures) + " measures");
    uint64_t measured = 0;
    uint32_t greedy_orders = 0, width = 0;
    OrderSearchBudget budget =
        BudgetOf(CostModelOrderSearchBudget(), measures * measure_ns, &measured);
    budget.greedy_orders = &greedy_orders;
    const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width, true, budget);
    ASSERT_FALSE(orders.empty());
    if (measures < 100) {
      EXPECT_LE(greedy_orders, 2u);
    } else {
      EXPECT_GE(greedy_orders, graph.size);
    }
    PairTable reordered;
    ReorderPairTable(graph, orders.front(), &reordered);
    CycleCount count;
    ASSERT_TRUE(CountByFrontier(reordered, FrontierLimits{}, &count));
    EXPECT_TRUE(SameCount(count, 3197817022));
  }
}

}  // namespace
