// The sixteen pair-properties and their parameter record.
//
// The shifted values and their sum are formed in 64 bits: with offsets up to
// INT32_MAX the sum reaches 2^32 - 2, past the signed 32-bit range, and the
// divisibility and coprimality tests must see the true sum. For the values the
// enumerator passes (a, b in 0..L-1, offset >= 0, offset + L - 1 <= INT32_MAX)
// the shifted values fit in int32 and the sum fits in uint32.
#include "search/properties.h"

#include "search/number_theory.h"

PairParameters PropertyParameters = {0, 0};

namespace {

// d = |a - b|, the difference of the shifted values.
int64_t Difference(int32_t a, int32_t b) {
  return a > b ? static_cast<int64_t>(a) - b : static_cast<int64_t>(b) - a;
}

int64_t Shifted(int32_t v, int32_t offset) {
  return static_cast<int64_t>(v) + offset;
}

// s = (a + offset) + (b + offset).
int64_t Sum(int32_t a, int32_t b, int32_t offset) {
  return Shifted(a, offset) + Shifted(b, offset);
}

// The value as a 32-bit pattern: itself for 0..2^32-1, the two's-complement
// pattern for negative values.
uint32_t Pattern32(int64_t v) {
  return static_cast<uint32_t>(v);
}

// |v| as unsigned; exact whenever |v| < 2^32.
uint32_t Magnitude32(int64_t v) {
  return static_cast<uint32_t>(v < 0 ? -v : v);
}

// A divisor test on the true sum; d >= 1. The sign of s does not matter.
int32_t Divides(int64_t d, int64_t s) {
  return s % d == 0 ? 1 : 0;
}

}  // namespace

int32_t PairAny(int32_t, int32_t, int32_t) {
  return 1;
}

int32_t PairExtendedGray(int32_t a, int32_t b, int32_t offset) {
  return DifferInOneBit(Pattern32(Shifted(a, offset)), Pattern32(Shifted(b, offset)));
}

int32_t PairCoprimes(int32_t a, int32_t b, int32_t offset) {
  return AreCoprimeUnsigned(Magnitude32(Shifted(a, offset)), Magnitude32(Shifted(b, offset)));
}

int32_t PairDifBasePower(int32_t a, int32_t b, int32_t) {
  uint32_t k = 0;
  const uint32_t base = static_cast<uint32_t>(PropertyParameters.first);
  if (!IsPowerOf(Pattern32(Difference(a, b)), base, &k)) return 0;
  return static_cast<int64_t>(k) >= PropertyParameters.second ? 1 : 0;
}

int32_t PairDifPerfectPower(int32_t a, int32_t b, int32_t) {
  // The base is at most 65536, so it fits.
  return static_cast<int32_t>(PerfectPowerBase(Pattern32(Difference(a, b)), nullptr));
}

int32_t PairDifMin(int32_t a, int32_t b, int32_t) {
  return Difference(a, b) >= PropertyParameters.first ? 1 : 0;
}

int32_t PairDifMax(int32_t a, int32_t b, int32_t) {
  return Difference(a, b) <= PropertyParameters.first ? 1 : 0;
}

int32_t PairDifPrime(int32_t a, int32_t b, int32_t) {
  return IsPrime(Pattern32(Difference(a, b)));
}

int32_t PairSumPrime(int32_t a, int32_t b, int32_t offset) {
  return IsPrime(Pattern32(Sum(a, b, offset)));
}

int32_t PairSumDifPrimes(int32_t a, int32_t b, int32_t offset) {
  // The sum first: it rejects more pairs, and the difference test is then skipped.
  if (!IsPrime(Pattern32(Sum(a, b, offset)))) return 0;
  return IsPrime(Pattern32(Difference(a, b)));
}

int32_t PairDifMinMax(int32_t a, int32_t b, int32_t) {
  const int64_t d = Difference(a, b);
  if (d < PropertyParameters.first) return 0;
  return d <= PropertyParameters.second ? 1 : 0;
}

int32_t PairDifDividesSum(int32_t a, int32_t b, int32_t offset) {
  const int64_t d = Difference(a, b);
  if (d < 1) return 0;
  return Divides(d, Sum(a, b, offset));
}

int32_t PairDifProperDivisor(int32_t a, int32_t b, int32_t offset) {
  const int64_t d = Difference(a, b);
  const int64_t s = Sum(a, b, offset);
  if (d < 1 || d == s) return 0;
  return Divides(d, s);
}

int32_t PairDifProperDivisorAbove1(int32_t a, int32_t b, int32_t offset) {
  const int64_t d = Difference(a, b);
  const int64_t s = Sum(a, b, offset);
  if (d < 2 || d == s) return 0;
  return Divides(d, s);
}

int32_t PairDifSumCoprime(int32_t a, int32_t b, int32_t offset) {
  return AreCoprimeUnsigned(Magnitude32(Difference(a, b)), Magnitude32(Sum(a, b, offset)));
}

int32_t PairDifSumNotCoprime(int32_t a, int32_t b, int32_t offset) {
  return PairDifSumCoprime(a, b, offset) ? 0 : 1;
}
