// The number of cycles of one length as the counting methods give it: exact
// in 128 bits while it fits, and always as a double for the counts past that.
#pragma once

#include <cstdint>

using CountWord = unsigned __int128;

struct CycleCount {
  CountWord exact = 0;  // the count, while `fits`
  bool fits = true;     // false: the count passed 2^128 - 1; only `approx` holds
  double approx = 0.0;  // the count as a double (rounded above 2^53)
};

inline double CountWordToDouble(CountWord n) {
  return static_cast<double>(static_cast<uint64_t>(n >> 64)) * 18446744073709551616.0 +
         static_cast<double>(static_cast<uint64_t>(n));
}

inline CycleCount ExactCount(CountWord n) {
  return {n, true, CountWordToDouble(n)};
}

// A count known only as a double (past the 128-bit range).
inline CycleCount ApproximateCount(double approx) {
  return {0, false, approx};
}

// A count kept modulo 2^128 beside a double that tells its size. While the
// double stays below 2^126 the true count is below 2^127 (a double sum of
// whole numbers is off by a tiny fraction of itself), so the modular value is it.
inline CycleCount CountFromModular(CountWord modular, double approx) {
  constexpr double kSafe = 85070591730234615865843651857942052864.0;  // 2^126
  return approx < kSafe ? ExactCount(modular) : ApproximateCount(approx);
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
