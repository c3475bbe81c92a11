// Integer arithmetic behind the pair-properties: gcd, power tests, modular
// arithmetic on 16-bit digits and the exact 32-bit primality test.
#include "search/number_theory.h"

const uint32_t PrimeWheelSteps[52] = {
    1, 2, 2, 4,                                                   // unused; 3 -> 5 -> 7 -> 11
    2, 4, 2, 4, 6, 2,  6, 4, 2, 4, 6, 6, 2, 6, 4, 2, 6, 4, 6, 8,  // gaps of the numbers
    4, 2, 4, 2, 4, 8,  6, 4, 6, 2, 4, 6, 2, 6, 6, 4, 2, 4, 6, 2,  // coprime to 210,
    6, 4, 2, 4, 2, 10, 2, 10};                                    // from 11 on

namespace {

// 2^32 mod m, kept in 1..m: ((2^32 - 1) mod m) + 1, congruent to 2^32.
uint32_t WrapResidue(uint32_t m) {
  return UINT32_MAX % m + 1;
}

}  // namespace

uint32_t Gcd(uint32_t a, uint32_t b) {
  uint32_t x = a < b ? a : b;
  uint32_t y = a < b ? b : a;
  while (x > 1) {
    const uint32_t r = y % x;
    y = x;
    x = r;
  }
  return x == 1 ? 1 : y;
}

int32_t AreCoprime(int32_t x, int32_t y) {
  // Two's-complement negation in unsigned arithmetic: INT32_MIN becomes 2^31.
  const uint32_t ux = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  const uint32_t uy = y < 0 ? 0u - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
  return AreCoprimeUnsigned(ux, uy);
}

int32_t AreCoprimeUnsigned(uint32_t x, uint32_t y) {
  return Gcd(x, y) == 1 ? 1 : 0;
}

int32_t DifferInOneBit(uint32_t x, uint32_t y) {
  const uint32_t z = x ^ y;
  return z != 0 && (z & (z - 1)) == 0 ? 1 : 0;
}

int32_t IsPowerOf(uint32_t n, uint32_t base, uint32_t* exponent) {
  uint32_t k = 0;
  int32_t result = 0;
  if (n == 0) {
    result = base == 0 ? 1 : 0;
    k = result;
  } else if (n == 1) {
    result = 1;
  } else if (base >= 2) {
    // base 0 or 1 has no power of 2 or more; base 0 would also divide by zero.
    while (n % base == 0) {
      n /= base;
      ++k;
      if (n == 1) {
        result = 1;
        break;
      }
    }
  }
  if (exponent != nullptr) *exponent = k;
  return result;
}

int32_t IsProperPowerOf(uint32_t n, uint32_t base, uint32_t* exponent) {
  uint32_t k = 0;
  int32_t result = IsPowerOf(n, base, &k);
  if (k <= 1) result = 0;
  if (exponent != nullptr) *exponent = k;
  return result;
}

uint32_t PerfectPowerBase(uint32_t n, uint32_t* exponent) {
  if (n > 3) {
    // n / i >= i is i * i <= n without overflow; the smallest base of a
    // perfect power never exceeds the square root, and bases rise.
    for (uint32_t i = 2; n / i >= i; ++i) {
      if (IsProperPowerOf(n, i, exponent)) return i;
    }
  }
  if (exponent != nullptr) *exponent = 0;
  return 0;
}

uint32_t MulDigit16(uint16_t& digit, uint32_t multiplier, uint32_t carry) {
  // At most 0xFFFF * 0xFFFF + 0xFFFF = 0xFFFF0000: no overflow.
  const uint32_t t = static_cast<uint32_t>(digit) * (multiplier & 0xFFFFu) + (carry & 0xFFFFu);
  digit = static_cast<uint16_t>(t & 0xFFFFu);
  return t >> 16;
}

uint32_t MulWide32(uint32_t& x, uint32_t m) {
  const uint32_t m0 = m & 0xFFFFu;
  const uint32_t m1 = m >> 16;
  uint16_t low = static_cast<uint16_t>(x & 0xFFFFu);
  uint16_t high = static_cast<uint16_t>(x >> 16);
  uint16_t copyLow = low;
  uint16_t copyHigh = high;

  // Partial product by the low digit of m: fills x and the low half of the high word.
  uint32_t highWord = 0;
  if (m0 != 0) {
    highWord = MulDigit16(high, m0, MulDigit16(low, m0, 0));
  } else {
    low = 0;
    high = 0;
  }

  // Partial product by the high digit, one digit further up.
  if (m1 != 0) {
    const uint32_t top = MulDigit16(copyHigh, m1, MulDigit16(copyLow, m1, 0));
    const uint32_t middle = static_cast<uint32_t>(high) + copyLow;
    high = static_cast<uint16_t>(middle & 0xFFFFu);
    // The whole product is below 2^64, so the high word cannot overflow.
    highWord += (top << 16) + (middle >> 16) + copyHigh;
  }

  x = (static_cast<uint32_t>(high) << 16) | low;
  return highWord;
}

uint32_t AddMod(uint32_t a, uint32_t b, uint32_t m) {
  if (m == 0) return 0;
  if (a >= m) a %= m;
  if (b >= m) b %= m;
  uint32_t s = a + b;
  // A wrapped sum lost 2^32; add it back as its residue. With a, b < m the
  // result stays below 2^32 for every m.
  if (s < a) s = s % m + WrapResidue(m);
  return s % m;
}

uint32_t MulMod(uint32_t x, uint32_t y, uint32_t m) {
  if (m == 0) return 0;
  x %= m;
  y %= m;
  if (x == 0 || y == 0) return 0;
  if (x < 65536 && y < 65536) return x * y % m;
  uint32_t lo = x;
  const uint32_t hi = MulWide32(lo, y);
  // hi * 2^32 + lo, with 2^32 replaced by its residue; hi * r has a strictly
  // smaller high word than x * y, so the recursion ends.
  return AddMod(lo, MulMod(hi, WrapResidue(m), m), m);
}

uint32_t PowMod(uint32_t base, uint32_t e, uint32_t m) {
  if (m < 2) return 0;
  if (e == 0) return 1;
  uint32_t x = base % m;
  if (x <= 1 || e == 1) return x;
  bool started = false;
  uint32_t accumulator = 0;
  for (;;) {
    if (e & 1u) {
      accumulator = started ? MulMod(accumulator, x, m) : x;
      started = true;
    }
    e >>= 1;
    if (e == 0) return accumulator;
    x = MulMod(x, x, m);
  }
}

uint32_t SmallestFactor(uint32_t n) {
  if (n <= 2) return n;
  if (n % 2 == 0) return 2;
  uint32_t d = 3;
  uint32_t index = 1;
  while (n / d >= d) {
    if (n % d == 0) return d;
    d += PrimeWheelSteps[index];
    if (++index > 51) index = 4;
  }
  return n;
}

int32_t IsPrime(uint32_t n) {
  if (n < 2) return 0;
  if (n == 2) return 1;
  if (n % 2 == 0) return 0;
  if (n < 10000) return SmallestFactor(n) == n ? 1 : 0;
  if (Gcd(n, SmallPrimesProduct) != 1) return 0;
  // Fermat test: every prime passes; the few pseudoprimes meet trial division.
  if (PowMod(SmallPrimesProduct, n - 1, n) != 1) return 0;
  return SmallestFactor(n) == n ? 1 : 0;
}
