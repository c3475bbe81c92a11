// Whole numbers of any size, for counts past the machine words: GMP's C++
// class where the build has GMP (Linux), Boost.Multiprecision's header-only
// cpp_int where it has not (the Windows build, which has no GMP). Both take
// the arithmetic operators and comparisons with machine words; what they
// spell differently goes through the functions below, so that code using
// BigCount compiles on both. Counting loops keep machine words; big numbers
// appear only at the end of a count or between decisions.
#pragma once

#include <cstdint>
#include <string>

#if KRV_BIG_COUNT_GMP
#include <gmpxx.h>
using BigCount = mpz_class;
#else
#include <boost/multiprecision/cpp_int.hpp>
using BigCount = boost::multiprecision::cpp_int;
#endif

using CountWord = unsigned __int128;

// n as a big number (the libraries take at most 64 bits at a time).
BigCount BigCountOf(CountWord n);

// Whether n (not negative) fits 128 bits, and its value there.
bool BigCountFitsWord(const BigCount& n, CountWord* word);

// The number of bits of n (not negative): 0 for 0.
uint32_t BigCountBits(const BigCount& n);

// n modulo m (n not negative, m at least 1).
uint64_t BigCountModulo(const BigCount& n, uint64_t m);

// The nearest double (ties to even), infinity past the double range.
double BigCountToDouble(const BigCount& n);

// The decimal digits of n; BigCountFromDigits reads them back (false for
// anything but one or more decimal digits).
std::string BigCountDigits(const BigCount& n);
bool BigCountFromDigits(const std::string& digits, BigCount* n);
