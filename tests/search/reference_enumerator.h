// The plain cycle enumerator: the search as it stands written, without tables
// or look-ahead, kept to check the fast engine against and to time it by.
#pragma once

#include <cstdint>

#include "search/enumerator.h"

// The same contract as EnumerateCyclesTo.
double ReferenceEnumerateCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                                CyclePrinter printer);

// The same, giving up after max_steps candidate tests; *complete tells whether
// the search ran to its end (the result is then exact).
double ReferenceEnumerateCyclesWithin(uint32_t L, uint32_t mode, int32_t offset,
                                      PairPredicate predicate, CyclePrinter printer,
                                      uint64_t max_steps, bool* complete);
