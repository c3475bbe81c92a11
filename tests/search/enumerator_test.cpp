// The cycle enumerator against known results: counts, order and ordinals of
// the cycles, and the predicate calls of the short lengths and the bound scan.
#include "search/enumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "search/properties.h"
#include "tests/search/count_words.h"
#include "tests/search/recording_printer.h"
#include "tests/search/reference_enumerator.h"

namespace {

using Enumerator = double (*)(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                              CyclePrinter printer);

// Ties a label to a function with the signature both enumerators share. The label ends up in the
// generated test name, where googletest accepts letters, digits and underscores and wants each
// name unique.
struct Implementation {
  const char* name;
  Enumerator enumerate;
};

// Both rows go through the same TEST_P expectations, so an expected value in the tables below has
// to hold for the plain search as well as for the engine.
const Implementation kImplementations[] = {
    {"engine", EnumerateCyclesTo},
    {"reference", ReferenceEnumerateCycles},
};

// Each TEST_P body runs once per row of kImplementations. RecordCycle appends to the list behind
// PrintedCycles(), which outlives a single test, so SetUp empties it; a body that makes several
// runs clears it again wherever it needs a fresh list.
class EnumeratorTest : public testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override { PrintedCycles().clear(); }

  // RecordCycle is passed in every mode, mode 3 included, so an empty PrintedCycles() after a
  // counting run shows that the enumerator handed over no cycle.
  double Run(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate) {
    return GetParam().enumerate(L, mode, offset, predicate, RecordCycle);
  }
};

// Every call of the counting predicate, as "a b offset".
std::vector<std::string> calls;
// A global because a PairPredicate is a plain function pointer and can carry no state of its own.
// CountingOnePartner reads it, so it must be set before the run.
int32_t accepted_partner_of_zero = -1;  // the one v with (0, v) accepted; -1 for none

// Logs the call before it answers. The log is never emptied here, so a test clears calls before
// the run it wants to inspect.
int32_t CountingAny(int32_t a, int32_t b, int32_t offset) {
  calls.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(offset));
  return 1;
}

// Goes through CountingAny for the log entry and drops its answer, so accepted and rejected pairs
// are logged in the same form.
int32_t CountingNone(int32_t a, int32_t b, int32_t offset) {
  CountingAny(a, b, offset);
  return 0;
}

// 0 pairs with one value only; every other pair is accepted.
int32_t CountingOnePartner(int32_t a, int32_t b, int32_t offset) {
  // The pair is logged whether or not it is accepted. With the partner set to 5, (0, 5) and (3, 4)
  // are accepted and (0, 8) is not; with -1 no b can match, because values start at 0.
  CountingAny(a, b, offset);
  return a != 0 || b == accepted_partner_of_zero;
}

// One property with its parameters and offset. The length of counts sets how many lengths are
// tried, so a row is extended by appending the count for the next L.
struct CountCase {
  const char* property;
  PairPredicate predicate;
  PairParameters parameters;
  int32_t offset;
  std::vector<double> counts;  // for L = 1, 2, ...
};

// From L = 3 the "void" rows are (L-1)!/2, for example 4!/2 = 12 at L = 5. Rows that depend on the
// difference alone, such as "dif min" at offsets 0 and 4, repeat their counts, since an offset
// shifts both values equally. For "sum prime" at offset 0 the single cycle of L = 5 is 0 2 1 4 3,
// with neighbour sums 2, 3, 5, 7 and 3.
const CountCase kCountCases[] = {
    {"void", PairAny, {0, 0}, 0, {1, 1, 1, 3, 12, 60, 360, 2520, 20160}},
    {"void", PairAny, {0, 0}, 5, {1, 1, 1, 3, 12, 60, 360}},
    {"gray", PairExtendedGray, {0, 0}, 0, {0, 1, 0, 1, 0, 1, 0, 6}},
    {"gray", PairExtendedGray, {0, 0}, 1, {0, 0, 0, 0, 0, 1, 0}},
    {"coprimes", PairCoprimes, {0, 0}, 0, {0, 1, 0, 0, 0, 0, 0}},
    {"coprimes", PairCoprimes, {0, 0}, 1, {1, 1, 1, 1, 6, 2, 36}},
    {"base power", PairDifBasePower, {2, 0}, 0, {0, 1, 1, 1, 4, 8, 14}},
    {"base power", PairDifBasePower, {2, 0}, 3, {0, 1, 1, 1, 4, 8, 14}},
    {"base power", PairDifBasePower, {2, 1}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"perfect power", PairDifPerfectPower, {0, 0}, 2, {0, 0, 0, 0, 0, 0, 0}},
    {"dif min", PairDifMin, {2, 0}, 0, {0, 0, 0, 0, 1, 5, 33}},
    {"dif min", PairDifMin, {2, 0}, 4, {0, 0, 0, 0, 1, 5, 33}},
    {"dif max", PairDifMax, {2, 0}, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"dif prime", PairDifPrime, {0, 0}, 0, {0, 0, 0, 0, 1, 2, 4}},
    {"dif prime", PairDifPrime, {0, 0}, 1, {0, 0, 0, 0, 1, 2, 4}},
    {"sum prime", PairSumPrime, {0, 0}, 0, {0, 0, 0, 0, 1, 1, 2}},
    {"sum prime", PairSumPrime, {0, 0}, 1, {1, 1, 0, 1, 0, 1, 0}},
    {"sum and dif prime", PairSumDifPrimes, {0, 0}, 0, {0, 0, 0, 0, 0, 0, 0}},
    {"sum and dif prime", PairSumDifPrimes, {0, 0}, 1, {0, 0, 0, 0, 0, 0, 0}},
    {"dif min max", PairDifMinMax, {2, 3}, 0, {0, 0, 0, 0, 1, 0, 0}},
    {"dif min max", PairDifMinMax, {2, 3}, 2, {0, 0, 0, 0, 1, 0, 0}},
    {"divides sum", PairDifDividesSum, {0, 0}, 0, {0, 1, 1, 3, 6, 10, 48}},
    {"divides sum", PairDifDividesSum, {0, 0}, 1, {0, 1, 1, 1, 1, 4, 3}},
    {"proper divisor", PairDifProperDivisor, {0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"proper divisor", PairDifProperDivisor, {0, 0}, 1, {0, 1, 1, 1, 1, 4, 3}},
    {"proper divisor above 1", PairDifProperDivisorAbove1, {0, 0}, 0, {0, 0, 0, 0, 0, 0, 0}},
    {"proper divisor above 1", PairDifProperDivisorAbove1, {0, 0}, 1, {0, 0, 0, 0, 0, 0, 0}},
    {"dif sum coprime", PairDifSumCoprime, {0, 0}, 0, {0, 1, 0, 0, 0, 0, 0}},
    {"dif sum coprime", PairDifSumCoprime, {0, 0}, 1, {0, 1, 0, 1, 0, 2, 0}},
    {"dif sum not coprime", PairDifSumNotCoprime, {0, 0}, 0, {1, 0, 0, 0, 0, 0, 2}},
    {"dif sum not coprime", PairDifSumNotCoprime, {0, 0}, 1, {1, 0, 0, 0, 0, 0, 0}},
};

// Runs each length in all three modes against one expected number: mode 3 counts without printing,
// mode 2 prints as many cycles as it counts, and mode 1 stops at the first cycle, so its result is
// 1 or 0.
TEST_P(EnumeratorTest, CountsOfEveryModeMatchTheKnownTable) {
  for (const CountCase& c : kCountCases) {
    // The predicates take their parameters from this global and not from an argument, so it has to
    // be set before any run of the row.
    PropertyParameters = c.parameters;
    for (uint32_t L = 1; L <= c.counts.size(); ++L) {
      // counts starts at L = 1, hence the index L - 1.
      const double expected = c.counts[L - 1];
      SCOPED_TRACE(std::string(c.property) + " offset " + std::to_string(c.offset) + " L " +
                   std::to_string(L));
      PrintedCycles().clear();
      EXPECT_EQ(Run(L, 3, c.offset, c.predicate), expected);
      // This also establishes that the list is still empty for the mode 2 run below, which
      // therefore needs no clear of its own.
      EXPECT_TRUE(PrintedCycles().empty());
      EXPECT_EQ(Run(L, 2, c.offset, c.predicate), expected);
      EXPECT_EQ(PrintedCycles().size(), expected);
      // Without this clear the cycles of mode 2 would be added to the one that mode 1 prints.
      PrintedCycles().clear();
      EXPECT_EQ(Run(L, 1, c.offset, c.predicate), expected > 0 ? 1.0 : 0.0);
      EXPECT_EQ(PrintedCycles().size(), expected > 0 ? 1u : 0u);
    }
  }
}

// The size of cycles doubles as the expected return value of mode 2, and its first entry is what
// mode 1 must print.
struct OrderCase {
  const char* property;
  PairPredicate predicate;
  PairParameters parameters;
  int32_t offset;
  uint32_t L;
  std::vector<std::vector<uint32_t>> cycles;  // unshifted, in the order found
};

// A cycle appears once, written from 0 in the direction whose second value is smaller than its
// last. So {0, 1, 3, 2} is listed, while its reverse {0, 2, 3, 1} is not.
const OrderCase kOrderCases[] = {
    {"void", PairAny, {0, 0}, 0, 3, {{0, 1, 2}}},
    {"void", PairAny, {0, 0}, 0, 4, {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}}},
    {"void",
     PairAny,
     {0, 0},
     3,
     5,
     {{0, 1, 2, 3, 4},
      {0, 1, 2, 4, 3},
      {0, 1, 3, 2, 4},
      {0, 1, 3, 4, 2},
      {0, 1, 4, 2, 3},
      {0, 1, 4, 3, 2},
      {0, 2, 1, 3, 4},
      {0, 2, 1, 4, 3},
      {0, 2, 3, 1, 4},
      {0, 2, 4, 1, 3},
      {0, 3, 1, 2, 4},
      {0, 3, 2, 1, 4}}},
    {"gray", PairExtendedGray, {0, 0}, 0, 4, {{0, 1, 3, 2}}},
    {"gray", PairExtendedGray, {0, 0}, 0, 6, {{0, 2, 3, 1, 5, 4}}},
    {"dif max", PairDifMax, {2, 0}, 0, 6, {{0, 1, 3, 5, 4, 2}}},
    {"dif max", PairDifMax, {2, 0}, 9, 6, {{0, 1, 3, 5, 4, 2}}},
    {"sum prime", PairSumPrime, {0, 0}, 0, 5, {{0, 2, 1, 4, 3}}},
    {"dif prime", PairDifPrime, {0, 0}, 0, 5, {{0, 2, 4, 1, 3}}},
};

// Compares whole records: the values in order, the ordinal, the mode and the offset. Mode 1 must
// then give the same first cycle, recorded with mode 1.
TEST_P(EnumeratorTest, ListsCyclesInLexicographicOrderWithOrdinals) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(std::string(c.property) + " L " + std::to_string(c.L));
    PropertyParameters = c.parameters;
    PrintedCycles().clear();
    EXPECT_EQ(Run(c.L, 2, c.offset, c.predicate), c.cycles.size());
    std::vector<PrintedCycle> expected;
    for (const std::vector<uint32_t>& cycle : c.cycles) {
      // The argument is built before the vector grows, so size() + 1.0 gives the ordinals 1.0, 2.0
      // and so on.
      expected.push_back({cycle, expected.size() + 1.0, 2, c.offset});
    }
    EXPECT_EQ(PrintedCycles(), expected);

    PrintedCycles().clear();
    EXPECT_EQ(Run(c.L, 1, c.offset, c.predicate), 1.0);
    ASSERT_EQ(PrintedCycles().size(), 1u);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(PrintedCycles()[0], (PrintedCycle{c.cycles[0], 1.0, 1, c.offset}));
  }
}

// Checks just the two ends of a list and its length, for lists too long to write out.
TEST_P(EnumeratorTest, FirstAndLastOfLongerLists) {
  struct Case {
    PairPredicate predicate;
    int32_t offset;
    uint32_t L;
    size_t count;
    std::vector<uint32_t> first, last;
  };
  // The coprime row stands for the values 1 to 5: its last cycle {0, 3, 2, 1, 4} is 1 4 3 2 5 once
  // shifted, and no two neighbours share a factor. Only the pair 2-4 is barred, which removes 6 of
  // the 12 cycles of five values.
  const Case cases[] = {
      {PairExtendedGray, 0, 8, 6, {0, 1, 3, 2, 6, 7, 5, 4}, {0, 2, 6, 7, 3, 1, 5, 4}},
      {PairCoprimes, 1, 5, 6, {0, 1, 2, 3, 4}, {0, 3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    PrintedCycles().clear();
    EXPECT_EQ(Run(c.L, 2, c.offset, c.predicate), c.count);
    ASSERT_EQ(PrintedCycles().size(), c.count);
    EXPECT_EQ(PrintedCycles().front().values, c.first);
    EXPECT_EQ(PrintedCycles().back().values, c.last);
    // The ordinal of the last cycle has to equal the total.
    EXPECT_EQ(PrintedCycles().back().count, c.count);
  }
}

// Length 0 gives 0 without a call, length 1 asks about the pair (0, 0), and length 2 asks about
// (0, 1) once, although a ring of two would meet that pair twice.
TEST_P(EnumeratorTest, ShortLengthsCallThePredicateOnce) {
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    calls.clear();
    PrintedCycles().clear();
    EXPECT_EQ(Run(0, mode, 7, CountingAny), 0.0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(PrintedCycles().empty());

    EXPECT_EQ(Run(1, mode, 7, CountingAny), 1.0);
    EXPECT_EQ(calls, std::vector<std::string>{"0 0 7"});
    calls.clear();
    EXPECT_EQ(Run(2, mode, 7, CountingAny), 1.0);
    EXPECT_EQ(calls, std::vector<std::string>{"0 1 7"});
    calls.clear();
    EXPECT_EQ(Run(2, mode, 7, CountingNone), 0.0);
    EXPECT_EQ(calls, std::vector<std::string>{"0 1 7"});
    calls.clear();
    EXPECT_EQ(Run(1, mode, 7, CountingNone), 0.0);
    EXPECT_EQ(calls, std::vector<std::string>{"0 0 7"});

    std::vector<PrintedCycle> expected;
    // The list was not cleared between the runs above, so it holds the cycles of the two accepted
    // ones, lengths 1 and 2, in that order. In mode 3 expected stays empty.
    if (mode < 3) expected = {{{0}, 1.0, mode, 7}, {{0, 1}, 1.0, mode, 7}};
    EXPECT_EQ(PrintedCycles(), expected);
  }
}

TEST_P(EnumeratorTest, NoCallAfterTheBoundScanWhenZeroLacksTwoPartners) {
  const uint32_t L = 9;
  std::vector<std::string> scan;
  // For L = 9 this is "0 8 3" down to "0 1 3", eight calls from the largest value to the smallest.
  for (uint32_t v = L - 1; v >= 1; --v) scan.push_back("0 " + std::to_string(v) + " 3");
  // No partner at all, then a single one at the end, in the middle and at the start of the scan.
  // Even when 8 is accepted on the first call, the scan must go on to 1 looking for a second
  // partner.
  for (int32_t partner : {-1, 1, 5, 8}) {
    SCOPED_TRACE(partner);
    accepted_partner_of_zero = partner;
    for (uint32_t mode = 1; mode <= 3; ++mode) {
      calls.clear();
      PrintedCycles().clear();
      EXPECT_EQ(Run(L, mode, 3, CountingOnePartner), 0.0);
      EXPECT_EQ(calls, scan);
      EXPECT_TRUE(PrintedCycles().empty());
    }
  }
}

// The counterpart of the test before: here the second partner is found at once. Only the first two
// calls are compared, since later ones belong to the search, which may differ between
// implementations.
TEST_P(EnumeratorTest, BoundScanStopsAtTheSecondPartner) {
  // 0 pairs with everything: the scan tests L-1 and L-2, then the search runs.
  calls.clear();
  EXPECT_EQ(Run(5, 3, 0, CountingAny), 12.0);
  // An ASSERT, because the next lines index calls[0] and calls[1].
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "0 4 0");
  EXPECT_EQ(calls[1], "0 3 0");
}

INSTANTIATE_TEST_SUITE_P(Implementations, EnumeratorTest, testing::ValuesIn(kImplementations),
                         [](const testing::TestParamInfo<Implementation>& param_info) {
                           // Names the instances by label instead of by index, so a failure says
                           // which enumerator it concerns.
                           return std::string(param_info.param.name);
                         });

TEST(EnumerateCycles, LongLengthsAreSearchedAndTooLongOnesFailWithoutCalls) {
  calls.clear();
  EXPECT_EQ(EnumerateCyclesTo(kMaxCycleLength + 1, 3, 0, CountingAny, RecordCycle), 0.0);
  EXPECT_TRUE(calls.empty());

  // The one cycle of "Dif <= 2": the odd values up, then the even ones down.
  PropertyParameters = {2, 0};
  // One even and one odd length, since the turn at the top of the ring differs: 600 climbs to 599
  // and comes back from 598, while 901 climbs to 899 and comes back from 900.
  for (uint32_t L : {600u, 901u}) {
    std::vector<uint32_t> expected{0};
    for (uint32_t v = 1; v < L; v += 2) expected.push_back(v);
    // (L - 1) / 2 * 2 is the largest even value below L. Stopping at 2 leaves out 0, which already
    // opens the cycle, and keeps the unsigned v from wrapping.
    for (uint32_t v = (L - 1) / 2 * 2; v >= 2; v -= 2) expected.push_back(v);
    PrintedCycles().clear();
    EXPECT_EQ(EnumerateCyclesTo(L, 1, 4, PairDifMax, RecordCycle), 1.0);
    ASSERT_EQ(PrintedCycles().size(), 1u);
    EXPECT_EQ(PrintedCycles()[0], (PrintedCycle{expected, 1.0, 1, 4}));
    EXPECT_EQ(EnumerateCyclesTo(L, 3, 4, PairDifMax, RecordCycle), 1.0);
  }
}

TEST(EnumerateCycles, CountsBeyondTheReachOfTheReference) {
  struct Case {
    PairPredicate predicate;
    PairParameters parameters;
    int32_t offset;
    uint32_t L;
    double count;
  };
  // All these counts lie below 2^53, so a double holds them exactly and plain equality is a fair
  // test.
  const Case cases[] = {
      {PairAny, {0, 0}, 0, 14, 3113510400.0},       // 13! / 2
      {PairAny, {0, 0}, 3, 18, 177843714048000.0},  // 17! / 2
      {PairExtendedGray, {0, 0}, 0, 16, 1344.0},    // the 4-cube
      {PairSumPrime, {0, 0}, 1, 16, 40512.0},       // prime rings of 1..16
  };
  for (const Case& c : cases) {
    PropertyParameters = c.parameters;
    EXPECT_EQ(EnumerateCyclesTo(c.L, 3, c.offset, c.predicate, RecordCycle), c.count) << c.L;
  }
}

// Without the global tests these searches would run for hours.
TEST(EnumerateCycles, NoCycleWhenTheTableRulesItOut) {
  struct Case {
    PairPredicate predicate;
    PairParameters parameters;
    int32_t offset;
    uint32_t L;
  };
  // In the coprime rows even values may not touch, and a ring of L values has room for at most L /
  // 2 of them, rounded down. L = 25 covers 2 to 26 with 13 even values against room for 12; L =
  // 101 has 51 against 50.
  const Case cases[] = {
      {PairSumPrime, {0, 0}, 1, 41},      // odd and even values alternate: 21 against 20
      {PairDifBasePower, {3, 1}, 0, 40},  // differences 3, 9, 27: three separate classes
      {PairCoprimes, {0, 0}, 2, 19},      // 2..20: ten even values, never neighbours
      {PairCoprimes, {0, 0}, 2, 25},     {PairCoprimes, {0, 0}, 2, 101},
  };
  for (const Case& c : cases) {
    PropertyParameters = c.parameters;
    for (uint32_t mode = 1; mode <= 3; ++mode) {
      PrintedCycles().clear();
      EXPECT_EQ(EnumerateCyclesTo(c.L, mode, c.offset, c.predicate, RecordCycle), 0.0);
      EXPECT_TRUE(PrintedCycles().empty());
    }
  }
}

// The even values are exactly half: the bound must let the cycles through.
TEST(EnumerateCycles, CoprimesWithHalfTheValuesEven) {
  PrintedCycles().clear();
  // The values are 2 to 21, ten of them even, which just fills the ten places a ring of 20 offers.
  EXPECT_EQ(EnumerateCyclesTo(20, 1, 2, PairCoprimes, RecordCycle), 1.0);
  ASSERT_EQ(PrintedCycles().size(), 1u);
  EXPECT_EQ(EnumerateCyclesTo(12, 3, 2, PairCoprimes, RecordCycle),
            ReferenceEnumerateCycles(12, 3, 2, PairCoprimes, RecordCycle));
  // Agreement with the reference alone would also hold if both returned 0.
  EXPECT_GT(EnumerateCyclesTo(12, 3, 2, PairCoprimes, RecordCycle), 0.0);
}

// First cycles the plain search takes minutes or hours to reach: each is a
// cycle, and mode 2 starts with the same one.
TEST(EnumerateCycles, FirstCyclesOfHardInputsAreCyclesAndFirstInTheList) {
  struct Case {
    PairPredicate predicate;
    uint32_t L;
  };
  // Gray at 300 and 700 leaves a block of values joined to the rest by few
  // links, with sides that cannot balance: only the tests of the whole state
  // see it in time.
  const Case cases[] = {{PairExtendedGray, 36},
                        {PairExtendedGray, 70},
                        {PairExtendedGray, 300},
                        {PairExtendedGray, 700},
                        {PairSumDifPrimes, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.L);
    PrintedCycles().clear();
    ASSERT_EQ(EnumerateCyclesTo(c.L, 1, 0, c.predicate, RecordCycle), 1.0);
    ASSERT_EQ(PrintedCycles().size(), 1u);
    const std::vector<uint32_t> cycle = PrintedCycles()[0].values;
    std::vector<bool> seen(c.L, false);
    // L entries, each below L and none repeated, are every value exactly once. The range is
    // asserted first because the entry then indexes seen.
    for (uint32_t i = 0; i < c.L; ++i) {
      ASSERT_LT(cycle[i], c.L);
      EXPECT_FALSE(seen[cycle[i]]);
      seen[cycle[i]] = true;
      // The smaller value goes first, the order in which the scan tests above see pairs passed.
      // The index modulo L brings in the closing pair, from the last value back to 0.
      EXPECT_TRUE(c.predicate(static_cast<int32_t>(std::min(cycle[i], cycle[(i + 1) % c.L])),
                              static_cast<int32_t>(std::max(cycle[i], cycle[(i + 1) % c.L])), 0));
    }
    EXPECT_EQ(cycle[0], 0u);
    // Fixes the direction: of a cycle and its reverse, the one with the smaller second value is
    // reported.
    EXPECT_LT(cycle[1], cycle[c.L - 1]);
  }
}

// No printer is passed here, yet the cycles must arrive in the same recorded list. Their values
// stay unshifted, and the offset 2 travels in its own field.
TEST(EnumerateCycles, HandsCyclesToPrintCycleLine) {
  PrintedCycles().clear();
  EXPECT_EQ(EnumerateCycles(4, 2, 2, PairAny), 3.0);
  const std::vector<PrintedCycle> expected = {
      {{0, 1, 2, 3}, 1.0, 2, 2}, {{0, 1, 3, 2}, 2.0, 2, 2}, {{0, 2, 1, 3}, 3.0, 2, 2}};
  EXPECT_EQ(PrintedCycles(), expected);
}

}  // namespace

namespace {

// C++ has no integer literals of 128 bits, so large expected counts are written as text. The
// number must fit the word; the largest one used, 34!/2, is about 1.5e38, below 2^128 at about
// 3.4e38.
CountWord Decimal(const char* digits) {
  CountWord n = 0;
  for (const char* c = digits; *c != 0; ++c) n = n * 10 + static_cast<unsigned>(*c - '0');
  return n;
}

// Goes through WordOf, so a count that is rounded or too large would show as the digits of the
// all-ones word; the test checks FitsWord first.
std::string Digits(const CycleCount& count) {
  char digits[kCountWordDigits];
  FormatCountWord(WordOf(count), digits);
  return digits;
}

// Every pair qualifies, but the property is not one of the difference alone,
// so the engine reads the whole table to see it.
int32_t EveryPair(int32_t, int32_t, int32_t) {
  return 1;
}

TEST(CountCyclesExactly, CompleteTablesCountPast64Bits) {
  struct Case {
    uint32_t L;
    const char* count;  // (L-1)!/2
  };
  const Case cases[] = {
      {21, "1216451004088320000"},
      {23, "562000363888803840000"},
      {30, "4420880996869850977271808000000"},
      {35, "147616399519802070423809304821760000000"},
  };
  for (const Case& c : cases) {
    // The two predicates describe the same complete table, one recognised by its property and one
    // read pair by pair, and must give the same count.
    for (PairPredicate predicate : {PairAny, EveryPair}) {
      CycleCount count;
      ASSERT_TRUE(CountCyclesExactly(c.L, 2, predicate, &count)) << c.L;
      EXPECT_TRUE(FitsWord(count)) << c.L;
      EXPECT_EQ(Digits(count), c.count);
      EXPECT_TRUE(WordOf(count) == Decimal(c.count));
      EXPECT_EQ(count.approx, static_cast<double>(std::stold(c.count))) << c.L;
    }
  }
  // Past 2^128 and past the double range the count stays exact: every digit
  // of the plain product 1 * 2 * ... * (L-1), halved.
  for (uint32_t L : {36u, 37u, 100u, 200u, 10000u}) {
    BigCount product = 1;
    for (uint32_t k = 1; k < L; ++k) product *= k;
    CycleCount count;
    ASSERT_TRUE(CountCyclesExactly(L, 0, PairAny, &count)) << L;
    EXPECT_FALSE(count.rounded) << L;
    // The product is (L-1)!, which is even for these lengths, so the halving loses nothing. The
    // big values are compared directly because WordOf would turn any count past 128 bits into all
    // ones.
    EXPECT_TRUE(count.value == product / 2) << L;
  }
  CycleCount count;
  ASSERT_TRUE(CountCyclesExactly(36, 0, PairAny, &count));
  EXPECT_EQ(BigCountDigits(count.value), "5166573983193072464833325668761600000000");
  EXPECT_EQ(count.approx, 5166573983193072464833325668761600000000.0);
  ASSERT_TRUE(CountCyclesExactly(200, 0, PairAny, &count));
  EXPECT_EQ(BigCountDigits(count.value).size(), 373u);
  // A number of 373 digits is past the largest double, about 1.8e308, so approx becomes infinity
  // while value keeps every digit.
  EXPECT_EQ(count.approx, HUGE_VAL);
}

TEST(CountCyclesExactly, PrimeSumRings) {
  // The rings of 1..L whose neighbours sum to a prime, for L = 2, 4, ..., 22;
  // odd lengths have none (odd and even values must alternate).
  const uint64_t rings[] = {1, 1, 1, 2, 48, 512, 1440, 40512, 385072, 3154650, 106906168};
  for (uint32_t L = 2; L <= 22; ++L) {
    CycleCount count;
    ASSERT_TRUE(CountCyclesExactly(L, 1, PairSumPrime, &count));
    EXPECT_TRUE(FitsWord(count));
    // Entry L / 2 - 1 belongs to an even L: L = 2 reads the first entry and L = 22 the eleventh,
    // which is 106906168.
    EXPECT_TRUE(WordOf(count) == (L % 2 == 0 ? rings[L / 2 - 1] : 0)) << L;
  }
}

// Both entries must give the same double, from the short lengths 0, 1 and 2 up to 600. For a
// length past the limit, the functions that return a bool report failure.
TEST(CountCyclesExactly, AgreesWithTheDoubleEntry) {
  PropertyParameters = {3, 0};
  for (uint32_t L : {0u, 1u, 2u, 5u, 9u, 40u, 600u}) {
    CycleCount count;
    ASSERT_TRUE(CountCyclesExactly(L, 0, PairDifMax, &count));
    EXPECT_EQ(count.approx, EnumerateCyclesTo(L, 3, 0, PairDifMax, RecordCycle)) << L;
  }
  CycleCount count;
  EXPECT_FALSE(CountCyclesExactly(kMaxCycleLength + 1, 0, PairAny, &count));
  // No count can be -1, so finding it unchanged afterwards shows that the failed call wrote
  // nothing.
  double found = -1.0;
  EXPECT_FALSE(FindCycles(kMaxCycleLength + 1, 1, 0, PairAny, RecordCycle, &found));
  EXPECT_EQ(found, -1.0);
}

}  // namespace
