// The number of cycles of one length as the counting methods give it: exact
// at any size, or (only where no method could hold the count) rounded.
#pragma once

#include <cstdint>
#include <string>

#include "search/big_count.h"

struct CycleCount {
  BigCount value = 0;    // the count, unless `rounded`
  bool rounded = false;  // no method held the count exactly: only `approx` tells it
  double approx = 0.0;   // the count as a double (infinity past its range)

  friend bool operator==(const CycleCount&, const CycleCount&) = default;
};

inline CycleCount ExactCount(const BigCount& n) {
  return {n, false, BigCountToDouble(n)};
}

inline CycleCount ExactCount(CountWord n) {
  return ExactCount(BigCountOf(n));
}

// A count known only as a double.
inline CycleCount RoundedCount(double approx) {
  return {0, true, approx};
}

// Whether the count is exact and fits 128 bits, and its value there.
inline bool CountFitsWord(const CycleCount& count, CountWord* word) {
  return !count.rounded && BigCountFitsWord(count.value, word);
}

// A count kept modulo 2^128 beside a double that tells its size. While the
// double stays below 2^126 the true count is below 2^127 (a double sum of
// whole numbers is off by a tiny fraction of itself), so the modular value is it.
inline CycleCount CountFromModular(CountWord modular, double approx) {
  constexpr double kSafe = 85070591730234615865843651857942052864.0;  // 2^126
  return approx < kSafe ? ExactCount(modular) : RoundedCount(approx);
}

// Receives each cycle found in modes 1 and 2: L, the L unshifted values
// starting with 0, the ordinal of the cycle (1.0 for the first), the mode and
// the offset. The array is valid during the call only.
using CyclePrinter = void (*)(uint32_t L, const uint32_t* cycle, double count, uint32_t mode,
                              int32_t offset);

// The decimal digits of n, NUL-terminated, into a buffer of 40 characters
// (2^128 has 39 digits).
constexpr int kCountWordDigits = 40;
inline void FormatCountWord(CountWord n, char* digits) {
  char reversed[kCountWordDigits];
  int length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < length; ++i) digits[i] = reversed[length - 1 - i];
  digits[length] = '\0';
}
