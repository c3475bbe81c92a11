// Every key of the menu with its predicate and its parameters: the ranges
// the random tests draw them from, and a few fixed settings of each.
#pragma once

#include <cstdint>

#include "search/properties.h"

struct PropertyKey {
  const char* key;
  PairPredicate predicate;
  int32_t low_first, high_first;    // range of the random `first` parameter
  int32_t low_second, high_second;  // range of `second`, counted from `first` for key a
};

inline constexpr PropertyKey kPropertyKeys[] = {
    {"0", PairAny, 0, 0, 0, 0},
    {"1", PairExtendedGray, 0, 0, 0, 0},
    {"2", PairCoprimes, 0, 0, 0, 0},
    {"3", PairDifBasePower, 2, 4, 0, 2},
    {"4", PairDifPerfectPower, 0, 0, 0, 0},
    {"5", PairDifMin, 1, 5, 0, 0},
    {"6", PairDifMax, 1, 4, 0, 0},
    {"7", PairDifPrime, 0, 0, 0, 0},
    {"8", PairSumPrime, 0, 0, 0, 0},
    {"9", PairSumDifPrimes, 0, 0, 0, 0},
    {"a", PairDifMinMax, 1, 4, 0, 4},
    {"b", PairDifDividesSum, 0, 0, 0, 0},
    {"c", PairDifProperDivisor, 0, 0, 0, 0},
    {"d", PairDifProperDivisorAbove1, 0, 0, 0, 0},
    {"e", PairDifSumCoprime, 0, 0, 0, 0},
    {"f", PairDifSumNotCoprime, 0, 0, 0, 0},
};

// One key at one setting of its parameters.
struct KeySetting {
  const char* key;
  PairPredicate predicate;
  PairParameters parameters;
};

// Every key, those with parameters at their ends and between.
inline constexpr KeySetting kKeySettings[] = {
    {"0", PairAny, {0, 0}},
    {"1", PairExtendedGray, {0, 0}},
    {"2", PairCoprimes, {0, 0}},
    {"3", PairDifBasePower, {2, 0}},
    {"3", PairDifBasePower, {3, 1}},
    {"3", PairDifBasePower, {4, 2}},
    {"4", PairDifPerfectPower, {0, 0}},
    {"5", PairDifMin, {1, 0}},
    {"5", PairDifMin, {3, 0}},
    {"6", PairDifMax, {2, 0}},
    {"6", PairDifMax, {4, 0}},
    {"7", PairDifPrime, {0, 0}},
    {"8", PairSumPrime, {0, 0}},
    {"9", PairSumDifPrimes, {0, 0}},
    {"a", PairDifMinMax, {1, 3}},
    {"a", PairDifMinMax, {2, 5}},
    {"b", PairDifDividesSum, {0, 0}},
    {"c", PairDifProperDivisor, {0, 0}},
    {"d", PairDifProperDivisorAbove1, {0, 0}},
    {"e", PairDifSumCoprime, {0, 0}},
    {"f", PairDifSumNotCoprime, {0, 0}},
};
