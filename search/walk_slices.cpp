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

bool CountFromSliceSums(const ModularSum& total, CycleCount* count) {
  return CountFromWalkSum(total, count);
}

void SliceSumsToWords(const ModularSum& sums, uint64_t* words) {
  words[0] = static_cast<uint64_t>(sums.wrapped);
  words[1] = static_cast<uint64_t>(sums.wrapped >> 64);
  words[2] = sums.residues;
  for (uint32_t i = 0; i < kMaxResidues; ++i) words[3 + i] = sums.residue[i];
}

bool SliceSumsFromWords(const uint64_t* words, ModularSum* sums) {
  if (words[2] > kMaxResidues) return false;
  ModularSum read = ModularZero(static_cast<uint32_t>(words[2]));
  read.wrapped = CountWord{words[1]} << 64 | words[0];
  for (uint32_t i = 0; i < read.residues; ++i) {
    if (words[3 + i] >= ResidueModulus(i)) return false;
    read.residue[i] = words[3 + i];
  }
  *sums = read;
  return true;
}
