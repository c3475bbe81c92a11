// The search with the propagation of a Hamiltonian-cycle solver, for the
// tables that are not dense.
#pragma once

#include <cstdint>

#include "search/cycle_search.h"
#include "search/pair_table.h"
#include "search/search_tree.h"

// Hands each cycle to `found`, in lexicographic order, until it returns
// false; false when it gave up after max_placements placed values and
// probe branches.
//
// The tests of closed sets of fragments and of single links are left out of
// a search that meets its first cycle within `wander_per_value` placements
// per value, as most do: they pay only on a search that wanders.
constexpr uint64_t kWanderPerValue = 4;
bool SearchWithPropagation(const PairTable& graph, uint32_t bound, RequiredLink required,
                           const cycle_search::CycleFound& found, uint64_t max_placements,
                           uint64_t wander_per_value = kWanderPerValue);
