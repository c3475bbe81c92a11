// Counting cycles by inclusion-exclusion over subsets of values: for every
// subset S of 1..L-1, the closed walks of length L from 0 that stay inside S
// and 0, summed with the sign of the parity of the number of values left out.
// Only the walks through every value survive the signs: each directed cycle
// once, so the sum is twice the count. Memory is a few vectors of L entries
// per thread; the time grows by a factor of about 2 per length, whatever the
// number of cycles. Sums are taken modulo 2^128, and where twice the count
// may pass 2^127 also modulo a few word-sized numbers (search/residues.h),
// from which the exact count is rebuilt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/cycle_count.h"
#include "search/pair_table.h"
#include "search/residues.h"

// Whether the walk sums take this table: L of 3 up to 64 (one bit per value).
bool WalkSumsFit(const PairTable& graph);

// The residues the table's walk sums carry beside the sum modulo 2^128: none
// where twice the count is known to stay below 2^128 (L up to 35 always,
// longer tables when their degrees bound the count), else enough for the
// bound on the directed cycles (DirectedCycleBoundLog2). 0 where the walk
// sums do not fit.
uint32_t WalkSumResidues(const PairTable& graph);

// The time CountByWalks takes on one thread, in nanoseconds as measured on
// a 15-core x86-64 with AVX2 (within about 15 %), worked out in O(L^2) from
// the expected size of its step lists; for comparing methods. It divides by
// about the number of workers on free cores; each residue adds a pass.
// Infinity where the walk sums do not fit. Memory is under 64 KiB per thread
// whatever the table.
double EstimateWalkCost(const PairTable& graph);

// The partial walk sum of slice `slice` (0-based) of `slices` (1 or more).
// The subsets are dealt to the slices in tasks of 128 or more, each slice
// getting the same share of every subset size; while there are 16 or more
// tasks per slice (up to 2^(L-12) slices: 100 000 from L = 29) the slices
// cost the same within about 10 %, and all slices one after another cost
// little more than the whole count. The partial sums of all slices of one
// table, added in each modulus (AddModular), give twice the count.
// Single-threaded; reports no progress. 0 without residues where WalkSumsFit
// fails or the slice is not one of the slices. wide_entries takes 128-bit
// walk counts even where 64 bits are enough, least_residues adds residues
// the count does not need (up to kMaxResidues): slower, for checking.
ModularSum WalkSumSlice(const PairTable& graph, uint64_t slice, uint64_t slices,
                        bool wide_entries = false, uint32_t least_residues = 0);

// A slice's sums as machine words, for files and for sending between
// processes: the sum modulo 2^128 (low half first), the number of residues,
// the residues.
constexpr size_t kSliceSumWords = 3 + kMaxResidues;
void SliceSumsToWords(const ModularSum& sums, uint64_t* words);
// False, leaving *sums alone, when the words are no slice's sums.
bool SliceSumsFromWords(const uint64_t* words, ModularSum* sums);

// The count from the walk sum of a whole table: false when the sum is odd,
// which no whole table gives.
bool CountFromWalkSum(const ModularSum& total, CycleCount* count);

// The number of cycles, on up to `workers` threads (1: the calling thread
// only; a count of a few milliseconds takes no threads); reports progress
// through the count-progress hook. Where the process has a checkpoint place,
// the slices done go to its checkpoint, and a checkpoint of the same count
// there is gone on from (search/walk_checkpoint.h). Where WalkSumsFit fails
// there is no count: a rounded count of NaN.
CycleCount CountByWalks(const PairTable& graph, uint32_t workers);

// The same on the program's number of workers (WorkerCount()).
CycleCount CountByWalks(const PairTable& graph);
