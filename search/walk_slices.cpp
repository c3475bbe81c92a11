// Slices of the walk sums. Each slice is cut once more into parts, so that
// the threads of one slice have work to share: slice K of N is the parts
// K*M .. K*M + M - 1 of the N*M parts of the walk sums, with M worked out
// from N alone, never from the number of threads.
#include "search/walk_slices.h"

#include <atomic>

#include "search/count_progress.h"
#include "search/walk_sums.h"
#include "support/workers.h"

namespace {

// About this many parts in all: enough for the threads of one slice of a few
// slices, few enough that preparing each part costs nothing worth noticing.
constexpr uint64_t kPartsWanted = 4096;

uint64_t PartsPerSlice(uint64_t slices) {
  return slices >= kPartsWanted ? 1 : (kPartsWanted + slices - 1) / slices;
}

}  // namespace

bool CanCutIntoSlices(const PairTable& graph) {
  return WalkSumsFit(graph);
}

ModularSum SliceSums(const PairTable& graph, uint64_t slice, uint64_t slices, uint32_t workers) {
  const uint64_t parts = PartsPerSlice(slices);
  const uint64_t first = slice * parts;
  std::atomic<uint64_t> done{0};
  return RunAndCombine(
      parts, workers,
      [&](uint64_t part) {
        const ModularSum sums = WalkSumSlice(graph, first + part, slices * parts);
        ReportCountProgress(done.fetch_add(1) + 1, parts);
        return sums;
      },
      ModularZero(WalkSumResidues(graph)), AddModular);
}

ModularSum ListedSliceSums(const PairTable& graph, const std::vector<uint64_t>& listed,
                           uint64_t slices, uint32_t workers) {
  return RunAndCombine(
      listed.size(), workers, [&](uint64_t i) { return WalkSumSlice(graph, listed[i], slices); },
      ModularZero(WalkSumResidues(graph)), AddModular);
}

bool CountFromSliceSums(const ModularSum& total, CycleCount* count) {
  return CountFromWalkSum(total, count);
}
