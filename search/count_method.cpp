// The method choice for mode 3 and the count by the method chosen.
#include "search/count_method.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "search/complement_count.h"
#include "search/cycle_search.h"
#include "search/frontier_count.h"
#include "search/frontier_shape.h"
#include "search/walk_sums.h"
#include "support/workers.h"

namespace {

// A measure of work or memory as a whole number no larger than `most`, which
// the integer type it goes to holds (the walk sums' time may pass 2^64 ns).
double WholeAtMost(double value, double most) {
  return std::floor(std::min(value, most));
}

// Few enough partners per value for a small search tree.
bool IsSparse(const PairTable& graph) {
  return 2 * LinksOf(graph) <= uint64_t{kCostModel.sparse_degree} * graph.size;
}

// Puts the value a reduced table added in place of a link into the order,
// right after the later of its two partners, so that it is open only while
// its two links are taken.
void PlaceAfterPartners(const PairTable& reduced, std::vector<uint32_t>* order) {
  const uint32_t added = reduced.size - 1;
  size_t last = 0;
  for (size_t i = 0; i < order->size(); ++i) {
    if (reduced.Linked((*order)[i], added)) last = i;
  }
  order->insert(order->begin() + static_cast<std::ptrdiff_t>(last) + 1, added);
}

// The frontier's orders, or none where there was no memory to search them
// (the frontier then gives way like any method that fails). *connected is
// false when the pairs do not connect every value, so that no cycle exists.
std::vector<std::vector<uint32_t>> OrdersWithin(const PairTable& graph,
                                                const OrderSearchBudget& budget, bool* connected) {
  *connected = true;
  try {
    uint32_t width = 0;  // the frontier's limits already weigh it
    std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width, true, budget);
    *connected = !orders.empty();
    return orders;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The table the frontier counts and its orders. Where one link is taken by
// every cycle or by none, the frontier counts on the table that says so, in
// the same orders: the records where the link is left out, or taken, would
// never come to a cycle.
struct FrontierPlan {
  bool no_cycle = false;  // the pairs connect no cycle through every value
  std::vector<std::vector<uint32_t>> orders;
  PairTable reduced;
  bool is_reduced = false;
  double search_ns = 0.0;  // what the order search spent, by the cost model
  const PairTable& Table(const PairTable& graph) const { return is_reduced ? reduced : graph; }
};

// The orders are searched on the cost model's budget, for a count of at most
// most_work units of the finer work (past them the count goes to another
// method, so that a better order saves no more).
void PlanFrontier(const PairTable& graph, double most_work, FrontierPlan* plan) {
  OrderSearchBudget budget = CostModelOrderSearchBudget();
  budget.most_work = most_work;
  uint64_t measured = 0;
  budget.measured = &measured;
  bool connected = true;
  plan->orders = OrdersWithin(graph, budget, &connected);
  plan->search_ns = static_cast<double>(measured) * MeasureCostNs(budget, graph);
  if (!connected) {
    plan->no_cycle = true;
    return;
  }
  try {
    plan->is_reduced = ReduceByOddLink(graph, &plan->reduced);
  } catch (const std::bad_alloc&) {
    // No room for the copy: the whole table counts the same.
  }
  if (plan->is_reduced && RulesOutCycles(plan->reduced)) {
    plan->no_cycle = true;
    return;
  }
  if (plan->is_reduced && plan->reduced.size > graph.size) {
    for (std::vector<uint32_t>& order : plan->orders) PlaceAfterPartners(plan->reduced, &order);
  }
}

// The frontier's limits with its workers: its workers meet between
// decisions, spinning a while, so that more of them than can run at once
// would wait for one another by turns.
FrontierLimits FrontierLimitsOnCores() {
  FrontierLimits limits;
  limits.workers = static_cast<uint32_t>(ThreadsAtOnce(WorkerCount()));
  return limits;
}

// The frontier in its orders, or spread over the ranks of a job: where there
// are several, it runs here first only while its states project few enough
// visits for one process (the first order alone), and otherwise over the
// ranks in the first order, which also gives it the budgets of all of them.
bool CountByFrontierHereOrOverRanks(const FrontierPlan& plan, const PairTable& graph,
                                    const FrontierLimits& limits, cWalkSumsRunner* runner,
                                    CycleCount* count) {
  const PairTable& table = plan.Table(graph);
  cFrontierOverRanks* ranks = runner != nullptr ? runner->FrontierRanks() : nullptr;
  if (ranks == nullptr || ranks->Ranks() < 2) {
    return CountByFrontierInOrders(table, plan.orders, limits, count);
  }
  FrontierLimits here = limits;
  here.max_visits = std::min(limits.max_visits, ranks->HereWithin());
  if (CountByFrontierInOrders(table, plan.orders, here, count)) return true;
  try {
    PairTable reordered;
    ReorderPairTable(table, plan.orders.front(), &reordered);
    return ranks->Count(reordered, limits, count);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

thread_local ChoiceFigures last_choice;

bool CountWalkSums(const PairTable& graph, cWalkSumsRunner* runner, CycleCount* count) {
  return runner ? runner->Count(graph, count) : CountByWalksHere(graph, count);
}

// The choice of the cost model; false when the walk sums failed.
bool CountByChoice(const PairTable& graph, uint32_t bound, cWalkSumsRunner* runner,
                   CycleCount* count, CountMethod* used) {
  *used = CountMethod::kClosedForm;
  if (IsComplete(graph)) {
    *count = CompleteTableCount(graph.size);
    return true;
  }
  const double walk_one_thread_ns = EstimateWalkCost(graph);
  const double threads = runner ? runner->Threads() : ThreadsAtOnce(WorkerCount());
  const double walk_ns = walk_one_thread_ns / threads;
  last_choice = {true, threads, 0.0};
  // A dense table counts through the pairs it lacks, where that is quicker
  // than the walk sums or they do not fit.
  *used = CountMethod::kComplement;
  if (EstimateComplementCost(graph) < walk_ns && CountByComplement(graph, count)) return true;
  *used = CountMethod::kWalkSums;
  if (walk_ns < kCostModel.orders_from_walk_ns) return CountWalkSums(graph, runner, count);
  // Helpers start while the orders are searched, where they may be wanted.
  if (walk_one_thread_ns >= kCostModel.workers_from_ns) PrepareWorkers(WorkerCount());
  FrontierPlan plan;
  // A count in an order saves at most the walk sums' time, on one thread as
  // the order search's budget takes it (the same whatever the threads, so
  // that the orders are too): as many units of work as take that long.
  PlanFrontier(graph, walk_one_thread_ns / kCostModel.frontier_work_ns, &plan);
  // The frontier stops as soon as its states project past the walk sums'
  // time, on one thread (the workers gain both about alike), less what its
  // order search spent: the frontier's whole time, search and count, is
  // held against theirs.
  const FrontierLimits frontier_limits = FrontierLimitsOnCores();
  FrontierLimits limits = frontier_limits;
  if (std::isfinite(walk_ns)) {
    limits.max_visits =
        std::max(0.0, walk_one_thread_ns - plan.search_ns) / kCostModel.frontier_visit_ns;
    limits.memory_budget = static_cast<size_t>(
        WholeAtMost(std::max(kCostModel.frontier_least_bytes,
                             walk_ns * 1e-9 * kCostModel.frontier_bytes_per_walk_second),
                    static_cast<double>(limits.memory_budget)));
  }
  last_choice.frontier_visits = limits.max_visits;
  *used = CountMethod::kNoCycle;
  if (plan.no_cycle) {
    *count = ExactCount(0);
    return true;
  }
  // An order whose work, at the visits a try is taken to make, passes the
  // limit of visits would most likely pass it, and the try would be lost.
  const bool try_frontier =
      !plan.orders.empty() && frontier::cShapeMeasure(plan.Table(graph))(plan.orders.front()).work *
                                      kCostModel.frontier_try_visits_per_work <=
                                  limits.max_visits;
  *used = CountMethod::kFrontier;
  if (!std::isfinite(walk_ns)) {
    // Too long for the walk sums: the frontier as far as its memory goes,
    // else the search, however long it takes.
    if (try_frontier &&
        CountByFrontierHereOrOverRanks(plan, graph, frontier_limits, runner, count)) {
      return true;
    }
    *used = CountMethod::kSearchOneByOne;
    *count = ExactCount(CountCyclesBySearch(graph, bound, RequiredOddLink(graph)));
    return true;
  }
  // Sparse tables have small search trees: a short try of the search, which
  // runs on one thread.
  if (try_frontier && CountByFrontierHereOrOverRanks(plan, graph, limits, runner, count)) {
    return true;
  }
  *used = CountMethod::kSearch;
  uint64_t cycles = 0;
  const double placements = walk_ns * kCostModel.search_share / kCostModel.search_placement_ns;
  if (IsSparse(graph) && CountCyclesBySearchWithin(
                             graph, bound, static_cast<uint64_t>(WholeAtMost(placements, 0x1p63)),
                             &cycles, RequiredOddLink(graph))) {
    *count = ExactCount(cycles);
    return true;
  }
  *used = CountMethod::kWalkSums;
  return CountWalkSums(graph, runner, count);
}

// The frontier alone, on the whole memory budget and with no limit of visits.
CountOutcome CountByFrontierAlone(const PairTable& graph, cWalkSumsRunner* runner,
                                  CycleCount* count, CountMethod* used) {
  FrontierPlan plan;
  PlanFrontier(graph, HUGE_VAL, &plan);
  *used = CountMethod::kNoCycle;
  if (plan.no_cycle) {
    *count = ExactCount(0);
    return CountOutcome::kCounted;
  }
  *used = CountMethod::kFrontier;
  const bool counted =
      !plan.orders.empty() &&
      CountByFrontierHereOrOverRanks(plan, graph, FrontierLimitsOnCores(), runner, count);
  return counted ? CountOutcome::kCounted : CountOutcome::kDeclined;
}

CountOutcome CountedOrDeclined(bool counted) {
  return counted ? CountOutcome::kCounted : CountOutcome::kDeclined;
}

}  // namespace

bool CountByWalksHere(const PairTable& graph, CycleCount* count) {
  try {
    *count = CountByWalks(graph);
    return true;
  } catch (const std::bad_alloc&) {
  }
  try {
    *count = CountByWalks(graph, 1);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CycleCount CompleteTableCount(uint32_t L) {
  // The product 3 * 4 * ... * (L-1), carried on from the last length asked
  // for where that was shorter: a run of lengths takes one product per length.
  thread_local uint32_t last_length = 3;
  thread_local BigCount last_product = 1;
  if (L < last_length) {
    last_length = 3;
    last_product = 1;
  }
  for (; last_length < L; ++last_length) last_product *= last_length;
  return ExactCount(last_product);
}

ChoiceFigures TakeChoiceFigures() {
  const ChoiceFigures figures = last_choice;
  last_choice = {};
  return figures;
}

const char* MethodRequestNameOf(MethodRequest request) {
  for (const MethodRequestName& row : kMethodRequestNames) {
    if (row.request == request) return row.name;
  }
  return "auto";
}

CountOutcome CountByChosenMethod(const PairTable& graph, uint32_t bound, cWalkSumsRunner* runner,
                                 MethodRequest request, CycleCount* count, CountMethod* method) {
  CountMethod ignored;
  CountMethod& used = method ? *method : ignored;
  last_choice = {};
  switch (request) {
    case MethodRequest::kAuto:
      break;
    case MethodRequest::kClosedForm:
      used = CountMethod::kClosedForm;
      if (IsComplete(graph)) *count = CompleteTableCount(graph.size);
      return CountedOrDeclined(IsComplete(graph));
    case MethodRequest::kComplement:
      used = CountMethod::kComplement;
      return CountedOrDeclined(CountByComplement(graph, count));
    case MethodRequest::kFrontier:
      return CountByFrontierAlone(graph, runner, count, &used);
    case MethodRequest::kWalkSums:
      used = CountMethod::kWalkSums;
      if (!WalkSumsFit(graph)) return CountOutcome::kDeclined;
      return CountWalkSums(graph, runner, count) ? CountOutcome::kCounted : CountOutcome::kFailed;
    case MethodRequest::kSearch:
      used = CountMethod::kSearchOneByOne;
      *count = ExactCount(CountCyclesBySearch(graph, bound, RequiredOddLink(graph)));
      return CountOutcome::kCounted;
  }
  return CountByChoice(graph, bound, runner, count, &used) ? CountOutcome::kCounted
                                                           : CountOutcome::kFailed;
}
