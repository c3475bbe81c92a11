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

inline CycleCount ExactCount(CountWord n) { return {n, true, CountWordToDouble(n)}; }

// A count known only as a double (past the 128-bit range).
inline CycleCount ApproximateCount(double approx) { return {0, false, approx}; }
