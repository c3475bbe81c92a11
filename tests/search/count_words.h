// Counts as 128-bit words, for tests that compare counts below 2^128.
#pragma once

#include "search/cycle_count.h"

// The count as a word, or all ones (no count below 2^128 - 1 equals it) when
// it is rounded or does not fit.
inline CountWord WordOf(const CycleCount& count) {
  CountWord word = 0;
  return CountFitsWord(count, &word) ? word : ~CountWord{0};
}

// Whether the count is exact and fits 128 bits.
inline bool FitsWord(const CycleCount& count) {
  CountWord word = 0;
  return CountFitsWord(count, &word);
}
