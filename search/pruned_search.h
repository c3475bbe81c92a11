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
bool SearchWithPropagation(const PairTable& graph, uint32_t bound, RequiredLink required,
                           const cycle_search::CycleFound& found, uint64_t max_placements);
