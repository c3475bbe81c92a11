// The conversions that GMP and Boost.Multiprecision spell differently.
#include "search/big_count.h"

#include <cmath>

namespace {

// The low 64 bits of n (not negative).
uint64_t Low64(const BigCount& n) {
#if KRV_BIG_COUNT_GMP
  static_assert(sizeof(unsigned long) == 8, "GMP's word is taken as 64 bits");
  return mpz_getlimbn(n.get_mpz_t(), 0);
#else
  return static_cast<uint64_t>(n & UINT64_MAX);
#endif
}

}  // namespace

BigCount BigCountOf(CountWord n) {
  BigCount big = static_cast<uint64_t>(n >> 64);
  big <<= 64;
  big += static_cast<uint64_t>(n);
  return big;
}

bool BigCountFitsWord(const BigCount& n, CountWord* word) {
  if (n < 0 || BigCountBits(n) > 128) return false;
  const BigCount high = n >> 64;
  *word = (CountWord{Low64(high)} << 64) | Low64(n);
  return true;
}

uint32_t BigCountBits(const BigCount& n) {
  if (n == 0) return 0;
#if KRV_BIG_COUNT_GMP
  return static_cast<uint32_t>(mpz_sizeinbase(n.get_mpz_t(), 2));
#else
  return static_cast<uint32_t>(msb(n)) + 1;
#endif
}

uint64_t BigCountModulo(const BigCount& n, uint64_t m) {
  const BigCount rest = n % m;
  return Low64(rest);
}

// The libraries differ in the rounding (GMP truncates), so it is done here
// on the top 64 bits, with every bit below them folded into the lowest.
double BigCountToDouble(const BigCount& n) {
  const uint32_t bits = BigCountBits(n);
  if (bits <= 64) return static_cast<double>(Low64(n));
  if (bits > 1024) return HUGE_VAL;
  const uint32_t shift = bits - 64;
  const BigCount top = n >> shift;
  const BigCount back = top << shift;
  const uint64_t sticky = back != n ? 1 : 0;
  return std::ldexp(static_cast<double>(Low64(top) | sticky), static_cast<int>(shift));
}

std::string BigCountDigits(const BigCount& n) {
#if KRV_BIG_COUNT_GMP
  return n.get_str();
#else
  return n.str();
#endif
}

bool BigCountFromDigits(const std::string& digits, BigCount* n) {
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
#if KRV_BIG_COUNT_GMP
  return n->set_str(digits, 10) == 0;
#else
  *n = BigCount(digits);
  return true;
#endif
}
