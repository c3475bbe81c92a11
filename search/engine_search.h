// The pruned depth-first search over a pair table: meets the cycles in the
// same lexicographic order as the plain search, skipping only branches that
// cannot be completed. Dense tables take a light search, the others one that
// propagates forced and dropped links.
#pragma once

#include <cstdint>

#include "search/cycle_count.h"
#include "search/pair_table.h"

// Hands each cycle to the printer with its ordinal; mode 1 stops after the
// first. bound is the second-value bound. Returns the number found.
double ListCycles(const PairTable& graph, uint32_t bound, uint32_t mode, int32_t offset,
                  CyclePrinter printer);

// The number of cycles, found one by one.
uint64_t CountCyclesBySearch(const PairTable& graph, uint32_t bound);

// The same, giving up once the search has placed max_placements values:
// false then (*count holds the cycles found so far).
bool CountCyclesBySearchWithin(const PairTable& graph, uint32_t bound, uint64_t max_placements,
                               uint64_t* count);
