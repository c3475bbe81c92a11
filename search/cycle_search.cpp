// The search for the cycles of a pair table: the light search for dense
// tables, the search with propagation for the others.
#include "search/cycle_search.h"

#include "search/dense_search.h"
#include "search/pruned_search.h"

namespace {

// Whether the table links at least a quarter of all pairs: the light search
// then meets cycles at once, and propagating the removal of so many links
// would cost more than it cuts.
bool IsDense(const PairTable& graph) {
  uint64_t partners = 0;
  for (uint32_t v = 0; v < graph.size; ++v) partners += graph.degree[v];
  return 4 * partners >= uint64_t{graph.size} * graph.size;
}

// Runs the search that suits the table.
bool RunSearch(const PairTable& graph, uint32_t bound, RequiredLink required,
               const cycle_search::CycleFound& found, uint64_t max_placements = UINT64_MAX) {
  if (IsDense(graph)) return SearchDenseTable(graph, bound, required, found, max_placements);
  return SearchWithPropagation(graph, bound, required, found, max_placements);
}

}  // namespace

RequiredLink RequiredOddLink(const PairTable& graph) {
  RequiredLink odd_link;
  if (graph.size % 2 == 0 || !FindOddLink(graph, &odd_link.a, &odd_link.b)) return {};
  return odd_link;
}

double ListCycles(const PairTable& graph, uint32_t bound, uint32_t mode, int32_t offset,
                  CyclePrinter printer, RequiredLink required) {
  double count = 0.0;
  RunSearch(graph, bound, required, [&](const uint32_t* cycle) {
    count += 1.0;
    printer(graph.size, cycle, count, mode, offset);
    return mode != 1;
  });
  return count;
}

uint64_t CountCyclesBySearch(const PairTable& graph, uint32_t bound, RequiredLink required) {
  uint64_t count = 0;
  CountCyclesBySearchWithin(graph, bound, UINT64_MAX, &count, required);
  return count;
}

bool CountCyclesBySearchWithin(const PairTable& graph, uint32_t bound, uint64_t max_placements,
                               uint64_t* count, RequiredLink required) {
  *count = 0;
  return RunSearch(
      graph, bound, required,
      [&](const uint32_t*) {
        ++*count;
        return true;
      },
      max_placements);
}
