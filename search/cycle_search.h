// The depth-first search for the cycles of a pair table: meets them in the
// same lexicographic order as the plain search, skipping only branches that
// cannot be completed. Dense tables take a light search (dense_search.h),
// the others one that propagates forced and dropped links (pruned_search.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "search/cycle_count.h"
#include "search/pair_table.h"

// A link that every cycle through all values takes (none where a equals b),
// such as the odd link of a table of odd length that is two-sided but for
// it (FindOddLink): the search cuts every branch that leaves it out.
struct RequiredLink {
  uint32_t a = 0, b = 0;
};

// The odd link of a table of odd length two-sided but for it, which every
// cycle takes; none for other tables.
RequiredLink RequiredOddLink(const PairTable& graph);

// How deep a search stands, for a status line: while the hook is set, both
// searches call it every few thousand placed values (search_tree.h) with
// the number of values on their path, from the thread they run on. It is
// set and cleared by the side that shows it, between searches only.
using SearchDepthHook = void (*)(uint32_t depth);
inline std::atomic<SearchDepthHook> searchDepthHook{nullptr};

// Hands each cycle to the printer with its ordinal; mode 1 stops after the
// first. bound is the second-value bound. Returns the number found.
double ListCycles(const PairTable& graph, uint32_t bound, uint32_t mode, int32_t offset,
                  CyclePrinter printer, RequiredLink required = {});

// The number of cycles, found one by one. It is counted in 64 bits, one
// cycle at a time: it could pass 2^64 only after some 10^19 cycles found one
// by one, centuries of work, so that a count this search finishes fits. The
// method choice takes it only where no other method can hold the table.
uint64_t CountCyclesBySearch(const PairTable& graph, uint32_t bound, RequiredLink required = {});

// The same, giving up once the values the search placed and the branches
// its probes tried reach max_placements (below 2^63; each cycle takes L
// placements, so the count stays below that):
// false then (*count holds the cycles found so far).
bool CountCyclesBySearchWithin(const PairTable& graph, uint32_t bound, uint64_t max_placements,
                               uint64_t* count, RequiredLink required = {});
