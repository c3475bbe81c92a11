// The tests of the pair table that rule cycles out: each on a small table
// where it alone fires, and on tables where it almost does but must not;
// every verdict is checked against the plain search in all three modes.
#include "search/pair_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "search/cycle_search.h"
#include "search/enumerator.h"
#include "search/properties.h"
#include "tests/search/recording_printer.h"
#include "tests/search/reference_enumerator.h"

namespace {

std::vector<std::vector<bool>> links;

int32_t TablePair(int32_t a, int32_t b, int32_t) {
  return links[a][b];
}

struct TableCase {
  const char* what;
  uint32_t L;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  bool ruled_out;
};

const TableCase kTableCases[] = {
    // Two triangles through 0: every way between them passes 0.
    {"cut value", 5, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}, true},
    // Two squares joined by the link 3-4, a bridge: 3 and 4 are cut values.
    {"bridge",
     8,
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {3, 4}, {0, 2}},
     true},
    // The same squares joined twice: a cycle crosses over and back.
    {"two links between two squares",
     8,
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {3, 4}, {0, 7}},
     false},
    // 0, 1, 2 and 3 are never partners and take eight links; 4 gives one
    // (to 3), 5 and 6 two each. Not two-sided: 5-3-4-6-0-5 is odd.
    {"values without partners among them, too many",
     7,
     {{0, 5}, {0, 6}, {1, 5}, {1, 6}, {2, 5}, {2, 6}, {5, 3}, {3, 4}, {4, 6}},
     true},
    // 0, 2, 4 never partners, six links needed; 1, 3 give two, 5 and 6 one
    // each: exactly enough, and the cycle 0 1 2 3 4 5 6 takes them.
    {"values without partners among them, just enough",
     7,
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {1, 3}},
     false},
};

TEST(RulesOutCycles, EachTestFiresAloneAndAgreesWithThePlainSearch) {
  for (const TableCase& c : kTableCases) {
    SCOPED_TRACE(c.what);
    links.assign(c.L, std::vector<bool>(c.L, false));
    for (const auto& [a, b] : c.pairs) links[a][b] = links[b][a] = true;
    PairTable graph;
    BuildPairTable(c.L, 0, TablePair, &graph);
    EXPECT_EQ(RulesOutCycles(graph), c.ruled_out);
    for (uint32_t mode = 1; mode <= 3; ++mode) {
      PrintedCycles().clear();
      const double expected = ReferenceEnumerateCycles(c.L, mode, 0, TablePair, RecordCycle);
      const std::vector<PrintedCycle> expected_lines = std::move(PrintedCycles());
      PrintedCycles().clear();
      EXPECT_EQ(EnumerateCyclesTo(c.L, mode, 0, TablePair, RecordCycle), expected);
      EXPECT_EQ(PrintedCycles(), expected_lines);
      EXPECT_EQ(expected == 0.0, c.ruled_out);
    }
  }
}

// The prime-sum table at offset 0 is two-sided (odd and even) but for the
// link 0-2, which the breadth-first sides take first: the reduced table
// leaves it out (even L) or runs it through a new value (odd L), and has the
// same count as the plain search finds on the full table. Two-sided tables
// and tables with two odd cycles apart have no such link.
TEST(ReduceByOddLink, TakesOutTheOneOddLinkAndKeepsTheCount) {
  for (uint32_t L = 9; L <= 16; ++L) {
    SCOPED_TRACE("L " + std::to_string(L));
    PairTable graph, reduced;
    BuildPairTable(L, 0, PairSumPrime, &graph);
    ASSERT_TRUE(ReduceByOddLink(graph, &reduced));
    EXPECT_FALSE(reduced.Linked(0, 2));
    if (L % 2 == 0) {
      EXPECT_EQ(reduced.size, L);
    } else {
      ASSERT_EQ(reduced.size, L + 1);
      EXPECT_EQ(reduced.degree[L], 2u);
      EXPECT_TRUE(reduced.Linked(0, L) && reduced.Linked(2, L));
    }
    const uint64_t count = CountCyclesBySearch(graph, L - 1);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(CountCyclesBySearch(reduced, reduced.size - 1), count);
  }
  PairTable graph, reduced;
  BuildPairTable(12, 1, PairSumPrime, &graph);
  EXPECT_FALSE(ReduceByOddLink(graph, &reduced)) << "two-sided";
  links.assign(6, std::vector<bool>(6, false));
  for (const auto& [a, b] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 2}, {3, 5}}) {
    links[a][b] = links[b][a] = true;
  }
  BuildPairTable(6, 0, TablePair, &graph);
  EXPECT_FALSE(ReduceByOddLink(graph, &reduced)) << "triangles 0 1 2 and 3 4 5";
  BuildPairTable(7, 0, PairAny, &graph);
  EXPECT_FALSE(ReduceByOddLink(graph, &reduced)) << "complete";
}

// The first values of a property's table are its table of that length,
// rows, degrees and spans alike, across a word boundary of the rows.
TEST(FirstValuesPairGraph, IsTheTableOfTheShorterLength) {
  for (const auto& [L, size] :
       std::vector<std::pair<uint32_t, uint32_t>>{{10, 9}, {66, 65}, {66, 64}, {130, 63}}) {
    SCOPED_TRACE("L " + std::to_string(L) + " to " + std::to_string(size));
    PairTable graph, first, shorter;
    BuildPairTable(L, 1, PairSumDifPrimes, &graph);
    FirstValuesPairGraph(graph, size, &first);
    BuildPairTable(size, 1, PairSumDifPrimes, &shorter);
    EXPECT_EQ(first.size, shorter.size);
    EXPECT_EQ(first.words, shorter.words);
    EXPECT_EQ(first.bits, shorter.bits);
    EXPECT_EQ(first.degree, shorter.degree);
    EXPECT_EQ(first.low_word, shorter.low_word);
    EXPECT_EQ(first.high_word, shorter.high_word);
    EXPECT_EQ(first.largest, shorter.largest);
  }
}

}  // namespace
