// Unit tests of the sixteen pair-properties: single links with their
// parameters and offsets, the cycle counts for L = 1..7 by brute force, and
// offsets near 2^31 where the sum of the shifted values exceeds 2^31.
#include "search/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Calls the pair predicates with two values and an offset and compares the exact result, first on
// single links and then through whole cycles. With d the difference of the two values and s the
// sum after the offset is added to both, the expected answers follow from d, s or the shifted
// values. Predicates read their parameters from the global PropertyParameters, so a test has to
// set it before each group of calls; it keeps its last value afterwards. ExpectLinks does this per
// case, and the two tests that call predicates without it set it themselves.
struct Property {
  const char* name;
  PairPredicate predicate;
};

// Expands to a name and function pointer from one token, so the name in a failure message cannot
// drift from the predicate that was called.
#define KRV_PROPERTY(p) \
  Property {            \
#p, p               \
  }

// a and b are the values before the offset is added. The expected number is the exact return
// value, not just zero or non-zero: PairDifPerfectPower returns a base, such as 6 for a difference
// of 36.
struct LinkCase {
  Property property;
  PairParameters parameters;
  int32_t a, b, offset;
  int32_t expected;
};

// The largest value that a + offset may reach without overflowing int32_t.
constexpr int32_t kTop = INT32_MAX;
// Given to predicates tested without parameters, so that values from an earlier case do not
// linger.
constexpr PairParameters kNone = {0, 0};

void ExpectLinks(const std::vector<LinkCase>& cases) {
  for (const LinkCase& c : cases) {
    // Must precede the calls below, since the predicates take no parameter argument.
    PropertyParameters = c.parameters;
    const std::string where = std::string(c.property.name) + "(" + std::to_string(c.a) + ", " +
                              std::to_string(c.b) + ", " + std::to_string(c.offset) + ") with " +
                              std::to_string(c.parameters.first) + ", " +
                              std::to_string(c.parameters.second);
    EXPECT_EQ(c.property.predicate(c.a, c.b, c.offset), c.expected) << where;
    // A link has no direction, so the swapped pair has to give the same number.
    EXPECT_EQ(c.property.predicate(c.b, c.a, c.offset), c.expected) << where << ", swapped";
  }
}

// L = 1: the single pair (0, 0), d = 0 and s = 2 * offset. Only PairAny,
// PairDifMax and PairDifSumNotCoprime accept it at every offset; PairCoprimes
// and PairSumPrime only at offset 1; the rest never.
TEST(PairPropertiesTest, LengthOneIsThePairZeroZero) {
  // With d = 0 the answers come from gcd(0, s) = s and the limits on d. s is even, so it is prime
  // only when offset 1 makes it 2, and it can never be 1, which decides the two coprimality rows.
  // PairCoprimes sees gcd(offset, offset) = offset. A minimum of 1 refuses d = 0 while a maximum
  // of 1 admits it.
  const struct {
    Property property;
    PairParameters parameters;
    bool always, onlyAtOffsetOne;
  } rows[] = {
      {KRV_PROPERTY(PairAny), kNone, true, false},
      {KRV_PROPERTY(PairExtendedGray), kNone, false, false},
      {KRV_PROPERTY(PairCoprimes), kNone, false, true},
      {KRV_PROPERTY(PairDifBasePower), {2, 0}, false, false},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, false, false},
      {KRV_PROPERTY(PairDifMin), {1, 0}, false, false},
      {KRV_PROPERTY(PairDifMax), {1, 0}, true, false},
      {KRV_PROPERTY(PairDifPrime), kNone, false, false},
      {KRV_PROPERTY(PairSumPrime), kNone, false, true},
      {KRV_PROPERTY(PairSumDifPrimes), kNone, false, false},
      {KRV_PROPERTY(PairDifMinMax), {1, 5}, false, false},
      {KRV_PROPERTY(PairDifDividesSum), kNone, false, false},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, false, false},
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, false, false},
      {KRV_PROPERTY(PairDifSumCoprime), kNone, false, false},
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, true, false},
  };
  std::vector<LinkCase> cases;
  for (const auto& row : rows) {
    // The offsets run from 0 to the largest possible one. From 1 << 30 on, s = 2 * offset is at
    // least 2^31 and no longer fits in int32_t.
    for (int32_t offset : {0, 1, 2, 3, 7, 1 << 30, kTop - 1, kTop}) {
      // The two flags exclude each other in the table; a row with neither expects a refusal at
      // each offset.
      const bool accepted = row.always || (row.onlyAtOffsetOne && offset == 1);
      cases.push_back({row.property, row.parameters, 0, 0, offset, accepted ? 1 : 0});
    }
  }
  ExpectLinks(cases);
}

// L = 2: the single pair (0, 1), d = 1 and s = 1 + 2 * offset.
TEST(PairPropertiesTest, LengthTwoIsThePairZeroOne) {
  // Here d = 1 divides each s, and neighbours are coprime, so the offset matters mainly where s
  // must be prime or differ from d. At offset 0, s is also 1, which is no proper divisor case; at
  // offset 1, s = 3 and the link qualifies. The Gray rows turn on the carry: 6 and 7 differ in one
  // bit, 7 and 8 in four.
  ExpectLinks({
      {KRV_PROPERTY(PairAny), kNone, 0, 1, 5, 1},
      {KRV_PROPERTY(PairExtendedGray), kNone, 0, 1, 0, 1},
      {KRV_PROPERTY(PairExtendedGray), kNone, 0, 1, 1, 0},  // 1 and 2
      {KRV_PROPERTY(PairExtendedGray), kNone, 0, 1, 6, 1},
      {KRV_PROPERTY(PairExtendedGray), kNone, 0, 1, 7, 0},  // 7 and 8
      {KRV_PROPERTY(PairCoprimes), kNone, 0, 1, 0, 1},
      {KRV_PROPERTY(PairCoprimes), kNone, 0, 1, 9, 1},
      {KRV_PROPERTY(PairDifBasePower), {2, 0}, 0, 1, 0, 1},  // 1 = 2^0
      {KRV_PROPERTY(PairDifBasePower), {2, 1}, 0, 1, 0, 0},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 1, 0, 0},
      {KRV_PROPERTY(PairDifMin), {1, 0}, 0, 1, 3, 1},
      {KRV_PROPERTY(PairDifMin), {2, 0}, 0, 1, 3, 0},
      {KRV_PROPERTY(PairDifMax), {1, 0}, 0, 1, 3, 1},
      {KRV_PROPERTY(PairDifPrime), kNone, 0, 1, 0, 0},
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 1, 0, 0},  // s = 1
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 1, 1, 1},  // s = 3
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 1, 4, 0},  // s = 9
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 1, 5, 1},  // s = 11
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 0, 1, 1, 0},
      {KRV_PROPERTY(PairDifMinMax), {1, 1}, 0, 1, 0, 1},
      {KRV_PROPERTY(PairDifMinMax), {2, 3}, 0, 1, 0, 0},
      {KRV_PROPERTY(PairDifDividesSum), kNone, 0, 1, 0, 1},
      {KRV_PROPERTY(PairDifDividesSum), kNone, 0, 1, 4, 1},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, 0, 1, 0, 0},  // d = s = 1
      {KRV_PROPERTY(PairDifProperDivisor), kNone, 0, 1, 1, 1},
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, 0, 1, 1, 0},
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 0, 1, 0, 1},
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 0, 1, 8, 1},
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, 0, 1, 8, 0},
  });
}

// Parameters at their boundaries, the base returned by PairDifPerfectPower,
// the order of the tests in PairSumDifPrimes and the d == s rule.
TEST(PairPropertiesTest, ParametersAndDivisors) {
  // The second parameter of PairDifBasePower fixes the exponent, and 0 leaves it free: 8 passes
  // with {2, 3}, fails with {2, 4}, and 1000 passes with {10, 0}. Minimum and maximum are
  // inclusive, so {2, 3} admits 2 and 3 but not 1 or 4. The proper-divisor keys refuse d = s,
  // which happens when one value is 0 at offset 0: (0, 3) fails, but at offset 3 the sum is 9 and
  // 3 divides it properly.
  ExpectLinks({
      {KRV_PROPERTY(PairDifBasePower), {2, 3}, 1, 9, 0, 1},  // 8 = 2^3
      {KRV_PROPERTY(PairDifBasePower), {2, 4}, 1, 9, 0, 0},
      {KRV_PROPERTY(PairDifBasePower), {2, 0}, 1, 7, 0, 0},  // 6
      {KRV_PROPERTY(PairDifBasePower), {3, 2}, 0, 9, 5, 1},
      {KRV_PROPERTY(PairDifBasePower), {3, 0}, 0, 12, 5, 0},
      {KRV_PROPERTY(PairDifBasePower), {10, 0}, 0, 1000, 0, 1},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 4, 0, 2},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 3, 11, 9, 2},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 9, 0, 3},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 36, 1, 6},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 81, 0, 3},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 12, 0, 0},
      {KRV_PROPERTY(PairDifMin), {3, 0}, 0, 3, 0, 1},
      {KRV_PROPERTY(PairDifMin), {4, 0}, 0, 3, 0, 0},
      {KRV_PROPERTY(PairDifMax), {3, 0}, 0, 3, 0, 1},
      {KRV_PROPERTY(PairDifMax), {2, 0}, 0, 3, 0, 0},
      {KRV_PROPERTY(PairDifMinMax), {2, 3}, 0, 2, 0, 1},
      {KRV_PROPERTY(PairDifMinMax), {2, 3}, 0, 3, 0, 1},
      {KRV_PROPERTY(PairDifMinMax), {2, 3}, 0, 4, 0, 0},
      {KRV_PROPERTY(PairDifMinMax), {2, 3}, 0, 1, 0, 0},
      {KRV_PROPERTY(PairDifPrime), kNone, 2, 9, 100, 1},
      {KRV_PROPERTY(PairDifPrime), kNone, 2, 11, 100, 0},
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 0, 2, 0, 1},   // s = 2, d = 2
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 1, 4, 1, 1},   // s = 7, d = 3
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 1, 5, 0, 0},   // s = 6
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 2, 3, 1, 0},   // s = 7, d = 1
      {KRV_PROPERTY(PairDifDividesSum), kNone, 0, 3, 0, 1},  // d = s = 3
      {KRV_PROPERTY(PairDifDividesSum), kNone, 1, 3, 0, 1},  // 2 divides 4
      {KRV_PROPERTY(PairDifDividesSum), kNone, 1, 4, 0, 0},  // 3 and 5
      {KRV_PROPERTY(PairDifProperDivisor), kNone, 0, 3, 0, 0},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, 1, 3, 0, 1},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, 0, 3, 3, 1},  // 3 divides 9
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, 1, 3, 0, 1},
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, 0, 4, 0, 0},  // d = s
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, 2, 3, 5, 0},  // d = 1
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 0, 3, 0, 0},           // d = s = 3
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 1, 3, 0, 0},           // 2 and 4
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 1, 4, 0, 1},           // 3 and 5
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, 1, 3, 0, 1},
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, 1, 4, 0, 0},
      {KRV_PROPERTY(PairCoprimes), kNone, 0, 4, 0, 0},      // gcd(0, 4) = 4
      {KRV_PROPERTY(PairCoprimes), kNone, 2, 4, 1, 1},      // 3 and 5
      {KRV_PROPERTY(PairCoprimes), kNone, 2, 4, 2, 0},      // 4 and 6
      {KRV_PROPERTY(PairExtendedGray), kNone, 1, 5, 2, 1},  // 3 and 7 differ in bit 2
      {KRV_PROPERTY(PairExtendedGray), kNone, 1, 5, 3, 0},  // 4 and 8 in two bits
  });
}

// Offsets near 2^31 make s = a + b + 2 * offset exceed 2^31. The true sum
// decides; a sum wrapped to 32 signed bits would decide otherwise in every
// row marked "wrapped".
TEST(PairPropertiesTest, LargeOffsetsUseTheTrueSum) {
  // 2147483643 is a multiple of 3; with (0, 3), s = 4294967289 = 3 * 1431655763.
  // Wrapped, s would be -7, which 3 does not divide and which is coprime to 3.
  constexpr int32_t kMultipleOf3 = 2147483643;
  // In each row the larger shifted value stays at or below INT32_MAX; it is the sum alone that
  // outgrows 32 signed bits. One step below kMultipleOf3 the sum drops by 2 to 4294967287, which
  // leaves remainder 1 on division by 3, so the divisor rows and the coprime rows swap their
  // answers.
  ExpectLinks({
      {KRV_PROPERTY(PairDifDividesSum), kNone, 0, 3, kMultipleOf3, 1},  // wrapped
      {KRV_PROPERTY(PairDifDividesSum), kNone, 0, 3, kMultipleOf3 - 1, 0},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, 0, 3, kMultipleOf3, 1},        // wrapped
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, 0, 3, kMultipleOf3, 1},  // wrapped
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 0, 3, kMultipleOf3, 0},           // wrapped
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, 0, 3, kMultipleOf3, 1},        // wrapped
      {KRV_PROPERTY(PairDifSumCoprime), kNone, 0, 3, kMultipleOf3 - 1, 1},
      // (0, 1) at offset 2147483645: s = 2^32 - 5, the largest 32-bit prime.
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 1, 2147483645, 1},
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 1, 2147483646, 0},      // 2^32 - 3 is composite
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 1, 4, 2147483643, 1},  // s = 2^32 - 5, d = 3
      {KRV_PROPERTY(PairSumDifPrimes), kNone, 1, 3, 2147483643, 0},  // s even
      // (0, 0) at the largest offset: s = 2^32 - 2, even and not 1.
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, 0, 0, kTop, 1},
      {KRV_PROPERTY(PairSumPrime), kNone, 0, 0, kTop, 0},
      // The shifted values stay below 2^31 and the difference-only keys ignore the offset.
      {KRV_PROPERTY(PairCoprimes), kNone, 0, 1, kTop - 1, 1},
      {KRV_PROPERTY(PairCoprimes), kNone, 0, 2, kTop - 2, 1},      // 2^31 - 1 is prime
      {KRV_PROPERTY(PairCoprimes), kNone, 0, 2, kTop - 3, 0},      // both even
      {KRV_PROPERTY(PairExtendedGray), kNone, 0, 1, kTop - 1, 1},  // ...10 and ...11
      {KRV_PROPERTY(PairDifPrime), kNone, 0, 7, kTop - 7, 1},
      {KRV_PROPERTY(PairDifBasePower), {2, 2}, 0, 4, kTop - 4, 1},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, 0, 8, kTop - 8, 2},
  });
}

// A plain statement of the sum-dependent keys in 64-bit arithmetic.
bool PlainIsPrime(uint64_t n) {
  // Differences of 0 and 1 arrive here too and must not count as primes.
  if (n < 2) return false;
  // With q in 64 bits, q * q cannot wrap for the sums tested, which are below 2^32.
  for (uint64_t q = 2; q * q <= n; ++q) {
    if (n % q == 0) return false;
  }
  return true;
}

TEST(PairPropertiesTest, SumKeysNearTheTopMatchSixtyFourBitArithmetic) {
  // The keys compared here take no parameters; the reset removes what the previous test left
  // behind.
  PropertyParameters = kNone;
  for (int32_t L = 1; L <= 12; ++L) {
    for (int32_t back : {0, 1, 2, 5, 1000}) {
      // Places the largest shifted value, L - 1 + offset, exactly back below INT32_MAX. For L = 12
      // and back = 0 the offset is 2147483636, and 11 + 2147483636 = 2147483647.
      const int32_t offset = kTop - (L - 1) - back;
      for (int32_t a = 0; a < L; ++a) {
        for (int32_t b = 0; b < L; ++b) {
          // The larger value comes first in the subtraction, so the result is not negative when it
          // is converted to unsigned.
          const uint64_t d = static_cast<uint64_t>(a > b ? a - b : b - a);
          // Each term is widened before adding. For a = 11, b = 10 and the offset 2147483636, s is
          // 4294967293, which int32_t arithmetic could not hold.
          const uint64_t s = static_cast<uint64_t>(a) + b + 2 * static_cast<uint64_t>(offset);
          // For a == b this is gcd(0, s) = s, far above 1, so equal values count as not coprime.
          const uint64_t g = std::gcd(d, s);
          const std::string where =
              std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(offset);
          ASSERT_EQ(PairSumPrime(a, b, offset), PlainIsPrime(s) ? 1 : 0) << where;
          ASSERT_EQ(PairSumDifPrimes(a, b, offset), PlainIsPrime(s) && PlainIsPrime(d) ? 1 : 0)
              << where;
          // d >= 1 has to stand before s % d: for a == b the short circuit avoids a division by
          // zero.
          ASSERT_EQ(PairDifDividesSum(a, b, offset), d >= 1 && s % d == 0 ? 1 : 0) << where;
          // The condition d != s completes the definition but decides nothing at these offsets,
          // where s is near 2^32 and d at most 11. The rows with offset 0 in the single-link tests
          // exercise it.
          ASSERT_EQ(PairDifProperDivisor(a, b, offset), d >= 1 && d != s && s % d == 0 ? 1 : 0)
              << where;
          // Differs from the previous key only in refusing d = 1, which divides each sum.
          ASSERT_EQ(PairDifProperDivisorAbove1(a, b, offset),
                    d >= 2 && d != s && s % d == 0 ? 1 : 0)
              << where;
          ASSERT_EQ(PairDifSumCoprime(a, b, offset), g == 1 ? 1 : 0) << where;
          ASSERT_EQ(PairDifSumNotCoprime(a, b, offset), g == 1 ? 0 : 1) << where;
        }
      }
    }
  }
}

// The number of undirected cycles of 0..L-1 whose links all qualify, by trying
// every arrangement that starts with 0; for L >= 3 each cycle shows up once in
// each direction.
double CountCycles(int32_t L, int32_t offset, PairPredicate predicate) {
  // L must be at least 1, because the permuted range starts one past the first element. For L = 1
  // that range is empty and the loop body runs once, on the pair (0, 0).
  std::vector<int32_t> cycle(L);
  // next_permutation must start from sorted order to visit each arrangement; it returns false when
  // it wraps around to that order. With 0 held in front there are (L - 1)! of them, 720 for L = 7.
  std::iota(cycle.begin(), cycle.end(), 0);
  double found = 0;
  do {
    bool qualifies = true;
    for (int32_t i = 0; i < L && qualifies; ++i) {
      // The modulus closes the cycle by linking the last value back to 0. For L = 2 the same link
      // is tested in both directions.
      qualifies = predicate(cycle[i], cycle[(i + 1) % L], offset) != 0;
    }
    if (qualifies) ++found;
  } while (std::next_permutation(cycle.begin() + 1, cycle.end()));
  // For L = 3 both 0 1 2 and 0 2 1 are found and make one cycle. L = 1 and L = 2 have a single
  // arrangement each, so halving would give 0.5. With PairAny, L = 7 yields 720 / 2 = 360.
  return L >= 3 ? found / 2 : found;
}

TEST(PairPropertiesTest, CycleCountsForLengthsOneToSeven) {
  struct Row {
    Property property;
    PairParameters parameters;
    // Offsets that must all give the same counts. Keys that depend on d alone list several, which
    // also checks that the offset does not leak into them.
    std::vector<int32_t> offsets;
    // Indexed by L - 1, so the first entry belongs to L = 1.
    double counts[7];
  };
  // Several rows can be checked by hand. At offset 0, 0 is coprime only to 1, so PairCoprimes has
  // no cycle from L = 3 on. PairSumPrime at offset 1 needs odd sums between distinct values, so
  // odd and even must alternate and odd lengths above 1 give 0. PairDifMax with 2 has the single
  // cycle that climbs one parity and returns by the other, such as 0 1 3 4 2. PairDifMin with 2
  // first succeeds at L = 5, with 0 2 4 1 3.
  const Row rows[] = {
      {KRV_PROPERTY(PairAny), kNone, {0, 9}, {1, 1, 1, 3, 12, 60, 360}},
      {KRV_PROPERTY(PairExtendedGray), kNone, {0}, {0, 1, 0, 1, 0, 1, 0}},
      {KRV_PROPERTY(PairExtendedGray), kNone, {1}, {0, 0, 0, 0, 0, 1, 0}},
      {KRV_PROPERTY(PairCoprimes), kNone, {0}, {0, 1, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairCoprimes), kNone, {1}, {1, 1, 1, 1, 6, 2, 36}},
      {KRV_PROPERTY(PairDifBasePower), {2, 0}, {0, 1, 50}, {0, 1, 1, 1, 4, 8, 14}},
      {KRV_PROPERTY(PairDifBasePower), {2, 1}, {0, 3}, {0, 0, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairDifPerfectPower), kNone, {0, 4}, {0, 0, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairDifMin), {2, 0}, {0, 2}, {0, 0, 0, 0, 1, 5, 33}},
      {KRV_PROPERTY(PairDifMax), {2, 0}, {0, 6}, {1, 1, 1, 1, 1, 1, 1}},
      {KRV_PROPERTY(PairDifPrime), kNone, {0, 5}, {0, 0, 0, 0, 1, 2, 4}},
      {KRV_PROPERTY(PairSumPrime), kNone, {0}, {0, 0, 0, 0, 1, 1, 2}},
      {KRV_PROPERTY(PairSumPrime), kNone, {1}, {1, 1, 0, 1, 0, 1, 0}},
      {KRV_PROPERTY(PairSumDifPrimes), kNone, {0, 1}, {0, 0, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairDifMinMax), {2, 3}, {0, 8}, {0, 0, 0, 0, 1, 0, 0}},
      {KRV_PROPERTY(PairDifDividesSum), kNone, {0}, {0, 1, 1, 3, 6, 10, 48}},
      {KRV_PROPERTY(PairDifDividesSum), kNone, {1}, {0, 1, 1, 1, 1, 4, 3}},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, {0}, {0, 0, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairDifProperDivisor), kNone, {1}, {0, 1, 1, 1, 1, 4, 3}},
      {KRV_PROPERTY(PairDifProperDivisorAbove1), kNone, {0, 1}, {0, 0, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairDifSumCoprime), kNone, {0}, {0, 1, 0, 0, 0, 0, 0}},
      {KRV_PROPERTY(PairDifSumCoprime), kNone, {1}, {0, 1, 0, 1, 0, 2, 0}},
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, {0}, {1, 0, 0, 0, 0, 0, 2}},
      {KRV_PROPERTY(PairDifSumNotCoprime), kNone, {1}, {1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    // Set before CountCycles, which calls the predicate directly and does not touch the
    // parameters.
    PropertyParameters = row.parameters;
    for (int32_t offset : row.offsets) {
      for (int32_t L = 1; L <= 7; ++L) {
        // Comparing doubles exactly is sound here: the counts are small whole numbers, and halving
        // an even count is exact.
        EXPECT_EQ(CountCycles(L, offset, row.property.predicate), row.counts[L - 1])
            << row.property.name << " offset " << offset << " L " << L;
      }
    }
  }
}

}  // namespace
