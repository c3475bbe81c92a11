// A count cut into slices that run apart (the tasks of a job array, the ranks
// of an MPI job): slice K of N is a fixed share of the walk sums, the same
// whatever the threads that compute it, and the partial sums of all N slices,
// added modulo 2^128 and modulo each residue's modulus, give twice the number
// of cycles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/cycle_count.h"
#include "search/pair_table.h"
#include "search/residues.h"
#include "search/walk_sums.h"  // a slice's sums as words

// The most slices a count is cut into.
constexpr uint64_t kMaxSlices = 1000000;

// Whether the table's count can be cut into slices: the walk sums take it.
bool CanCutIntoSlices(const PairTable& graph);

// The partial sums of slice `slice` (0-based) of `slices` (1 to kMaxSlices),
// on `workers` threads, reporting its progress (search/count_progress.h):
// modulo 2^128 and modulo the residues the table needs (WalkSumResidues),
// the same for every slice of one table. Throws std::bad_alloc when a thread
// cannot start.
ModularSum SliceSums(const PairTable& graph, uint64_t slice, uint64_t slices, uint32_t workers);

// The partial sums of the listed slices of `slices` (WalkSumSlice), added
// up, on `workers` threads; no progress reported. Throws std::bad_alloc when
// a thread cannot start.
ModularSum ListedSliceSums(const PairTable& graph, const std::vector<uint64_t>& listed,
                           uint64_t slices, uint32_t workers);

// The count from the sums of all slices, added with AddModular: false when
// the sum is odd, which no complete set of slices gives.
bool CountFromSliceSums(const ModularSum& total, CycleCount* count);
