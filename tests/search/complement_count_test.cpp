// Counts through the complement: against a brute-force count of small tables
// (every minimum, random complements, complements with cycles of their own),
// against the walk sums on "Dif >= a minimum" and "Dif in a range", against
// the closed form of the linear forests of a path past 2^128, on any number
// of workers; and the tables it leaves to the other methods.
#include "search/complement_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "search/pair_table.h"
#include "search/walk_sums.h"
#include "search/enumerator.h"
#include "search/properties.h"
#include "tests/search/count_words.h"
#include "tests/search/reference_enumerator.h"

namespace {

// Cycles through all values of a table of L >= 3 by depth-first search from
// 0 (each cycle met in both directions).
uint64_t BruteForceCycles(const PairTable& graph) {
  const uint32_t L = graph.size;
  uint64_t closed = 0;
  auto extend = [&](auto&& self, uint32_t at, uint32_t placed, uint64_t used) -> void {
    if (placed == L) {
      closed += graph.Linked(at, 0) ? 1 : 0;
      return;
    }
    for (uint32_t next = 1; next < L; ++next) {
      if (!((used >> next) & 1) && graph.Linked(at, next)) {
        self(self, next, placed + 1, used | (uint64_t{1} << next));
      }
    }
  };
  extend(extend, 0, 1, 1);
  return closed / 2;
}

PairTable TableOf(uint32_t L, PairPredicate predicate, PairParameters parameters) {
  PropertyParameters = parameters;
  PairTable graph;
  BuildPairTable(L, 0, predicate, &graph);
  return graph;
}

// A table of random pairs lacking: the predicate reads this.
std::vector<std::vector<bool>> lackingPairs;
int32_t RandomlyLacking(int32_t a, int32_t b, int32_t) {
  return lackingPairs[a][b] ? 0 : 1;
}

// Every minimum from 1 (the complete table) to L + 1 (no pair qualifies), at
// the shortest lengths: the engine's count against the plain search, and the
// complement's own count against the brute force (false below L = 3).
TEST(ComplementCount, EveryMinimumAtTheShortestLengths) {
  for (uint32_t L = 1; L <= 9; ++L) {
    for (int32_t minimum = 1; minimum <= static_cast<int32_t>(L) + 1; ++minimum) {
      SCOPED_TRACE("L " + std::to_string(L) + " minimum " + std::to_string(minimum));
      PropertyParameters = {minimum, 0};
      CycleCount chosen;
      ASSERT_TRUE(CountCyclesExactly(L, 1, PairDifMin, &chosen));
      EXPECT_EQ(chosen.approx, ReferenceEnumerateCycles(L, 3, 1, PairDifMin, nullptr));
      if (L < 3) continue;
      const PairTable graph = TableOf(L, PairDifMin, {minimum, 0});
      CycleCount count;
      ASSERT_TRUE(CountByComplement(graph, &count, 1));
      EXPECT_TRUE(WordOf(count) == BruteForceCycles(graph));
    }
  }
  PairTable tiny;
  tiny.size = 2;
  CycleCount count;
  EXPECT_FALSE(CountByComplement(tiny, &count));
}

// Where C has cycles through all values of its own (from minimum 3 on, at
// odd and even lengths), each adds (-1)^L to the sum over its forests.
TEST(ComplementCount, ComplementsWithCyclesOfTheirOwn) {
  for (int32_t minimum = 3; minimum <= 4; ++minimum) {
    for (uint32_t L = 5; L <= 13; ++L) {
      SCOPED_TRACE("L " + std::to_string(L) + " minimum " + std::to_string(minimum));
      const PairTable graph = TableOf(L, PairDifMin, {minimum, 0});
      CycleCount count;
      ASSERT_TRUE(CountByComplement(graph, &count, 1));
      EXPECT_TRUE(WordOf(count) ==
                  (L <= 11 ? BruteForceCycles(graph) : WordOf(CountByWalks(graph, 1))));
    }
  }
}

// Random complements of every shape a narrow order takes: pairs of short
// differences, and of the longest (which the order 0, L-1, 1, ... keeps
// narrow), some values lacking no partner at all.
TEST(ComplementCount, RandomComplementsAgreeWithBruteForce) {
  std::mt19937 random(31);
  for (int draw = 0; draw < 200; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(3, 10)(random);
    const uint32_t reach = std::uniform_int_distribution<uint32_t>(1, 4)(random);
    const double share = std::uniform_real_distribution<double>(0.2, 1.0)(random);
    const bool far_too = draw % 3 == 0;
    lackingPairs.assign(L, std::vector<bool>(L, false));
    for (uint32_t a = 0; a < L; ++a) {
      for (uint32_t b = a + 1; b < L; ++b) {
        const bool near = b - a <= reach || (far_too && b - a >= L - 1 - reach / 2);
        lackingPairs[a][b] = lackingPairs[b][a] =
            near && std::uniform_real_distribution<double>(0, 1)(random) < share;
      }
    }
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L));
    PairTable graph;
    BuildPairTable(L, 0, RandomlyLacking, &graph);
    CycleCount count;
    ASSERT_TRUE(CountByComplement(graph, &count, 1 + draw % 3));
    EXPECT_TRUE(WordOf(count) == BruteForceCycles(graph));
  }
}

// "Dif >= a minimum" (2 to 8) and "Dif in a range" with the widest maxima, at
// every length the walk sums take quickly and at offsets 0 to 3 (the tables
// read the difference alone, so the offset must not matter), on 1 and 7
// workers and as the engine chooses.
TEST(ComplementCount, DenseTablesAgreeWithTheWalkSums) {
  struct Setting {
    PairPredicate predicate;
    int32_t minimum;
    int32_t short_of_widest;  // the maximum is L - 1 less this (key a)
  };
  std::vector<Setting> settings;
  for (int32_t minimum = 2; minimum <= 8; ++minimum) settings.push_back({PairDifMin, minimum, 0});
  for (int32_t minimum = 1; minimum <= 3; ++minimum) {
    for (int32_t short_of = 1; short_of <= 3; ++short_of) {
      settings.push_back({PairDifMinMax, minimum, short_of});
    }
  }
  for (const Setting& setting : settings) {
    for (uint32_t L = 10; L <= 20; ++L) {
      const PairParameters parameters = {setting.minimum,
                                         static_cast<int32_t>(L) - 1 - setting.short_of_widest};
      SCOPED_TRACE("L " + std::to_string(L) + " parameters " + std::to_string(parameters.first) +
                   " " + std::to_string(parameters.second));
      const PairTable graph = TableOf(L, setting.predicate, parameters);
      const CountWord expected = WordOf(CountByWalks(graph));
      for (int32_t offset = 0; offset <= 3; ++offset) {
        PropertyParameters = parameters;
        CycleCount chosen;
        ASSERT_TRUE(CountCyclesExactly(L, offset, setting.predicate, &chosen));
        EXPECT_TRUE(WordOf(chosen) == expected);
        PairTable shifted;
        BuildPairTable(L, offset, setting.predicate, &shifted);
        for (uint32_t workers : {1u, 7u}) {
          CycleCount count;
          ASSERT_TRUE(CountByComplement(shifted, &count, workers));
          EXPECT_TRUE(WordOf(count) == expected);
        }
      }
    }
  }
}

// Longer lengths, one table each (the walk sums take seconds there).
TEST(ComplementCount, LongerDenseTablesAgreeWithTheWalkSums) {
  struct Table {
    uint32_t L;
    PairPredicate predicate;
    PairParameters parameters;
  };
  const Table tables[] = {
      {23, PairDifMin, {8, 0}}, {24, PairDifMinMax, {2, 21}}, {26, PairDifMin, {5, 0}}};
  for (const Table& table : tables) {
    SCOPED_TRACE("L " + std::to_string(table.L));
    const PairTable graph = TableOf(table.L, table.predicate, table.parameters);
    CycleCount count;
    ASSERT_TRUE(CountByComplement(graph, &count, 7));
    EXPECT_TRUE(WordOf(count) == WordOf(CountByWalks(graph)));
  }
}

BigCount Binomial(uint32_t n, uint32_t k) {
  if (k > n) return 0;
  BigCount value = 1;
  for (uint32_t i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

// For minimum 2, C is the path 0-1-...-(L-1): its linear forests of k links
// in p paths number C(k-1, p-1) * C(L-k, p), each in (L-1-k)! * 2^p / 2
// cycles of the complete table, and C has no cycle.
BigCount MinimumTwoByClosedForm(uint32_t L) {
  std::vector<BigCount> factorial(L, 1);
  for (uint32_t n = 1; n < L; ++n) factorial[n] = factorial[n - 1] * n;
  BigCount sum = factorial[L - 1];  // the empty forest, twice
  for (uint32_t k = 1; k < L; ++k) {
    BigCount forests = 0;  // weighed by 2^p
    for (uint32_t p = 1; p <= k && p <= L - k; ++p) {
      forests += (Binomial(k - 1, p - 1) * Binomial(L - k, p)) << p;
    }
    const BigCount term = forests * factorial[L - 1 - k];
    sum += k % 2 == 0 ? term : BigCount(-term);
  }
  return sum / 2;
}

TEST(ComplementCount, CountsPast128BitsMatchTheClosedFormOfAPath) {
  for (uint32_t L : {3u, 4u, 12u, 36u, 37u, 100u, 301u}) {
    SCOPED_TRACE("L " + std::to_string(L));
    const PairTable graph = TableOf(L, PairDifMin, {2, 0});
    CycleCount count;
    ASSERT_TRUE(CountByComplement(graph, &count, 7));
    EXPECT_FALSE(count.rounded);
    EXPECT_EQ(count.value, MinimumTwoByClosedForm(L));
    EXPECT_EQ(count.approx, BigCountToDouble(count.value));
    if (L >= 36) {
      EXPECT_GT(count.value, BigCountOf(~CountWord{0}));
    }
  }
}

// Counts of many primes spread over the workers: the same on any number.
TEST(ComplementCount, AnyNumberOfWorkersCountsTheSame) {
  for (int32_t minimum : {4, 6}) {
    const PairTable graph = TableOf(100, PairDifMin, {minimum, 0});
    CycleCount alone, shared;
    ASSERT_TRUE(CountByComplement(graph, &alone, 1));
    ASSERT_TRUE(CountByComplement(graph, &shared, 7));
    EXPECT_TRUE(alone == shared);
    EXPECT_GT(alone.value, BigCount(1) << 500);
  }
}

// The estimate is finite where the count applies and grows with the width of
// C; infinite, and the count refused, where C is too wide: past the slots of
// a record, or for a sparse table.
TEST(ComplementCount, WideComplementsAreLeftToTheOtherMethods) {
  double narrower = 0.0;
  for (int32_t minimum = 2; minimum <= 9; ++minimum) {
    const double estimate = EstimateComplementCost(TableOf(40, PairDifMin, {minimum, 0}));
    EXPECT_TRUE(std::isfinite(estimate));
    EXPECT_GT(estimate, narrower);
    narrower = estimate;
  }
  const PairTable too_wide[] = {TableOf(40, PairDifMin, {14, 0}), TableOf(30, PairSumPrime, {}),
                                TableOf(40, PairDifMinMax, {1, 20})};
  for (const PairTable& graph : too_wide) {
    EXPECT_EQ(EstimateComplementCost(graph), HUGE_VAL);
    CycleCount count;
    EXPECT_FALSE(CountByComplement(graph, &count));
  }
}

}  // namespace
