// Slices of a count: all N slices add up to the count for several N, and a
// slice is the same sum on any number of threads.
#include "search/walk_slices.h"

#include <gtest/gtest.h>

#include <string>

#include "search/pair_table.h"
#include "search/enumerator.h"
#include "search/properties.h"
#include "tests/search/count_words.h"

namespace {

// Cuts a cycle count into N slices and checks that the partial sums of SliceSum, added up and
// passed through CountFromSliceSums, give what the enumerator counts on its own. Each SlicedCount
// row feeds both sides from the same predicate, parameters, offset and length. Further tests hold
// one slice fixed while the thread count varies, and probe which tables and totals are refused.
struct SlicedCount {
  const char* name;
  PairPredicate predicate;
  PairParameters parameters;
  int32_t offset;
  uint32_t length;
};

const SlicedCount kCounts[] = {
    {"sum prime", PairSumPrime, {}, 1, 14},
    {"sum prime, odd length", PairSumPrime, {}, 0, 13},
    {"void", PairAny, {}, 0, 10},
    {"base power", PairDifBasePower, {2, 0}, 0, 12},
    {"min max", PairDifMinMax, {2, 5}, 0, 15},
    {"coprimes", PairCoprimes, {}, 1, 13},
    {"divisor of sum", PairDifDividesSum, {}, 0, 12},
    {"none at all", PairDifPerfectPower, {}, 0, 9},
};

TEST(WalkSlices, AllSlicesAddUpToTheCount) {
  for (const SlicedCount& c : kCounts) {
    SCOPED_TRACE(c.name);
    // The parameters travel in a global beside the predicate, so they are set before the
    // enumerator or the table evaluates any pair.
    PropertyParameters = c.parameters;
    CycleCount expected;
    ASSERT_TRUE(CountCyclesExactly(c.length, c.offset, c.predicate, &expected));
    PairTable graph;
    BuildPairTable(c.length, c.offset, c.predicate, &graph);
    ASSERT_TRUE(CanCutIntoSlices(graph));
    for (const uint64_t slices : {1, 2, 7, 1000}) {
      SCOPED_TRACE("N " + std::to_string(slices));
      CountWord total = 0;
      for (uint64_t k = 0; k < slices; ++k) total += SliceSum(graph, k, slices, 1);
      CycleCount count;
      ASSERT_TRUE(CountFromSliceSums(total, &count));
      EXPECT_TRUE(WordOf(count) == WordOf(expected));
      // The check above compares the whole words but prints only true or false on failure;
      // comparing the low halves shows the numbers.
      EXPECT_EQ(static_cast<uint64_t>(WordOf(count)), static_cast<uint64_t>(WordOf(expected)));
    }
  }
}

TEST(WalkSlices, ASliceIsTheSameOnAnyNumberOfThreads) {
  PairTable graph;
  BuildPairTable(20, 1, PairSumPrime, &graph);
  for (const uint64_t slices : {1, 3, 5000}) {
    // Takes a slice from the middle: 0 of 1, 1 of 3 and 2500 of 5000.
    const uint64_t slice = slices / 2;
    const CountWord alone = SliceSum(graph, slice, slices, 1);
    EXPECT_TRUE(SliceSum(graph, slice, slices, 2) == alone);
    EXPECT_TRUE(SliceSum(graph, slice, slices, 7) == alone);
  }
}

TEST(WalkSlices, AMissingSliceChangesTheSum) {
  // The partial sums are not zero: leaving one out gives another (or no) count.
  PairTable graph;
  BuildPairTable(16, 1, PairSumPrime, &graph);
  CountWord total = 0;
  for (uint64_t k = 0; k < 6; ++k) total += SliceSum(graph, k, 7, 1);
  CycleCount count;
  EXPECT_FALSE(CountFromSliceSums(total, &count) && WordOf(count) == 1440);
}

TEST(WalkSlices, OnlyCountsTheWalkSumsHoldExactly) {
  PairTable graph;
  BuildPairTable(36, 0, PairAny, &graph);  // 35!/2 passes 2^127
  EXPECT_FALSE(CanCutIntoSlices(graph));
  // At length 35 the count is 34!/2, about 1.48e38, just under 2^127 at about 1.70e38.
  BuildPairTable(35, 0, PairAny, &graph);
  EXPECT_TRUE(CanCutIntoSlices(graph));
  // An odd total has to be refused through the return value, so a caller checks that before
  // reading the count.
  CountWord odd = 3;
  CycleCount count;
  EXPECT_FALSE(CountFromSliceSums(odd, &count));
}

}  // namespace
