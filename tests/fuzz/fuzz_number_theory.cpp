// Fuzz target: the number-theory primitives against plain 64-bit reference
// arithmetic. Any difference aborts, so libFuzzer reports it as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numeric>

#include "search/number_theory.h"

namespace {

void Check(bool ok, const char* what, uint32_t a, uint32_t b, uint32_t c) {
  if (ok) return;
  std::fprintf(stderr, "mismatch in %s for %u, %u, %u\n", what, a, b, c);
  std::abort();
}

// Trial division by 2 and then odd numbers. The first divisor found is prime, since a smaller
// factor would have been met earlier; 0, 1, 2 and primes come back unchanged.
uint32_t RefSmallestFactor(uint32_t n) {
  if (n <= 2) return n;
  if (n % 2 == 0) return 2;
  // The 64-bit d keeps d * d from wrapping: for a prime near 2^32 the loop ends at 65537, whose
  // square no longer fits 32 bits.
  for (uint64_t d = 3; d * d <= n; d += 2)
    if (n % d == 0) return static_cast<uint32_t>(d);
  return n;
}

// n = base^k for some k >= 0, with k the number of times base divides n.
int32_t RefIsPowerOf(uint32_t n, uint32_t base, uint32_t* k) {
  *k = 0;
  // Zero is settled here because 0 % base stays 0 and the division loop below would not end.
  if (n == 0) {
    *k = base == 0 ? 1 : 0;
    return base == 0 ? 1 : 0;
  }
  if (n == 1) return 1;
  if (base <= 1) return 0;
  // k counts divisions even when the answer is no: 72 with base 6 goes 72, 12, 2, giving k = 2 and
  // result 0. The fuzz target compares k in that case too.
  while (n % base == 0) {
    n /= base;
    ++*k;
  }
  return n == 1 ? 1 : 0;
}

uint64_t RefPow(uint64_t b, uint32_t k) {  // saturates above 2^32
  uint64_t r = 1;
  for (uint32_t i = 0; i < k; ++i) {
    r *= b;
    if (r > UINT32_MAX) return uint64_t{UINT32_MAX} + 1;
  }
  return r;
}

// The smallest base of a perfect power has the largest exponent.
uint32_t RefPerfectPowerBase(uint32_t n, uint32_t* k) {
  *k = 0;
  if (n <= 3) return 0;
  // Exponents run downwards so that the smallest base wins: 64 is found as 2^6 before 4^3 or 8^2.
  for (uint32_t e = 32; e >= 2; --e) {
    uint64_t low = 1, high = 65536;  // the e-th root of n lies in [low, high)
    while (high - low > 1) {
      const uint64_t mid = (low + high) / 2;
      (RefPow(mid, e) <= n ? low : high) = mid;
    }
    // low is now the e-th root rounded down; a low of 1 means that e is too large for n.
    if (low >= 2 && RefPow(low, e) == n) {
      *k = e;
      return static_cast<uint32_t>(low);
    }
  }
  return 0;
}

// Square-and-multiply over the bits of e. Both factors stay below m, so each product fits 64 bits.
uint32_t RefPowMod(uint32_t base, uint32_t e, uint32_t m) {
  if (m < 2) return 0;
  uint64_t result = 1 % m, x = base % m;
  for (; e != 0; e >>= 1) {
    if (e & 1) result = result * x % m;
    x = x * x % m;
  }
  return static_cast<uint32_t>(result);
}

// A word that the input does not fully cover reads as 0, so short inputs still run every check.
uint32_t Word(const uint8_t* data, size_t size, size_t index) {
  uint32_t w = 0;
  if (size >= 4 * (index + 1)) std::memcpy(&w, data + 4 * index, 4);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t a = Word(data, size, 0), b = Word(data, size, 1), c = Word(data, size, 2);

  Check(Gcd(a, b) == std::gcd(a, b), "Gcd", a, b, 0);
  const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  // Widening before negating gives INT32_MIN its true magnitude, 2147483648.
  const uint64_t absA = sa < 0 ? -int64_t{sa} : sa, absB = sb < 0 ? -int64_t{sb} : sb;
  Check(AreCoprime(sa, sb) == (std::gcd(absA, absB) == 1 ? 1 : 0), "AreCoprime", a, b, 0);
  Check(AreCoprimeUnsigned(a, b) == (std::gcd(a, b) == 1 ? 1 : 0), "AreCoprimeUnsigned", a, b, 0);
  Check(DifferInOneBit(a, b) == (__builtin_popcount(a ^ b) == 1 ? 1 : 0), "DifferInOneBit", a, b,
        0);

  // Powers: the raw words, and a power built from a small base and exponent so
  // that the positive answers are reached as well.
  const uint32_t smallBase = b % 40, smallExp = c % 33;
  // For example, b = 43 and c = 35 give 3^2 = 9.
  const uint64_t built = RefPow(smallBase, smallExp);
  const uint32_t powerCandidates[] = {a, built <= UINT32_MAX ? static_cast<uint32_t>(built) : a};
  for (uint32_t n : powerCandidates) {
    for (uint32_t base : {b, smallBase}) {
      if (n >= 2 && base < 2) continue;  // outside the domain of the power tests
      // 99 exceeds any exponent possible here, so a call that leaves k unwritten is caught.
      uint32_t k = 99, refK = 0;
      const int32_t isPower = IsPowerOf(n, base, &k);
      Check(isPower == RefIsPowerOf(n, base, &refK) && k == refK, "IsPowerOf", n, base, k);
      Check(IsPowerOf(n, base, nullptr) == isPower, "IsPowerOf without exponent", n, base, 0);
      k = 99;
      Check(IsProperPowerOf(n, base, &k) == (isPower && refK >= 2 ? 1 : 0) && k == refK,
            "IsProperPowerOf", n, base, k);
    }
    uint32_t k = 99, refK = 0;
    const uint32_t refBase = RefPerfectPowerBase(n, &refK);
    Check(PerfectPowerBase(n, &k) == refBase && k == refK, "PerfectPowerBase", n, k, refBase);
    Check(PerfectPowerBase(n, nullptr) == refBase, "PerfectPowerBase without exponent", n, 0, 0);
  }

  uint16_t digit = static_cast<uint16_t>(a);
  // The largest case, 65535 * 65535 + 65535 = 4294901760, still fits 32 bits.
  const uint32_t t = uint32_t{static_cast<uint16_t>(a)} * (b & 0xFFFF) + (c & 0xFFFF);
  const uint32_t carry = MulDigit16(digit, b, c);
  Check(digit == (t & 0xFFFF) && carry == (t >> 16), "MulDigit16", a, b, c);

  uint32_t low = a;
  const uint64_t product = uint64_t{a} * b;
  const uint32_t high = MulWide32(low, b);
  Check(low == static_cast<uint32_t>(product) && high == (product >> 32), "MulWide32", a, b, 0);

  const uint32_t m = c;
  Check(AddMod(a, b, m) == (m == 0 ? 0 : (uint64_t{a} + b) % m), "AddMod", a, b, m);
  Check(MulMod(a, b, m) == (m == 0 ? 0 : product % m), "MulMod", a, b, m);
  Check(PowMod(a, b, m) == RefPowMod(a, b, m), "PowMod", a, b, m);

  // b | 1 is odd, so it gets past the early exit for even numbers.
  for (uint32_t n : {a, b | 1, c}) {
    const uint32_t factor = RefSmallestFactor(n);
    Check(SmallestFactor(n) == factor, "SmallestFactor", n, factor, 0);
    Check(IsPrime(n) == (n >= 2 && factor == n ? 1 : 0), "IsPrime", n, factor, 0);
  }
  return 0;
}
