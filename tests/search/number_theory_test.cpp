// Unit tests of the number-theory primitives: edge values of each routine and
// checks against plain 64-bit reference arithmetic and a sieve.
#include "search/number_theory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Checks 32-bit arithmetic routines with literal answers at boundary inputs and, for many of them,
// in bulk against the Ref functions, std::gcd or a table built inside the test. The Ref functions
// work in uint64_t, where a product of two 32-bit values cannot overflow, so a lost carry or
// wrapped sum in the tested routine shows as a mismatch. Bulk inputs come from EdgeValues and
// RandomValues, whose seeds are fixed so that a failure repeats. The bulk loops stop at the first
// mismatch with ASSERT, while the case tables use EXPECT and report each wrong row.
constexpr uint32_t kMax = UINT32_MAX;

// Plain references in 64-bit arithmetic.
uint32_t RefMulMod(uint32_t x, uint32_t y, uint32_t m) {
  // The cast must come before the multiplication, or the product would wrap at 32 bits. m must not
  // be 0; the caller skips that modulus.
  return static_cast<uint32_t>(static_cast<uint64_t>(x) * y % m);
}

// Square-and-multiply from the lowest exponent bit. For 3^5 mod 7, e = 101 in binary: the first
// bit makes result 3, x runs 3, 2, 4 by squaring, and the last bit gives 3 * 4 = 12, which is 5
// mod 7.
uint32_t RefPowMod(uint32_t base, uint32_t e, uint32_t m) {
  // Modulus 1 leaves only the residue 0, and modulus 0 must not reach the % below; both answer 0.
  if (m < 2) return 0;
  uint64_t result = 1;
  uint64_t x = base % m;
  for (; e != 0; e >>= 1) {
    // Both factors are below m here, so the product stays under 2^64.
    if (e & 1u) result = result * x % m;
    x = x * x % m;
  }
  return static_cast<uint32_t>(result);
}

// Plain trial division. 0, 1 and 2 come back unchanged, and so does a prime, because no divisor
// turns up by its square root.
uint32_t RefSmallestFactor(uint32_t n) {
  if (n <= 2) return n;
  // d is 64 bits wide so that d * d can pass n. For the prime 4294967291 the loop has to end at d
  // = 65536, whose square is 2^32 and would wrap to 0 in 32 bits.
  for (uint64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return static_cast<uint32_t>(d);
  }
  return n;
}

bool RefIsPrime(uint32_t n) {
  // The test for n >= 2 is needed because RefSmallestFactor also returns 0 and 1 unchanged, which
  // would otherwise count as primes.
  return n >= 2 && RefSmallestFactor(n) == n;
}

// Values where digit, carry and wrap-around faults show.
const std::vector<uint32_t>& EdgeValues() {
  // Built once and shared by reference; tests that append random values take a copy first.
  static const std::vector<uint32_t> values = {
      0,          1,          2,          3,          0xFFFF,     0x10000,    0x10001,
      0x1FFFF,    0xFFFF0000, 0xFFFF0001, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xAAAAAAAA,
      0x55555555, kMax - 6,   kMax - 5,   kMax - 4,   kMax - 2,   kMax - 1,   kMax};
  return values;
}

// A fixed-seed mix of uniform 32-bit values and values near 2^16 and 2^32.
std::vector<uint32_t> RandomValues(size_t count, uint32_t seed) {
  // The standard fixes the output of mt19937 for a given seed, so the same values appear on each
  // platform.
  std::mt19937 gen(seed);
  std::vector<uint32_t> values;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t r = gen();
    // The position picks the kind: two of every four values are raw, one is near 2^32 and one near
    // 2^16. A raw value may be 0, so callers that use the values as divisors have to skip it.
    switch (i % 4) {
      case 0:
      case 1:
        values.push_back(r);
        break;
      case 2:
        // Lands in the top 2^20 values, 0xFFF00000 to 0xFFFFFFFF.
        values.push_back(kMax - (r & 0xFFFFF));
        break;
      default:
        // Lands on both sides of 2^16, from 0xFF80 to 0x1007F.
        values.push_back(0x10000 + (r & 0xFF) - 0x80);
        break;
    }
  }
  return values;
}

TEST(GcdTest, EdgeValues) {
  // Zero is the neutral operand, so gcd(0, n) is n, and two zeros give 0 rather than a failure.
  EXPECT_EQ(Gcd(0, 0), 0u);
  EXPECT_EQ(Gcd(0, 7), 7u);
  EXPECT_EQ(Gcd(7, 0), 7u);
  EXPECT_EQ(Gcd(1, 0), 1u);
  EXPECT_EQ(Gcd(0, 1), 1u);
  EXPECT_EQ(Gcd(12, 18), 6u);
  EXPECT_EQ(Gcd(18, 12), 6u);
  EXPECT_EQ(Gcd(kMax, kMax), kMax);
  EXPECT_EQ(Gcd(0, kMax), kMax);
  // 31 is not a factor of the product, so 29 is all the two have in common.
  EXPECT_EQ(Gcd(SmallPrimesProduct, 29u * 31u), 29u);
}

TEST(GcdTest, MatchesStdGcd) {
  const std::vector<uint32_t> values = RandomValues(400, 11);
  for (uint32_t a : values) {
    // Three partners for each a: another value of the list, a number that shares the large factor
    // a / 3 when 3 divides a (for 9, the partner 6 and gcd 3), and the low half of a with its last
    // four bits cleared, which is often 0 for small a.
    for (uint32_t b : {values[a % values.size()], a / 3 * 2, a & 0xFFF0u}) {
      ASSERT_EQ(Gcd(a, b), std::gcd(a, b)) << a << " " << b;
    }
  }
}

TEST(AreCoprimeTest, UsesAbsoluteValues) {
  struct Case {
    int32_t x, y, expected;
  };
  // INT32_MIN is the delicate operand: its absolute value 2^31 does not fit in int32_t. As 2^31 it
  // is coprime to the odd values and shares a factor with 2 and with itself. A zero is coprime
  // only to 1 and -1.
  const Case cases[] = {
      {0, 1, 1},
      {1, 0, 1},
      {0, -1, 1},
      {0, 0, 0},
      {0, 2, 0},
      {-3, 4, 1},
      {3, -4, 1},
      {-6, -4, 0},
      {5, 5, 0},
      {1, INT32_MIN, 1},
      {3, INT32_MIN, 1},
      {2, INT32_MIN, 0},
      {INT32_MIN, INT32_MIN, 0},
      {INT32_MAX, INT32_MIN, 1},
      {INT32_MAX, 7, 1},
      {INT32_MAX - 1, 6, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreCoprime(c.x, c.y), c.expected) << c.x << " " << c.y;
    EXPECT_EQ(AreCoprime(c.y, c.x), c.expected) << c.y << " " << c.x;
  }
}

TEST(AreCoprimeTest, UnsignedFormCoversTheUpperHalf) {
  // These operands lie above INT32_MAX or are compared with one that does, a range the signed form
  // cannot express. The rows with 0 repeat its rule that gcd(0, 1) is 1 and gcd(0, 0) is not.
  EXPECT_EQ(AreCoprimeUnsigned(3, 0x80000000u), 1);
  EXPECT_EQ(AreCoprimeUnsigned(3, kMax), 0);  // 2^32 - 1 = 3 * 5 * 17 * 257 * 65537
  EXPECT_EQ(AreCoprimeUnsigned(65537, kMax), 0);
  EXPECT_EQ(AreCoprimeUnsigned(kMax - 1, kMax), 1);
  EXPECT_EQ(AreCoprimeUnsigned(0, 1), 1);
  EXPECT_EQ(AreCoprimeUnsigned(0, 0), 0);
}

TEST(DifferInOneBitTest, ExactlyOneBit) {
  struct Case {
    uint32_t x, y;
    int32_t expected;
  };
  // What counts is the number of set bits in x ^ y. The neighbours 7 and 8 fail because 0111 ^
  // 1000 has four, 12 and 4 pass because the result is 1000, and equal values fail with none.
  const Case cases[] = {
      {6, 6, 0},
      {5, 4, 1},
      {1, 2, 0},
      {0, 1, 1},
      {0, 3, 0},
      {0, 0x80000000u, 1},
      {kMax, 0x7FFFFFFFu, 1},
      {kMax, 0, 0},
      {12, 4, 1},
      {7, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DifferInOneBit(c.x, c.y), c.expected) << c.x << " " << c.y;
  }
}

// The exponent is checked on refusals too: 12 with base 2 is no power but still leaves 2, the
// number of divisions that came out even.
struct PowerCase {
  uint32_t n, base;
  int32_t expected;
  uint32_t exponent;
};

// Checks the result with and without a place for the exponent, and the exponent.
void ExpectPowers(int32_t (*routine)(uint32_t, uint32_t, uint32_t*),
                  std::initializer_list<PowerCase> cases) {
  for (const PowerCase& c : cases) {
    // No case expects 99, so a routine that leaves k unwritten fails the exponent check.
    uint32_t k = 99;
    EXPECT_EQ(routine(c.n, c.base, &k), c.expected) << c.n << " " << c.base;
    EXPECT_EQ(k, c.exponent) << c.n << " " << c.base;
    EXPECT_EQ(routine(c.n, c.base, nullptr), c.expected) << c.n << " " << c.base;
  }
}

TEST(IsPowerOfTest, ResultAndExponent) {
  // 1 is accepted as the zeroth power of each base tried, even 0 and 1, where repeated division
  // could not make progress. 0 counts as 0^1 but not as a power of 3. 3^20 = 3486784401 is the
  // largest power of 3 that fits in 32 bits.
  ExpectPowers(IsPowerOf, {
                              {1, 0, 1, 0},
                              {1, 1, 1, 0},
                              {1, 2, 1, 0},
                              {1, kMax, 1, 0},
                              {0, 3, 0, 0},
                              {0, 0, 1, 1},
                              {12, 2, 0, 2},  // divided twice before the remainder 3
                              {81, 3, 1, 4},
                              {5, 1, 0, 0},
                              {5, 0, 0, 0},  // no power of 0 is 2 or more
                              {2, 2, 1, 1},
                              {0x80000000u, 2, 1, 31},
                              {3486784401u, 3, 1, 20},
                              {kMax, 2, 0, 0},
                              {kMax - 4, kMax - 4, 1, 1},
                              {7, 49, 0, 0},
                          });
}

TEST(IsPowerOfTest, ProperPowersNeedExponentTwo) {
  // The exponent is reported as by IsPowerOf, but acceptance starts at 2: 2 = 2^1 and 1 = 5^0 are
  // refused although their exponents 1 and 0 are still written. 65535^2 is the largest square that
  // fits in 32 bits.
  ExpectPowers(IsProperPowerOf, {
                                    {2, 2, 0, 1},
                                    {4, 2, 1, 2},
                                    {1, 5, 0, 0},
                                    {9, 9, 0, 1},
                                    {3486784401u, 3, 1, 20},
                                    {12, 2, 0, 2},
                                    {4294836225u, 65535, 1, 2},
                                });
}

TEST(PerfectPowerBaseTest, EdgeValues) {
  struct Case {
    uint32_t n, base, exponent;
  };
  // A number that is no perfect power yields base 0 and exponent 0, and so do 0 and 1. Where
  // several bases fit, the smallest is expected: 64 is 2^6, not 4^3 or 8^2. 46341^2 is the first
  // square above 2^31.
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 0},
      {2, 0, 0},
      {3, 0, 0},
      {5, 0, 0},
      {12, 0, 0},
      {4, 2, 2},
      {8, 2, 3},
      {16, 2, 4},
      {32, 2, 5},
      {64, 2, 6},
      {128, 2, 7},
      {9, 3, 2},
      {27, 3, 3},
      {81, 3, 4},
      {36, 6, 2},
      {100, 10, 2},
      {1000000, 10, 6},
      {0x80000000u, 2, 31},
      {3486784401u, 3, 20},
      {2176782336u, 6, 12},
      {4294836225u, 65535, 2},
      {2147488281u, 46341, 2},
      {kMax, 0, 0},
      {kMax - 4, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t k = 99;
    EXPECT_EQ(PerfectPowerBase(c.n, &k), c.base) << c.n;
    EXPECT_EQ(k, c.exponent) << c.n;
    EXPECT_EQ(PerfectPowerBase(c.n, nullptr), c.base) << c.n;
  }
}

TEST(PerfectPowerBaseTest, MatchesTableOfPowersBelow2To16) {
  // Smallest base of each perfect power below the bound: bases rise, so the
  // first base to reach a number is its smallest.
  constexpr uint32_t kBound = 1u << 16;
  std::vector<uint32_t> base(kBound, 0), exponent(kBound, 0);
  for (uint32_t b = 2; b * b < kBound; ++b) {
    uint32_t k = 2;
    // p is below 2^16 and b below 2^8, so p *= b cannot wrap before the bound ends the loop. Base
    // 2 claims 64 with k = 6; bases 4 and 8 reach it later and leave it alone.
    for (uint32_t p = b * b; p < kBound; p *= b, ++k) {
      if (base[p] == 0) {
        base[p] = b;
        exponent[p] = k;
      }
    }
  }
  for (uint32_t n = 0; n < kBound; ++n) {
    uint32_t k = 99;
    // Untouched entries hold 0 in both tables, which is also the expected answer for numbers that
    // are no perfect power.
    ASSERT_EQ(PerfectPowerBase(n, &k), base[n]) << n;
    ASSERT_EQ(k, exponent[n]) << n;
  }
}

TEST(MulDigit16Test, DigitAndCarry) {
  // The digit is replaced by the low 16 bits of digit * multiplier + carry, and the high 16 bits
  // are returned as the next carry.
  uint16_t digit = 0xFFFF;
  EXPECT_EQ(MulDigit16(digit, 0xFFFF, 0xFFFF), 0xFFFFu);  // 0xFFFF0000: the largest t
  EXPECT_EQ(digit, 0);
  digit = 2;
  EXPECT_EQ(MulDigit16(digit, 0x10003, 0x10001), 0u);  // only the low 16 bits count
  EXPECT_EQ(digit, 7);
  digit = 0x8000;
  // 0x8000 * 2 + 5 = 0x10005, so 1 is carried out and 5 stays.
  EXPECT_EQ(MulDigit16(digit, 2, 5), 1u);
  EXPECT_EQ(digit, 5);
  digit = 0x1234;
  EXPECT_EQ(MulDigit16(digit, 0, 0x42), 0u);
  EXPECT_EQ(digit, 0x42);
}

TEST(MulWide32Test, MatchesSixtyFourBitProduct) {
  std::vector<uint32_t> values = EdgeValues();
  const std::vector<uint32_t> random = RandomValues(300, 5);
  values.insert(values.end(), random.begin(), random.end());
  for (uint32_t x : values) {
    for (uint32_t m : values) {
      const uint64_t product = static_cast<uint64_t>(x) * m;
      // MulWide32 overwrites its first argument with the low half, so each pair needs a fresh copy
      // of x.
      uint32_t low = x;
      const uint32_t high = MulWide32(low, m);
      ASSERT_EQ(high, static_cast<uint32_t>(product >> 32)) << x << " * " << m;
      ASSERT_EQ(low, static_cast<uint32_t>(product)) << x << " * " << m;
    }
  }
}

TEST(AddModTest, ExactWhenTheSumWraps) {
  std::vector<uint32_t> moduli = {1, 2, 3, 0x80000000u, 0x80000001u, kMax - 4, kMax - 1, kMax};
  const std::vector<uint32_t> random = RandomValues(200, 7);
  moduli.insert(moduli.end(), random.begin(), random.end());
  for (uint32_t m : moduli) {
    if (m == 0) continue;
    // For m = 1 the entry m - 2 wraps to 2^32 - 1; the filter below drops it with the other
    // operands that are not under m.
    const uint32_t operands[] = {0, 1, m / 2, m / 2 + 1, m - 2, m - 1, m / 3, m - m / 3};
    for (uint32_t a : operands) {
      for (uint32_t b : operands) {
        if (a >= m || b >= m) continue;
        // With m = kMax and both operands m - 1 the true sum is 8589934588 and the answer m - 2 =
        // 4294967293, while a sum cut to 32 bits would give 4294967292.
        const uint32_t expected = static_cast<uint32_t>((static_cast<uint64_t>(a) + b) % m);
        ASSERT_EQ(AddMod(a, b, m), expected) << a << " + " << b << " mod " << m;
      }
    }
  }
}

TEST(AddModTest, ReducesLargeOperandsAndSurvivesZeroModulus) {
  // These operands are not reduced beforehand. kMax is 3 mod 7, so the answer is 6; the sum
  // wrapped to 32 bits would give 2.
  EXPECT_EQ(AddMod(kMax, kMax, 7), static_cast<uint32_t>((2ull * kMax) % 7));
  EXPECT_EQ(AddMod(kMax, 5, 0x80000001u), static_cast<uint32_t>((5ull + kMax) % 0x80000001u));
  EXPECT_EQ(AddMod(3, 4, 0), 0u);
}

TEST(MulModTest, EdgeValues) {
  // Operands reduce to 3 and 2: the small-product path.
  EXPECT_EQ(MulMod(kMax - 1, kMax - 2, kMax - 4), 6u);
  // Operands stay near 2^32, congruent to -1 and -2: the wide path.
  EXPECT_EQ(MulMod(kMax - 5, kMax - 6, kMax - 4), 2u);
  EXPECT_EQ(MulMod(kMax, kMax, kMax), 0u);
  // kMax is one more than the modulus, so both factors reduce to 1.
  EXPECT_EQ(MulMod(kMax, kMax, kMax - 1), 1u);
  EXPECT_EQ(MulMod(12345, 67890, 1), 0u);
  EXPECT_EQ(MulMod(12345, 67890, 0), 0u);
  EXPECT_EQ(MulMod(0, kMax, kMax - 4), 0u);
}

TEST(MulModTest, MatchesSixtyFourBitReference) {
  std::vector<uint32_t> values = EdgeValues();
  const std::vector<uint32_t> random = RandomValues(120, 3);
  values.insert(values.end(), random.begin(), random.end());
  std::vector<uint32_t> moduli = {1,     2,           3,           65535,    65536,
                                  65537, 0x80000000u, 0x80000001u, kMax - 4, kMax - 1,
                                  kMax,  4294901760u, 2147483647u};
  moduli.insert(moduli.end(), random.begin(), random.begin() + 40);
  for (uint32_t m : moduli) {
    if (m == 0) continue;
    for (uint32_t x : values) {
      // The partners of x are x itself, another listed value, its bitwise complement and x with
      // alternate bits flipped in each byte pattern.
      for (uint32_t y : {x, values[(x >> 3) % values.size()], kMax - x, x ^ 0x5A5A5A5Au}) {
        ASSERT_EQ(MulMod(x, y, m), RefMulMod(x, y, m)) << x << " * " << y << " mod " << m;
      }
    }
  }
}

TEST(PowModTest, EdgeValues) {
  for (uint32_t m : {2u, 3u, 10007u, kMax}) {
    for (uint32_t b : {0u, 1u, 5u, kMax}) {
      // The empty product is 1 for any modulus above 1, so 0^0 is 1 here as well.
      EXPECT_EQ(PowMod(b, 0, m), 1u) << b << " mod " << m;
    }
  }
  for (uint32_t e : {0u, 1u, 9u, kMax}) {
    // Modulus 1 wins over the empty product: even exponent 0 gives 0.
    EXPECT_EQ(PowMod(7, e, 1), 0u);
    EXPECT_EQ(PowMod(7, e, 0), 0u);
  }
  EXPECT_EQ(PowMod(10, 1, 7), 3u);
  EXPECT_EQ(PowMod(14, 5, 7), 0u);
  EXPECT_EQ(PowMod(8, 5, 7), 1u);
  // 2^32 is kMax + 1, hence 1.
  EXPECT_EQ(PowMod(2, 32, kMax), 1u);
  EXPECT_EQ(PowMod(kMax - 1, kMax, kMax), kMax - 1);  // (-1)^odd
}

TEST(PowModTest, MatchesSixtyFourBitReference) {
  const std::vector<uint32_t> random = RandomValues(3000, 9);
  for (size_t i = 0; i + 2 < random.size(); i += 3) {
    const uint32_t base = random[i];
    // Shifting by 0 to 30 bits mixes long exponents with very short ones.
    const uint32_t e = random[i + 1] >> (i % 31);
    const uint32_t m = random[i + 2] | 1u;
    ASSERT_EQ(PowMod(base, e, m), RefPowMod(base, e, m)) << base << "^" << e << " mod " << m;
    // Clearing the low bit tests the even neighbour of the same modulus. If m is 1 this becomes 0,
    // for which the reference returns 0.
    ASSERT_EQ(PowMod(base, e, m & ~1u), RefPowMod(base, e, m & ~1u));
  }
}

TEST(SmallestFactorTest, WheelReachesEveryPrimeDivisor) {
  struct Case {
    uint32_t n, factor;
  };
  // Squares of primes need the search to include the root itself: stopping short of 65521 would
  // report 65521^2 as its own factor. 211 = 210 + 1 is reached late in the first turn of the
  // wheel.
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {2, 2},
      {3, 3},
      {4, 2},
      {9, 3},
      {25, 5},
      {49, 7},
      {121, 11},
      {143, 11},
      {169, 13},
      {289, 17},
      {10027, 37},
      {44521, 211},
      {4293001441u, 65521},  // 65521^2
      {kMax, 3},
      {kMax - 4, kMax - 4},
      {SmallPrimesProduct, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmallestFactor(c.n), c.factor) << c.n;
  }
  for (uint32_t n : RandomValues(1500, 13)) {
    ASSERT_EQ(SmallestFactor(n), RefSmallestFactor(n)) << n;
  }
}

TEST(PrimeWheelStepsTest, TableCoversTheNumbersCoprimeTo210) {
  EXPECT_EQ(PrimeWheelSteps[0], 1u);
  // Step 0 leads from 2 to 3, so the walk starts at 3 and the next three steps bring it to 11.
  uint32_t d = 3;
  for (int i = 1; i <= 3; ++i) d += PrimeWheelSteps[i];
  EXPECT_EQ(d, 11u);
  // One turn of the wheel from 11 visits exactly the numbers coprime to 210.
  for (int i = 4; i <= 51; ++i) {
    EXPECT_EQ(std::gcd(d, 210u), 1u) << d;
    const uint32_t next = d + PrimeWheelSteps[i];
    // The numbers jumped over must each share a factor with 210, or trial division could miss a
    // prime divisor.
    for (uint32_t skipped = d + 1; skipped < next; ++skipped) {
      EXPECT_NE(std::gcd(skipped, 210u), 1u) << skipped;
    }
    d = next;
  }
  // 221 = 11 + 210, so the 48 steps close one full turn and the same steps fit the next one.
  EXPECT_EQ(d, 221u);
  EXPECT_EQ(SmallPrimesProduct, 3u * 5u * 7u * 11u * 13u * 17u * 19u * 23u * 29u);
}

TEST(IsPrimeTest, EdgeValues) {
  struct Case {
    uint32_t n;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 0},           {1, 0},           {2, 1},     {3, 1},        {4, 0},
      {9999, 0},        {9973, 1},        {10007, 1}, {10027, 0},    {1152271, 0},
      {3215031751u, 0}, {kMax - 4, 1},    {kMax, 0},  {kMax - 1, 0}, {SmallPrimesProduct, 0},
      {4293001441u, 0}, {2147483647u, 1}, {65537, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPrime(c.n), c.expected) << c.n;
  }
}

TEST(IsPrimeTest, PseudoprimesFallThroughToTrialDivision) {
  // 37 * 271, 43 * 127 * 211 and 151 * 751 * 28351 share no factor with the
  // product and pass the Fermat test to it, so only trial division rejects them.
  for (uint32_t n : {10027u, 1152271u, 3215031751u}) {
    // These two assertions check the inputs, not IsPrime: they prove that each composite really
    // gets past the gcd and Fermat conditions.
    ASSERT_EQ(std::gcd(n, SmallPrimesProduct), 1u) << n;
    ASSERT_EQ(RefPowMod(SmallPrimesProduct, n - 1, n), 1u) << n;
    EXPECT_EQ(IsPrime(n), 0) << n;
  }
}

TEST(IsPrimeTest, MatchesSieveBelow2To20) {
  constexpr uint32_t kBound = 1u << 20;
  std::vector<bool> composite(kBound, false);
  composite[0] = composite[1] = true;
  for (uint32_t p = 2; p * p < kBound; ++p) {
    if (composite[p]) continue;
    // Smaller multiples of p have a smaller prime factor and are already marked, so marking can
    // start at p * p.
    for (uint32_t q = p * p; q < kBound; q += p) composite[q] = true;
  }
  for (uint32_t n = 0; n < kBound; ++n) {
    ASSERT_EQ(IsPrime(n), composite[n] ? 0 : 1) << n;
  }
}

TEST(IsPrimeTest, MatchesTrialDivisionOverTheWholeRange) {
  std::vector<uint32_t> values = RandomValues(2000, 17);
  for (uint32_t n = kMax; n > kMax - 1000; --n) values.push_back(n);
  // 600 values across 2^31, where a signed comparison would change its answer; 2^31 - 1 among them
  // is prime.
  for (uint32_t n = 0x80000000u - 300; n < 0x80000000u + 300; ++n) values.push_back(n);
  for (uint32_t n : values) {
    ASSERT_EQ(IsPrime(n), RefIsPrime(n) ? 1 : 0) << n;
  }
}

}  // namespace
