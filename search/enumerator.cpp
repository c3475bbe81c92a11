// The cycle enumerator. The short lengths and the second-value bound are
// decided directly, with the predicate calls of the plain search. Longer
// searches run on a table of all pairs, evaluated once, and end at once when
// the table rules every cycle out. Listing (modes 1 and 2) uses the pruned
// search, which meets the cycles in lexicographic order. Counting (mode 3)
// takes the fastest exact method:
//   - the frontier programme when few values are open at once (partners lie
//     close together in the order it takes the values),
//   - else the programme over subsets for lengths up to 22,
//   - else the frontier programme when it stays within its memory budget,
//   - else the pruned search, counting the cycles one by one.
//
// Memory: the pair table takes L * ceil(L / 64) * 8 bytes (12.6 MB at the
// longest length, 10000), the search a few arrays of L entries; counting adds
// at most 352 MiB over subsets or 1 GiB of frontier states plus a reordered
// copy of the table, one method at a time. The total stays below 1.1 GiB.
#include "search/enumerator.h"

#include <new>
#include <vector>

#include "search/engine_count.h"
#include "search/engine_graph.h"
#include "search/engine_search.h"

namespace {

// Widths up to this count faster by the frontier than by any other method.
constexpr uint32_t kNarrowFrontier = 10;
// Widths past this are not tried by the frontier at all.
constexpr uint32_t kWideFrontier = 24;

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

double CountCycles(const PairGraph& graph, uint32_t bound) {
  uint32_t width = 0;
  const std::vector<uint32_t> order = ChooseFrontierOrder(graph, &width);
  if (order.empty()) return 0.0;
  const bool narrow = width <= kNarrowFrontier;
  const bool short_length = graph.size <= kMaxSubsetLength;
  if (narrow || (!short_length && width <= kWideFrontier)) {
    PairGraph reordered;
    ReorderPairGraph(graph, order, &reordered);
    double count = 0.0;
    if (CountByFrontier(reordered, kFrontierMemoryBudget, &count)) return count;
  }
  if (short_length) {
    try {
      return CountBySubsets(graph);
    } catch (const std::bad_alloc&) {
      // Not that much memory free: the search needs next to none.
    }
  }
  return static_cast<double>(CountCyclesBySearch(graph, bound));
}

double SearchLong(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                  CyclePrinter printer) {
  const uint32_t bound = SecondValueBound(L, offset, predicate);
  if (bound == 0) return 0.0;
  PairGraph graph;
  BuildPairGraph(L, offset, predicate, &graph);
  if (RulesOutCycles(graph)) return 0.0;
  if (mode < 3) return ListCycles(graph, bound, mode, offset, printer);
  return CountCycles(graph, bound);
}

}  // namespace

double EnumerateCyclesTo(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                         CyclePrinter printer) {
  if (L == 0) return 0.0;
  if (L <= 2) {
    // L = 1: the value is its own neighbour; L = 2: one pair forms both links.
    const uint32_t cycle[2] = {0, 1};
    if (!predicate(0, static_cast<int32_t>(L - 1), offset)) return 0.0;
    if (mode < 3) printer(L, cycle, 1.0, mode, offset);
    return 1.0;
  }
  // The pair table of a longer cycle would pass the memory the engine allows
  // itself (the run driver refuses such lengths): fail as if out of memory.
  if (L > kMaxCycleLength) return 0.0;
  // Only allocation can fail; the search then does not run.
  try {
    return SearchLong(L, mode, offset, predicate, printer);
  } catch (const std::bad_alloc&) {
    return 0.0;
  }
}

double EnumerateCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate) {
  return EnumerateCyclesTo(L, mode, offset, predicate, PrintCycleLine);
}
