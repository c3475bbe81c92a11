// Whole numbers of any size, for counts past the machine words: GMP through
// Boost.Multiprecision where the build found GMP, Boost's own header-only
// cpp_int where it did not (the Windows build). Both are the same number<>
// type to the code that uses them; the counting loops keep machine words,
// and big numbers appear only at the end of a count or between decisions.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#if KRV_BIG_COUNT_GMP
#include <boost/multiprecision/gmp.hpp>
using BigCount = boost::multiprecision::mpz_int;
#else
#include <boost/multiprecision/cpp_int.hpp>
using BigCount = boost::multiprecision::cpp_int;
#endif

using CountWord = unsigned __int128;

// n as a big number (the libraries take at most 64 bits at a time).
inline BigCount BigCountOf(CountWord n) {
  BigCount big = static_cast<uint64_t>(n >> 64);
  big <<= 64;
  big += static_cast<uint64_t>(n);
  return big;
}

// Whether n fits 128 bits, and its value there.
inline bool BigCountFitsWord(const BigCount& n, CountWord* word) {
  if (n < 0 || msb(n | 1) >= 128) return false;
  const BigCount high = n >> 64;
  const BigCount low = n - (high << 64);
  *word = (CountWord{high.convert_to<uint64_t>()} << 64) | low.convert_to<uint64_t>();
  return true;
}

// The nearest double (ties to even), infinity past the double range. The
// libraries differ here (GMP truncates), so the rounding is done on the top
// 64 bits, with every bit below them folded into the lowest.
inline double BigCountToDouble(const BigCount& n) {
  if (n <= 0) return 0.0;
  const auto top_bit = static_cast<int>(msb(n));
  if (top_bit < 64) return static_cast<double>(n.convert_to<uint64_t>());
  if (top_bit > 1023) return HUGE_VAL;
  const int shift = top_bit - 63;
  const BigCount top = n >> shift;
  const bool below = (top << shift) != n;
  const uint64_t bits = top.convert_to<uint64_t>() | (below ? 1 : 0);
  return std::ldexp(static_cast<double>(bits), shift);
}

// The decimal digits.
inline std::string BigCountDigits(const BigCount& n) {
  return n.str();
}
