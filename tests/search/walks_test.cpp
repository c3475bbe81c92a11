// The walk sums: the other counting methods and the plain search on every
// property, known counts, slices in any number, the thread counts, the
// 128-bit entries, exact counts past 2^64, and the progress reports.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "search/count_progress.h"
#include "search/pair_table.h"
#include "search/cycle_search.h"
#include "search/walk_sums.h"
#include "search/frontier_count.h"
#include "search/properties.h"
#include "support/workers.h"
#include "tests/search/count_words.h"
#include "tests/search/property_keys.h"
#include "tests/search/reference_enumerator.h"
#include "tests/search/subset_count.h"

namespace {

// Sets CountByWalks against a subset count, a frontier count, a one-by-one search, a reference
// enumerator, known values and a factorial formula. Tables come from Table, which stores the
// setting's parameters in the global PropertyParameters before building; the reference enumerator
// takes the bare predicate, so it relies on that global still holding the same setting.
// CountByWalks gives each cycle once, while the slices of WalkSumSlice add up to twice that.
// Progress arrives through a global hook that writes to atomics.
PairTable Table(uint32_t L, int32_t offset, const KeySetting& setting) {
  PropertyParameters = setting.parameters;
  PairTable graph;
  BuildPairTable(L, offset, setting.predicate, &graph);
  return graph;
}

std::string Name(const KeySetting& setting, int32_t offset, uint32_t L) {
  return std::string("key ") + setting.key + " (" + std::to_string(setting.parameters.first) +
         ", " + std::to_string(setting.parameters.second) + ") offset " + std::to_string(offset) +
         " L " + std::to_string(L);
}

// Entry 1 of a cycle is at most the second-largest partner of 0.
uint32_t SecondValueBound(const PairTable& graph) {
  // The two neighbours of 0 in a cycle differ, so the smaller one can be no more than the
  // second-largest partner. With partners 1, 4 and 7, the downward scan meets 7 first and returns
  // 4.
  uint32_t partners = 0;
  for (uint32_t v = graph.size - 1; v >= 1; --v) {
    if (graph.Linked(0, v) && ++partners == 2) return v;
  }
  // With fewer than two partners 0 cannot lie on a cycle, and the bound 0 leaves the search no
  // second value.
  return 0;
}

// Drops the high half, so it is used only where the length keeps the count below 2^64.
uint64_t Low64(CountWord n) {
  return static_cast<uint64_t>(n);
}

void NoCycle(uint32_t, const uint32_t*, double, uint32_t, int32_t) {}

TEST(Walks, AgreeWithEveryOtherMethodOnEveryProperty) {
  size_t with_reference = 0;
  for (const KeySetting& setting : kKeySettings) {
    for (int32_t offset = 0; offset <= 5; ++offset) {
      for (uint32_t L = 3; L <= 13; ++L) {
        SCOPED_TRACE(Name(setting, offset, L));
        const PairTable graph = Table(L, offset, setting);
        ASSERT_TRUE(WalkSumsFit(graph));
        const CycleCount by_walks = CountByWalks(graph, 1);
        ASSERT_TRUE(FitsWord(by_walks));
        // Lengths up to 13 give at most 12!/2 = 239500800 cycles, far below 2^53, so this and the
        // comparisons with doubles below are exact.
        const double walks = static_cast<double>(Low64(WordOf(by_walks)));
        EXPECT_EQ(by_walks.approx, walks);
        if (walks < 2e5) {  // the search meets the cycles one by one
          EXPECT_EQ(static_cast<double>(CountCyclesBySearch(graph, SecondValueBound(graph))),
                    walks);
        }
        EXPECT_EQ(CountBySubsets(graph).approx, walks);
        // The frontier in its chosen order, where its states stay few.
        uint32_t width = 0;
        const std::vector<uint32_t> order = ChooseFrontierOrder(graph, &width);
        CycleCount by_frontier;
        PairTable reordered;
        if (!order.empty()) ReorderPairTable(graph, order, &reordered);
        // An empty order is taken as a table without any cycle, which the walk count has to
        // confirm. Otherwise a frontier that passes its limit returns false, and the comparison is
        // left out.
        if (order.empty()) {
          EXPECT_EQ(walks, 0.0);
        } else if (CountByFrontier(reordered, FrontierLimits{size_t{1} << 22}, &by_frontier)) {
          EXPECT_EQ(by_frontier.approx, walks);
        }
        // The reference stops at its limit of 200000, and a total cut off there says nothing about
        // the count, so it is compared only when the run was complete.
        bool complete = false;
        const double by_reference = ReferenceEnumerateCyclesWithin(L, 3, offset, setting.predicate,
                                                                   NoCycle, 200000, &complete);
        if (complete) {
          EXPECT_EQ(by_reference, walks);
          ++with_reference;
        }
        // Short counts take no threads; their slices on threads add up the same.
        for (const uint32_t workers : {2u, 7u}) {
          EXPECT_EQ(WordOf(CountByWalks(graph, workers)), WordOf(by_walks))
              << workers << " workers";
        }
        // The 13 partial sums are combined by unsigned addition, so the order in which the workers
        // finish does not matter.
        const CountWord slices = RunAndCombine(
            13, 7, [&](uint64_t slice) { return WalkSumSlice(graph, slice, 13); }, CountWord{0},
            [](CountWord a, CountWord b) { return a + b; });
        EXPECT_EQ(slices, 2 * WordOf(by_walks));
      }
    }
  }
  // Keeps the reference comparison from being skipped unnoticed: of the 11 lengths for each
  // setting and offset, more than 7 on average must have run to the end.
  EXPECT_GT(with_reference, std::size(kKeySettings) * 6 * 7);
}

// Long enough that the count runs on several threads.
TEST(Walks, ThreadCountsGiveTheSameCount) {
  const struct {
    size_t setting;
    int32_t offset;
    uint32_t L;
  } cases[] = {{12, 1, 18}, {13, 0, 19}, {2, 1, 17}, {15, 3, 18}, {18, 2, 17}};
  for (const auto& c : cases) {
    const KeySetting& setting = kKeySettings[c.setting];
    SCOPED_TRACE(Name(setting, c.offset, c.L));
    const PairTable graph = Table(c.L, c.offset, setting);
    const CountWord one = WordOf(CountByWalks(graph, 1));
    // The longest case, 19, has at most 18!/2 cycles, about 3.2e15 and below 2^53, so the double
    // still holds the count exactly.
    EXPECT_EQ(static_cast<double>(Low64(one)), CountBySubsets(graph).approx);
    for (const uint32_t workers : {2u, 7u}) {
      EXPECT_EQ(WordOf(CountByWalks(graph, workers)), one) << workers << " workers";
    }
  }
}

TEST(Walks, PrimeSumRings) {
  const uint64_t known[] = {1, 1, 1, 2, 48, 512, 1440, 40512, 385072, 3154650};  // L 2, 4, ..., 20
  // Starts at 1 because length 2 is too short for the walk sums. Index 9 stands for length 2 + 2 *
  // 9 = 20, with 3154650 rings.
  for (uint32_t i = 1; i < std::size(known); ++i) {
    const uint32_t L = 2 + 2 * i;
    SCOPED_TRACE("L " + std::to_string(L));
    const CycleCount count = CountByWalks(Table(L, 1, kKeySettings[12]), 7);
    EXPECT_TRUE(FitsWord(count));
    EXPECT_EQ(WordOf(count), known[i]);
  }
}

// The total wraps modulo 2^128, so only the full set of slices has a meaning; a single partial sum
// need not look like a count.
CountWord SliceTotal(const PairTable& graph, uint64_t slices, bool wide = false) {
  CountWord total = 0;
  for (uint64_t slice = 0; slice < slices; ++slice)
    total += WalkSumSlice(graph, slice, slices, wide);
  return total;
}

TEST(Walks, SlicesAddUpToTwiceTheCount) {
  // Setting 12 at offset 1 joins numbers from 1 up whose sum is prime. Those sums are at least 3
  // and so odd, which makes neighbours alternate between odd and even; a ring of 17 is impossible
  // and its slices must add up to 0. The last case has 4!/2 = 12 cycles, so even 1000 slices must
  // total 24.
  const struct {
    size_t setting;
    int32_t offset;
    uint32_t L;
  } cases[] = {{12, 1, 16}, {12, 1, 17}, {1, 0, 15}, {7, 1, 13},
               {9, 0, 14},  {20, 2, 12}, {0, 0, 5}};
  for (const auto& c : cases) {
    const KeySetting& setting = kKeySettings[c.setting];
    SCOPED_TRACE(Name(setting, c.offset, c.L));
    const PairTable graph = Table(c.L, c.offset, setting);
    const CountWord twice = 2 * WordOf(CountByWalks(graph, 1));
    for (const uint64_t slices : {1u, 2u, 7u, 1000u}) {
      EXPECT_EQ(SliceTotal(graph, slices), twice) << slices << " slices";
    }
  }
}

// 128-bit walk entries, which only tables with very many walks need, give
// the same sums as 64-bit ones.
TEST(Walks, WideEntriesGiveTheSameSums) {
  for (const size_t s : {0u, 2u, 12u, 13u}) {
    for (const uint32_t L : {9u, 14u, 15u}) {
      SCOPED_TRACE(Name(kKeySettings[s], 1, L));
      const PairTable graph = Table(L, 1, kKeySettings[s]);
      EXPECT_EQ(SliceTotal(graph, 3, true), 2 * WordOf(CountByWalks(graph, 1)));
    }
  }
}

// Exact up to 34!, the last factorial below 2^128; 35! would wrap.
CountWord Factorial(uint32_t n) {
  CountWord f = 1;
  for (uint32_t i = 2; i <= n; ++i) f *= i;
  return f;
}

// Every pair qualifies: (L-1)!/2 cycles, past 2^64 from L = 22 on.
TEST(Walks, ExactPastTwoToThe64) {
  const PairTable graph = Table(22, 0, kKeySettings[0]);
  const CycleCount count = CountByWalks(graph, 7);
  ASSERT_TRUE(FitsWord(count));
  // 21!/2 is about 2.55e19 against 1.84e19 for 2^64, so the high half is 1 and a result cut to 64
  // bits would fail here.
  EXPECT_GT(WordOf(count) >> 64, 0u);
  EXPECT_EQ(WordOf(count), Factorial(21) / 2);
  // The count is past 2^53, so approx is a rounded value and is compared within a few units in the
  // last place.
  EXPECT_DOUBLE_EQ(count.approx, static_cast<double>(Factorial(21) / 2));
}

TEST(Walks, FitOnlyWhereTheCountStaysBelow2To127) {
  EXPECT_FALSE(WalkSumsFit(Table(2, 0, kKeySettings[0])));
  EXPECT_TRUE(WalkSumsFit(Table(35, 0, kKeySettings[0])));   // 34! < 2^128
  EXPECT_FALSE(WalkSumsFit(Table(36, 0, kKeySettings[0])));  // 35! > 2^128
  EXPECT_TRUE(std::isinf(EstimateWalkCost(Table(36, 0, kKeySettings[0]))));
  // A table the sums cannot take still returns a result, marked by a missing word and a NaN
  // approx, so callers test FitsWord before WordOf.
  const CycleCount none = CountByWalks(Table(36, 0, kKeySettings[0]), 1);
  EXPECT_FALSE(FitsWord(none));
  EXPECT_TRUE(std::isnan(none.approx));
  // The slice sum of a refused table is 0, the same as for a table without cycles; only
  // WalkSumsFit tells the two apart.
  EXPECT_EQ(WalkSumSlice(Table(70, 0, kKeySettings[9]), 0, 1), 0u);
  // Eight partners at most: the count stays below (8!)^(L/8) up to the
  // longest table the sums take.
  EXPECT_TRUE(WalkSumsFit(Table(60, 0, kKeySettings[10])));
  // 8! is about 2^15.3, so the bound is near 2^115 at length 60 and 2^124 at 65. Both are below
  // 2^127, so 65 is refused for its length and not for its count.
  EXPECT_FALSE(WalkSumsFit(Table(65, 0, kKeySettings[10])));
  EXPECT_GT(EstimateWalkCost(Table(30, 1, kKeySettings[12])),
            3.0 * EstimateWalkCost(Table(28, 1, kKeySettings[12])));
}

std::atomic<uint64_t> reports{0}, largest_done{0}, last_total{0};

void RecordProgress(uint64_t done, uint64_t total) {
  reports.fetch_add(1);
  last_total.store(total);
  // Reports can come from several threads out of order, so the maximum is kept by compare and
  // exchange. A failed exchange reloads seen: with done 8 and seen 5, if another thread has stored
  // 9, seen becomes 9 and the loop ends without lowering it.
  uint64_t seen = largest_done.load();
  while (done > seen && !largest_done.compare_exchange_weak(seen, done)) {
  }
}

TEST(Walks, ReportProgressUpToTheWhole) {
  countProgressHook.store(RecordProgress);
  const PairTable graph = Table(20, 1, kKeySettings[12]);
  EXPECT_EQ(WordOf(CountByWalks(graph, 7)), 3154650u);
  // The hook is global, so it is cleared before the checks; otherwise later counts in this process
  // would go on changing the totals.
  countProgressHook.store(nullptr);
  EXPECT_GT(reports.load(), 10u);
  EXPECT_EQ(largest_done.load(), last_total.load());
}

}  // namespace
