// The orders in which the frontier count should take the values: the
// promise of an order is rough, so that several are given, the most
// promising first.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "search/frontier_plan.h"
#include "search/pair_table.h"

// The values in the order the frontier count should take them: the plain
// order, breadth first from 0, or (for L up to 512) greedily the value that
// leaves the fewest values open, started from 0 and from a value of fewest
// partners (up to L = 64 from every value, where the budget allows),
// whichever promises least work (the product of two measures: the records
// the counter meets and puts, taking the links of a turn in groups, from the
// states the open values may take, and the sum over the values of 3 to the
// number open), improved as far as the cost model's budget allows by moving
// values and by annealing, and beside them the best order of the table
// without its last value, with that value put in; *width is the largest
// number of values open at once in that order. Empty (width 0) when the
// pairs do not connect every value, so that no cycle exists.
std::vector<uint32_t> ChooseFrontierOrder(const PairTable& graph, uint32_t* width);

// What the search for better orders may spend against what a better order
// may save: it measures orders (one measure about measure_ns per value, or
// link_ns per link it sweeps where that is more) while their cost stays
// below `share` of the time the count in the best order so far projects
// (count_ns per unit of its finer work), and never more than most_work of
// it: past that another method counts instead, so that a better order saves
// nothing. A share of 0 improves no order; *measured, where given, is set to
// the measures the improvement took, and *greedy_orders to the greedy orders
// grown (from every value only where the budget would allow the measures
// they take).
struct OrderSearchBudget {
  double share = 0.0;
  double count_ns = 0.0;
  double measure_ns = 1.0;
  double link_ns = 0.0;
  double most_work = HUGE_VAL;
  uint64_t* measured = nullptr;
  uint32_t* greedy_orders = nullptr;
};

// The time the budget takes one measure of an order of the table to cost.
double MeasureCostNs(const OrderSearchBudget& budget, const PairTable& graph);

// The budget by the cost model. The search runs on one thread or two and the
// count's time is taken on one thread, so that what the search spends and
// what it may save are both processor time, and the orders are the same
// whatever the number of workers (a checkpoint meets its order again).
OrderSearchBudget CostModelOrderSearchBudget();

// The same order first, and after it up to five more distinct candidates
// (the order before its improvement among them), the best by both measures,
// by the coarser and by the finer by turns: the promise of an order is
// rough, so that the count tries several for a while (empty when no cycle
// exists). The orders are measured as the plan takes their links: forward
// and so many links of a turn together, unless a comparison asks otherwise
// (PlanChoices). The moves, the annealing and the order grown from the
// shorter table take the budget.
std::vector<std::vector<uint32_t>> FrontierOrders(
    const PairTable& graph, uint32_t* width, bool forward = true,
    const OrderSearchBudget& budget = CostModelOrderSearchBudget(),
    uint32_t links_together = frontier::PlanChoices{}.links_together);
