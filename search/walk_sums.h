// Counting cycles by inclusion-exclusion over subsets of values: for every
// subset S of 1..L-1, the closed walks of length L from 0 that stay inside S
// and 0, summed with the sign of the parity of the number of values left out.
// Only the walks through every value survive the signs: each directed cycle
// once, so the sum is twice the count. Memory is a few vectors of L entries
// per thread; the time grows by a factor of about 2 per length, whatever the
// number of cycles. Sums are taken modulo 2^128, exact while the count fits.
#pragma once

#include <cstdint>

#include "search/cycle_count.h"
#include "search/pair_table.h"

// Whether the walk sums give this table's count exactly: true when the count
// is known to stay below 2^127, so that twice it fits the 128-bit sum (L of 3
// up to 35 always; longer tables when their degrees bound the count).
bool WalkSumsFit(const PairTable& graph);

// The time CountByWalks takes on one thread, in nanoseconds as measured on
// a 15-core x86-64 with AVX2 (within about 15 %), worked out in O(L^2) from
// the expected size of its step lists; for comparing methods. It divides by
// about the number of workers on free cores. Infinity where the walk sums do
// not fit. Memory is under 64 KiB per thread whatever the table.
double EstimateWalkCost(const PairTable& graph);

// The partial walk sum of slice `slice` (0-based) of `slices` (1 or more).
// The subsets are dealt to the slices in tasks of 128 or more, each slice
// getting the same share of every subset size; while there are 16 or more
// tasks per slice (up to 2^(L-12) slices: 100 000 from L = 29) the slices
// cost the same within about 10 %, and all slices one after another cost
// little more than the whole count. The partial sums of all slices of one
// table, added modulo 2^128, give twice the count. Single-threaded; reports
// no progress. 0 where WalkSumsFit fails or the slice is not one of the
// slices. wide_entries takes 128-bit walk counts even where 64 bits are
// enough (slower; for checking).
CountWord WalkSumSlice(const PairTable& graph, uint64_t slice, uint64_t slices,
                       bool wide_entries = false);

// The number of cycles, on up to `workers` threads (1: the calling thread
// only; a count of a few milliseconds takes no threads); reports progress
// through the count-progress hook. Where WalkSumsFit fails there is no
// count: `fits` is false and `approx` is NaN.
CycleCount CountByWalks(const PairTable& graph, uint32_t workers);

// The same on the program's number of workers (WorkerCount()).
CycleCount CountByWalks(const PairTable& graph);
