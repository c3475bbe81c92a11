// Slices of a count: all N slices add up to the count for several N, a
// slice is the same sum on any number of threads, sums add up exactly past
// 2^128 in their residues, and a slice's sums go through machine words.
#include "search/walk_slices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "search/enumerator.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_sums.h"
#include "tests/search/count_words.h"

namespace {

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
    PropertyParameters = c.parameters;
    CycleCount expected;
    ASSERT_TRUE(CountCyclesExactly(c.length, c.offset, c.predicate, &expected));
    PairTable graph;
    BuildPairTable(c.length, c.offset, c.predicate, &graph);
    ASSERT_TRUE(CanCutIntoSlices(graph));
    for (const uint64_t slices : {1, 2, 7, 1000}) {
      SCOPED_TRACE("N " + std::to_string(slices));
      ModularSum total;
      for (uint64_t k = 0; k < slices; ++k)
        total = AddModular(total, SliceSums(graph, k, slices, 1));
      CycleCount count;
      ASSERT_TRUE(CountFromSliceSums(total, &count));
      EXPECT_TRUE(WordOf(count) == WordOf(expected));
      EXPECT_EQ(static_cast<uint64_t>(WordOf(count)), static_cast<uint64_t>(WordOf(expected)));
    }
  }
}

TEST(WalkSlices, ASliceIsTheSameOnAnyNumberOfThreads) {
  PairTable graph;
  BuildPairTable(20, 1, PairSumPrime, &graph);
  for (const uint64_t slices : {1, 3, 5000}) {
    const uint64_t slice = slices / 2;
    const ModularSum alone = SliceSums(graph, slice, slices, 1);
    EXPECT_TRUE(SliceSums(graph, slice, slices, 2) == alone);
    EXPECT_TRUE(SliceSums(graph, slice, slices, 7) == alone);
  }
  // With a residue: the complete table of length 36.
  BuildPairTable(36, 0, PairAny, &graph);
  const ModularSum alone = SliceSums(graph, 5, kMaxSlices, 1);
  EXPECT_EQ(alone.residues, 1u);
  EXPECT_TRUE(SliceSums(graph, 5, kMaxSlices, 7) == alone);
}

TEST(WalkSlices, AMissingSliceChangesTheSum) {
  // The partial sums are not zero: leaving one out gives another (or no) count.
  PairTable graph;
  BuildPairTable(16, 1, PairSumPrime, &graph);
  ModularSum total;
  for (uint64_t k = 0; k < 6; ++k) total = AddModular(total, SliceSums(graph, k, 7, 1));
  CycleCount count;
  EXPECT_FALSE(CountFromSliceSums(total, &count) && WordOf(count) == 1440);
}

TEST(WalkSlices, EveryLengthTheWalkSumsTake) {
  PairTable graph;
  BuildPairTable(64, 0, PairAny, &graph);  // 63!/2 passes 2^127
  EXPECT_TRUE(CanCutIntoSlices(graph));
  BuildPairTable(65, 0, PairAny, &graph);
  EXPECT_FALSE(CanCutIntoSlices(graph));
  ModularSum odd;
  odd.wrapped = 3;
  CycleCount count;
  EXPECT_FALSE(CountFromSliceSums(odd, &count));
}

BigCount Factorial(uint32_t n) {
  BigCount f = 1;
  for (uint32_t i = 2; i <= n; ++i) f *= i;
  return f;
}

// Sums of slices whose total passes 2^128 (twice the count of the complete
// table of length 40, 39!, and of length 64) in parts of every size, some
// of them negative as partial sums may be: the count is exact.
TEST(WalkSlices, SumsAddUpExactlyPast2To128) {
  for (const uint32_t L : {40u, 64u}) {
    SCOPED_TRACE("L " + std::to_string(L));
    const BigCount twice = Factorial(L - 1);
    PairTable graph;
    BuildPairTable(L, 0, PairAny, &graph);
    const uint32_t residues = WalkSumResidues(graph);
    const BigCount parts[] = {twice / 3, BigCount(1) << 127, twice / 7 + 12345};
    ModularSum total = ModularZero(residues);
    BigCount rest = twice;
    for (const BigCount& part : parts) {
      total = AddModular(total, ModularOf(part, residues));
      rest -= part;
    }
    ASSERT_GT(rest, 0);
    // The last part as a negative and a larger positive one.
    total = SubtractModular(total, ModularOf(twice, residues));
    total = AddModular(total, ModularOf(twice + rest, residues));
    CycleCount count;
    ASSERT_TRUE(CountFromSliceSums(total, &count));
    EXPECT_EQ(count, ExactCount(BigCount(twice / 2)));
    EXPECT_GT(count.value, BigCount(BigCount(1) << 128));
    // Without the last part the sum is another count, or none.
    total = SubtractModular(total, ModularOf(rest, residues));
    EXPECT_FALSE(CountFromSliceSums(total, &count) && count == ExactCount(BigCount(twice / 2)));
  }
}

TEST(WalkSlices, SumsGoThroughMachineWords) {
  ModularSum sums = ModularOf(Factorial(45), 2);
  uint64_t words[kSliceSumWords];
  SliceSumsToWords(sums, words);
  ModularSum read;
  ASSERT_TRUE(SliceSumsFromWords(words, &read));
  EXPECT_TRUE(read == sums);
  // No slice has more residues than there are, nor one past its modulus.
  uint64_t bad[kSliceSumWords];
  std::copy(words, words + kSliceSumWords, bad);
  bad[2] = kMaxResidues + 1;
  EXPECT_FALSE(SliceSumsFromWords(bad, &read));
  std::copy(words, words + kSliceSumWords, bad);
  bad[4] = ResidueModulus(1);
  EXPECT_FALSE(SliceSumsFromWords(bad, &read));
  EXPECT_TRUE(read == sums);
}

}  // namespace
