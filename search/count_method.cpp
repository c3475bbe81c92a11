// The method choice for mode 3 and the count by the method chosen.
#include "search/count_method.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include "search/complement_count.h"
#include "search/cycle_search.h"
#include "search/walk_sums.h"
#include "search/frontier_count.h"
#include "support/workers.h"

namespace {

// A measure of work or memory as a whole number no larger than `most`, which
// the integer type it goes to holds (the walk sums' time may pass 2^64 ns).
double WholeAtMost(double value, double most) {
  return std::floor(std::min(value, most));
}

// Few enough partners per value for a small search tree.
bool IsSparse(const PairTable& graph) {
  uint64_t partners = 0;
  for (uint32_t degree : graph.degree) partners += degree;
  return partners <= uint64_t{kCostModel.sparse_degree} * graph.size;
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
std::vector<std::vector<uint32_t>> OrdersWithin(const PairTable& graph, bool* connected) {
  *connected = true;
  try {
    uint32_t width = 0;  // the frontier's limits already weigh it
    std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
    *connected = !orders.empty();
    return orders;
  } catch (const std::bad_alloc&) {
    return {};
  }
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

double ThreadsAtOnce(uint32_t workers) {
  const unsigned hardware = std::thread::hardware_concurrency();
  const uint32_t cores = hardware == 0 ? workers : static_cast<uint32_t>(hardware);
  return std::max(1u, std::min(workers, cores));
}

CycleCount CompleteTableCount(uint32_t L) {
  // The product 3 * 4 * ... * (L-1), in a machine word while it fits one.
  CountWord word = 1;
  uint32_t k = 3;
  for (; k < L && word <= ~CountWord{0} / k; ++k) word *= k;
  BigCount count = BigCountOf(word);
  for (; k < L; ++k) count *= k;
  return ExactCount(count);
}

bool CountByChosenMethod(const PairTable& graph, uint32_t bound, cWalkSumsRunner* runner,
                         CycleCount* count, CountMethod* method) {
  CountMethod ignored;
  CountMethod& used = method ? *method : ignored;
  used = CountMethod::kClosedForm;
  if (IsComplete(graph)) {
    *count = CompleteTableCount(graph.size);
    return true;
  }
  const double walk_one_thread_ns = EstimateWalkCost(graph);
  const double threads = runner ? runner->Threads() : ThreadsAtOnce(WorkerCount());
  const double walk_ns = walk_one_thread_ns / threads;
  // A dense table counts through the pairs it lacks, where that is quicker
  // than the walk sums or they do not fit.
  used = CountMethod::kComplement;
  if (EstimateComplementCost(graph) < walk_ns && CountByComplement(graph, count)) return true;
  // Helpers start while the orders are searched, where they may be wanted.
  if (walk_one_thread_ns >= kCostModel.workers_from_ns) PrepareWorkers(WorkerCount());
  bool connected = true;
  std::vector<std::vector<uint32_t>> orders = OrdersWithin(graph, &connected);
  used = CountMethod::kNoCycle;
  if (!connected) {
    *count = ExactCount(0);
    return true;
  }
  // Where one link is taken by every cycle or by none, the frontier counts
  // on the table that says so, in the same orders: the records where the
  // link is left out, or taken, would never come to a cycle.
  PairTable reduced;
  bool is_reduced = false;
  try {
    is_reduced = ReduceByOddLink(graph, &reduced);
  } catch (const std::bad_alloc&) {
    // No room for the copy: the whole table counts the same.
  }
  if (is_reduced && RulesOutCycles(reduced)) {
    *count = ExactCount(0);
    return true;
  }
  if (is_reduced && reduced.size > graph.size) {
    for (std::vector<uint32_t>& order : orders) PlaceAfterPartners(reduced, &order);
  }
  const PairTable& frontier_graph = is_reduced ? reduced : graph;
  // The frontier's workers meet between decisions, spinning a while: more of
  // them than can run at once would wait for one another by turns.
  FrontierLimits frontier_limits;
  frontier_limits.workers = static_cast<uint32_t>(ThreadsAtOnce(WorkerCount()));
  const bool try_frontier = !orders.empty();
  used = CountMethod::kFrontier;
  if (!std::isfinite(walk_ns)) {
    // Too long for the walk sums: the frontier as far as its memory goes,
    // else the search, however long it takes.
    if (try_frontier && CountByFrontierInOrders(frontier_graph, orders, frontier_limits, count)) {
      return true;
    }
    used = CountMethod::kSearchOneByOne;
    *count = ExactCount(CountCyclesBySearch(graph, bound));
    return true;
  }
  // The frontier stops as soon as its states project past the walk sums'
  // time (it gains about half as much from the workers); sparse tables have
  // small search trees: a short try of the search, which runs on one thread.
  FrontierLimits limits = frontier_limits;
  limits.max_visits = walk_ns * FrontierWorkerGain() / kCostModel.frontier_visit_ns;
  limits.memory_budget = static_cast<size_t>(
      WholeAtMost(std::max(kCostModel.frontier_least_bytes,
                           walk_ns * 1e-9 * kCostModel.frontier_bytes_per_walk_second),
                  static_cast<double>(limits.memory_budget)));
  if (try_frontier && CountByFrontierInOrders(frontier_graph, orders, limits, count)) return true;
  used = CountMethod::kSearch;
  uint64_t cycles = 0;
  const double placements = walk_ns * kCostModel.search_share / kCostModel.search_placement_ns;
  if (IsSparse(graph) &&
      CountCyclesBySearchWithin(graph, bound,
                                static_cast<uint64_t>(WholeAtMost(placements, 0x1p63)), &cycles)) {
    *count = ExactCount(cycles);
    return true;
  }
  used = CountMethod::kWalkSums;
  return runner ? runner->Count(graph, count) : CountByWalksHere(graph, count);
}
