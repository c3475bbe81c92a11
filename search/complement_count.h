// Counting the cycles of a dense table through the pairs it lacks. Let C be
// the complement (the pairs that do not qualify). By inclusion-exclusion over
// the sets of pairs of C that a cycle through all L values of the complete
// table contains, the cycles avoiding C number
//
//   sum over linear forests F of C of (-1)^|F| * h(L - |F|, p(F))
//     + (-1)^L * (cycles through all values made of pairs of C alone),
//
// where a linear forest is a set of pairs forming disjoint paths, p(F) the
// number of its paths (of one link or more), and h(c, p) = (c-1)! * 2^p / 2
// the cycles of the complete table that contain such a forest, which leaves c
// pieces to join (each path in either direction). A cycle of C itself is no
// forest but lies in one cycle of the complete table, itself. The forests
// are counted by a frontier over C's values, per number of links, with the
// factor 2^p taken as each path opens or two of them join; all of it modulo
// primes just below 2^62, one prime per task, and the count put together from
// its residues. Polynomial in L where C is narrow (for "Dif >= m", C is the
// band of differences below m).
#pragma once

#include "search/cycle_count.h"
#include "search/pair_table.h"

// The time CountByComplement takes on one thread, in nanoseconds; infinity
// where C is too wide for its frontier (more than a dozen values open at
// once in the plain order and in the order 0, L-1, 1, L-2, ...), or its
// states would not fit the frontier's memory budget. O(L^2 / 64).
double EstimateComplementCost(const PairTable& graph);

// The number of cycles, for L of 3 or more, on up to `workers` threads (0:
// WorkerCount()); reports progress through the count-progress hook. False
// (the count not set) where C is too wide, as above, or the memory for the
// states could not be had.
bool CountByComplement(const PairTable& graph, CycleCount* count, uint32_t workers = 0);
