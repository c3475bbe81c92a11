// The light search for dense tables, which link at least a quarter of all
// pairs: it counts the usable partners of each free value.
#pragma once

#include <cstdint>

#include "search/cycle_search.h"
#include "search/pair_table.h"
#include "search/search_tree.h"

// Hands each cycle to `found`, in lexicographic order, until it returns
// false; false when it gave up after max_placements placed values.
bool SearchDenseTable(const PairTable& graph, uint32_t bound, RequiredLink required,
                      const cycle_search::CycleFound& found, uint64_t max_placements);
