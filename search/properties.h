// The sixteen pair-properties: the test of one link of a cycle, and the
// parameters that the menu handlers set before a run.
#pragma once

#include <cstdint>

// Two unshifted cycle values (0..L-1) and the cycle offset in; nonzero when the
// pair qualifies. Pure: depends only on its arguments and PropertyParameters.
using PairPredicate = int32_t (*)(int32_t a, int32_t b, int32_t offset);

struct PairParameters {
  int32_t first;   // base, minimum or maximum difference
  int32_t second;  // kmin, or maximum difference
};
extern PairParameters PropertyParameters;

int32_t PairAny(int32_t a, int32_t b, int32_t offset);
int32_t PairExtendedGray(int32_t a, int32_t b, int32_t offset);
int32_t PairCoprimes(int32_t a, int32_t b, int32_t offset);
int32_t PairDifBasePower(int32_t a, int32_t b, int32_t offset);
int32_t PairDifPerfectPower(int32_t a, int32_t b, int32_t offset);
int32_t PairDifMin(int32_t a, int32_t b, int32_t offset);
int32_t PairDifMax(int32_t a, int32_t b, int32_t offset);
int32_t PairDifPrime(int32_t a, int32_t b, int32_t offset);
int32_t PairSumPrime(int32_t a, int32_t b, int32_t offset);
int32_t PairSumDifPrimes(int32_t a, int32_t b, int32_t offset);
int32_t PairDifMinMax(int32_t a, int32_t b, int32_t offset);
int32_t PairDifDividesSum(int32_t a, int32_t b, int32_t offset);
int32_t PairDifProperDivisor(int32_t a, int32_t b, int32_t offset);
int32_t PairDifProperDivisorAbove1(int32_t a, int32_t b, int32_t offset);
int32_t PairDifSumCoprime(int32_t a, int32_t b, int32_t offset);
int32_t PairDifSumNotCoprime(int32_t a, int32_t b, int32_t offset);
