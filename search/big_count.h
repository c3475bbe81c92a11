// Whole numbers of any size, for counts past the machine words: GMP through
// Boost.Multiprecision where the build found GMP, Boost's own header-only
// cpp_int where it did not (the Windows build). Both are the same number<>
// type to the code that uses them; the counting loops keep machine words,
// and big numbers appear only at the end of a count or between decisions.
#pragma once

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

// The nearest double (ties to even), infinity past the double range.
double BigCountToDouble(const BigCount& n);

// The decimal digits.
std::string BigCountDigits(const BigCount& n);
