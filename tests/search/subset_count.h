// Counting the cycles over subsets of the values, a second method beside
// the ones the program uses, for tests at short lengths.
#pragma once

#include <cstdint>

#include "search/cycle_count.h"
#include "search/pair_table.h"

// The longest length counted over subsets: 2^(L-1) * (L-1) path counts of
// 8 bytes, 352 MiB at this length. Every partial count stays below (L-2)!,
// which fits 64 bits up to here.
constexpr uint32_t kMaxSubsetLength = 22;

// The number of cycles, for L of 3 up to kMaxSubsetLength.
CycleCount CountBySubsets(const PairTable& graph);
