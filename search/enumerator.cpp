// The cycle enumerator. The short lengths and the second-value bound are
// decided directly, with the predicate calls of the plain search. Longer
// searches run on a table of all pairs, evaluated once, and end at once when
// the table rules every cycle out. Listing (modes 1 and 2) uses the pruned
// search, which meets the cycles in lexicographic order. Counting (mode 3)
// is exact in 128 bits; a complete table has (L-1)!/2 cycles, and otherwise
// each method is tried within the time the walk sums would take (CountTable).
//
// Memory: the pair table takes L * ceil(L / 64) * 8 bytes (12.6 MB at the
// longest length, 10000), the search a few arrays of L entries, the walk
// sums a few vectors of L entries per thread; counting adds the frontier's
// states, at most FrontierMemoryBudget() (half the machine's memory, at
// least 1 GiB) and 64 MiB per second of the walk sums' time (at least 88
// MiB), plus a reordered copy of the table per order tried and, where one
// link is odd, a copy without it. Without memory for the table itself the
// count fails, and the caller reports it.
#include "search/enumerator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "search/engine_count.h"
#include "search/engine_graph.h"
#include "search/engine_search.h"
#include "search/engine_walks.h"
#include "support/workers.h"

namespace {

// Rough costs in the walk sums' unit (EstimateWalkCost): one placed value of
// the pruned search, one state visit of the frontier programme.
constexpr double kSearchPlacementNs = 30.0;
constexpr double kFrontierVisitNs = 100.0;
// The memory the frontier may take per second that the walk sums, which
// need next to none, would take instead, and at the least (so that a count
// stays under 100 MiB where the walk sums take less than 1.5 s).
constexpr double kFrontierBytesPerWalkSecond = 64.0 * 1024 * 1024;
constexpr double kFrontierLeastBytes = 88.0 * 1024 * 1024;
// The average number of partners up to which a table counts as sparse.
constexpr uint32_t kSparseDegree = 8;
// The share of the walk sums' time a first try of the search may take.
constexpr double kSearchShare = 0.125;
// The walk sums' time on one thread from which a count starts the helper
// threads early: shorter counts seldom hand states to them, and would only
// pay for their start (key 8 at offset 1 from L = 22).
constexpr double kWorkersFromNs = 5e7;

// The second-largest partner of 0 among 1..L-1, or 0 when 0 has fewer than
// two partners. Entry 1 of a cycle is at most this value, since entry L-1 is
// also a partner of 0 and must be the larger of the two.
uint32_t SecondValueBound(uint32_t L, int32_t offset, PairPredicate predicate) {
  uint32_t v = L - 1;
  while (v > 0 && !predicate(0, static_cast<int32_t>(v), offset)) --v;
  if (v == 0) return 0;
  --v;
  while (v > 0 && !predicate(0, static_cast<int32_t>(v), offset)) --v;
  return v;
}

// (L-1)!/2, the count of a complete table: the product 3 * 4 * ... * (L-1),
// exact while it fits 128 bits, else as a double (infinity past its range).
CycleCount CompleteTableCount(uint32_t L) {
  CountWord exact = 1;
  uint32_t k = 3;
  for (; k < L && exact <= ~CountWord{0} / k; ++k) exact *= k;
  if (k >= L) return ExactCount(exact);
  long double approx = static_cast<long double>(CountWordToDouble(exact));
  for (; k < L; ++k) approx *= k;
  return ApproximateCount(static_cast<double>(approx));
}

// Whether a property of the difference alone accepts every difference, so
// that every pair qualifies; one call per difference.
bool AcceptsEveryDifference(uint32_t L, int32_t offset, PairPredicate predicate) {
  if (!ReadsDifferenceOnly(predicate)) return false;
  for (uint32_t d = 1; d < L; ++d) {
    if (!predicate(0, static_cast<int32_t>(d), offset)) return false;
  }
  return true;
}

// A measure of work or memory as a whole number no larger than `most`, which
// the integer type it goes to holds (the walk sums' time may pass 2^64 ns).
double WholeAtMost(double value, double most) {
  return std::floor(std::min(value, most));
}

// Few enough partners per value for a small search tree (the prime-sum and
// Gray tables have about 4 to 8 at the lengths the walk sums take).
bool IsSparse(const PairGraph& graph) {
  uint64_t partners = 0;
  for (uint32_t degree : graph.degree) partners += degree;
  return partners <= uint64_t{kSparseDegree} * graph.size;
}

// Puts the value a reduced table added in place of a link into the order,
// right after the later of its two partners, so that it is open only while
// its two links are taken.
void PlaceAfterPartners(const PairGraph& reduced, std::vector<uint32_t>* order) {
  const uint32_t added = reduced.size - 1;
  size_t last = 0;
  for (size_t i = 0; i < order->size(); ++i) {
    if (reduced.Linked((*order)[i], added)) last = i;
  }
  order->insert(order->begin() + static_cast<std::ptrdiff_t>(last) + 1, added);
}

// Each method is tried within the time the walk sums would take, so that the
// time of a count grows from one length to the next by no more than theirs
// (about 2), plus what the tries before them spent.
CycleCount CountTable(const PairGraph& graph, uint32_t bound) {
  if (IsComplete(graph)) return CompleteTableCount(graph.size);
  const double walk_one_thread_ns = EstimateWalkCost(graph);
  const double walk_ns = walk_one_thread_ns / WorkerCount();
  // Helpers start while the orders are searched, where they may be wanted.
  if (walk_one_thread_ns >= kWorkersFromNs) PrepareWorkers(WorkerCount());
  uint32_t width = 0;  // the frontier's limits already weigh it
  std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  if (orders.empty()) return ExactCount(0);
  // Where one link is taken by every cycle or by none, the frontier counts
  // on the table that says so, in the same orders: the records where the
  // link is left out, or taken, would never come to a cycle.
  PairGraph reduced;
  bool is_reduced = false;
  try {
    is_reduced = ReduceByOddLink(graph, &reduced);
  } catch (const std::bad_alloc&) {
    // No room for the copy: the whole table counts the same.
  }
  if (is_reduced && RulesOutCycles(reduced)) return ExactCount(0);
  if (is_reduced && reduced.size > graph.size) {
    for (std::vector<uint32_t>& order : orders) PlaceAfterPartners(reduced, &order);
  }
  const PairGraph& frontier_graph = is_reduced ? reduced : graph;
  CycleCount count;
  if (std::isfinite(walk_ns)) {
    // The frontier stops as soon as its states project past the walk sums'
    // time (it gains about half as much from the workers); sparse tables have
    // small search trees: a short try of the search, which runs on one thread.
    FrontierLimits limits;
    limits.max_visits = walk_ns * FrontierWorkerGain() / kFrontierVisitNs;
    limits.memory_budget = static_cast<size_t>(
        WholeAtMost(std::max(kFrontierLeastBytes, walk_ns * 1e-9 * kFrontierBytesPerWalkSecond),
                    static_cast<double>(limits.memory_budget)));
    if (CountByFrontierInOrders(frontier_graph, orders, limits, &count)) return count;
    uint64_t cycles = 0;
    const double placements = walk_ns * kSearchShare / kSearchPlacementNs;
    if (IsSparse(graph) &&
        CountCyclesBySearchWithin(
            graph, bound, static_cast<uint64_t>(WholeAtMost(placements, 0x1p63)), &cycles)) {
      return ExactCount(cycles);
    }
    try {
      return CountByWalks(graph);
    } catch (const std::bad_alloc&) {
      // Not even their few vectors: the search needs fewer.
    }
    return ExactCount(CountCyclesBySearch(graph, bound));
  }
  // Too long for the walk sums: the frontier as far as its memory goes,
  // else the search, however long it takes.
  if (CountByFrontierInOrders(frontier_graph, orders, FrontierLimits{}, &count)) return count;
  return ExactCount(CountCyclesBySearch(graph, bound));
}

// Cycles of L >= 3 up to kMaxCycleLength; throws std::bad_alloc when even the
// pair table or the search's few arrays cannot be had.
double FindLong(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                CyclePrinter printer) {
  const uint32_t bound = SecondValueBound(L, offset, predicate);
  if (bound == 0) return 0.0;
  PairGraph graph;
  BuildPairGraph(L, offset, predicate, &graph);
  if (RulesOutCycles(graph)) return 0.0;
  // Where the table is two-sided but for one link, no cycle of even length
  // can take it and every one of odd length must: the search goes without it,
  // or requires it, and meets the same cycles in the same order.
  RequiredLink odd_link;
  if (FindOddLink(graph, &odd_link.a, &odd_link.b)) {
    if (L % 2 == 1) return ListCycles(graph, bound, mode, offset, printer, odd_link);
    DropLink(&graph, odd_link.a, odd_link.b);
    if (RulesOutCycles(graph)) return 0.0;
  }
  return ListCycles(graph, bound, mode, offset, printer);
}

CycleCount CountLong(uint32_t L, int32_t offset, PairPredicate predicate) {
  const uint32_t bound = SecondValueBound(L, offset, predicate);
  if (bound == 0) return ExactCount(0);
  if (AcceptsEveryDifference(L, offset, predicate)) return CompleteTableCount(L);
  PairGraph graph;
  BuildPairGraph(L, offset, predicate, &graph);
  if (RulesOutCycles(graph)) return ExactCount(0);
  return CountTable(graph, bound);
}

// L = 1: the value is its own neighbour; L = 2: one pair forms both links.
bool HasShortCycle(uint32_t L, int32_t offset, PairPredicate predicate) {
  return predicate(0, static_cast<int32_t>(L - 1), offset) != 0;
}

}  // namespace

bool FindCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                CyclePrinter printer, double* count) {
  if (mode >= 3) {
    CycleCount exact;
    if (!CountCyclesExactly(L, offset, predicate, &exact)) return false;
    *count = exact.approx;
    return true;
  }
  if (L == 0) {
    *count = 0.0;
    return true;
  }
  if (L <= 2) {
    const uint32_t cycle[2] = {0, 1};
    *count = HasShortCycle(L, offset, predicate) ? 1.0 : 0.0;
    if (*count != 0.0) printer(L, cycle, 1.0, mode, offset);
    return true;
  }
  // The pair table of a longer cycle would pass the memory the engine allows
  // itself (the run driver refuses such lengths).
  if (L > kMaxCycleLength) return false;
  try {
    *count = FindLong(L, mode, offset, predicate, printer);
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // only allocation can fail; nothing was printed before it
  }
}

bool CountCyclesExactly(uint32_t L, int32_t offset, PairPredicate predicate, CycleCount* count) {
  if (L == 0) {
    *count = ExactCount(0);
    return true;
  }
  if (L <= 2) {
    *count = ExactCount(HasShortCycle(L, offset, predicate) ? 1 : 0);
    return true;
  }
  if (L > kMaxCycleLength) return false;
  try {
    *count = CountLong(L, offset, predicate);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

double EnumerateCyclesTo(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                         CyclePrinter printer) {
  double count = 0.0;
  FindCycles(L, mode, offset, predicate, printer, &count);
  return count;
}

double EnumerateCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate) {
  return EnumerateCyclesTo(L, mode, offset, predicate, PrintCycleLine);
}
