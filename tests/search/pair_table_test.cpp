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

// Rows, degrees and spans alike.
void ExpectSameTable(const PairTable& got, const PairTable& expected) {
  EXPECT_EQ(got.size, expected.size);
  EXPECT_EQ(got.words, expected.words);
  EXPECT_EQ(got.bits, expected.bits);
  EXPECT_EQ(got.degree, expected.degree);
  EXPECT_EQ(got.low_word, expected.low_word);
  EXPECT_EQ(got.high_word, expected.high_word);
  EXPECT_EQ(got.largest, expected.largest);
}

struct TableCase {
  const char* what;
  uint32_t L;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  bool ruled_out;
  std::vector<uint32_t> hubs = {};  // values linked to all others besides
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
    // 0 and 5, a class modulo 5, each linked to all others; without them the
    // pairs 1-2, 3-4 and 6-7 are three pieces, one more than a cycle leaves.
    {"a class modulo 5 leaving too many pieces", 8, {{1, 2}, {3, 4}, {6, 7}}, true, {0, 5}},
    // The same with the link 2-3: two pieces, and 0 1 2 3 4 5 6 7 a cycle.
    {"a class modulo 5 leaving just few enough pieces",
     8,
     {{1, 2}, {3, 4}, {6, 7}, {2, 3}},
     false,
     {0, 5}},
    // 1 and 2, the partners of 0 and so one side, are linked to all others:
    // without them 0 and the triangles 3 4 5 and 6 7 8 are three pieces.
    {"one side leaving too many pieces",
     9,
     {{3, 4}, {4, 5}, {3, 5}, {6, 7}, {7, 8}, {6, 8}},
     true,
     {1, 2}},
    // The same with the link 5-6: two pieces, and 0 1 3 4 5 6 7 8 2 a cycle.
    {"one side leaving just few enough pieces",
     9,
     {{3, 4}, {4, 5}, {3, 5}, {6, 7}, {7, 8}, {6, 8}, {5, 6}},
     false,
     {1, 2}},
};

TEST(RulesOutCycles, EachTestFiresAloneAndAgreesWithThePlainSearch) {
  for (const TableCase& c : kTableCases) {
    SCOPED_TRACE(c.what);
    links.assign(c.L, std::vector<bool>(c.L, false));
    for (const auto& [a, b] : c.pairs) links[a][b] = links[b][a] = true;
    for (const uint32_t hub : c.hubs) {
      for (uint32_t v = 0; v < c.L; ++v) links[hub][v] = links[v][hub] = v != hub;
    }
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

// The odd link of the prime-sum and the sum-and-difference tables at offset
// 0 is 0-2; tables two-sided throughout, or with odd cycles apart, have
// none. Taken out, the table is the one built without that pair, its
// degrees and spans summarised again.
TEST(FindOddLink, FindsTheOneLinkWithinASideAndDropsIt) {
  for (const PairPredicate predicate : {PairSumPrime, PairSumDifPrimes}) {
    for (const uint32_t L : {10u, 11u, 130u}) {
      SCOPED_TRACE("L " + std::to_string(L));
      PairTable graph;
      BuildPairTable(L, 0, predicate, &graph);
      uint32_t a = 9, b = 9;
      ASSERT_TRUE(FindOddLink(graph, &a, &b));
      EXPECT_EQ(a, 0u);
      EXPECT_EQ(b, 2u);
      DropLink(&graph, a, b);
      links.assign(L, std::vector<bool>(L, false));
      for (uint32_t v = 0; v < L; ++v) {
        for (uint32_t w = v + 1; w < L; ++w) {
          const bool linked = !(v == 0 && w == 2) && predicate(v, w, 0);
          links[v][w] = links[w][v] = linked;
        }
      }
      PairTable without;
      BuildPairTable(L, 0, TablePair, &without);
      ExpectSameTable(graph, without);
      EXPECT_FALSE(FindOddLink(graph, &a, &b)) << "two-sided without it";
    }
  }
  PairTable graph;
  uint32_t a = 0, b = 0;
  BuildPairTable(12, 1, PairSumPrime, &graph);
  EXPECT_FALSE(FindOddLink(graph, &a, &b)) << "two-sided";
  links.assign(6, std::vector<bool>(6, false));
  for (const auto& [v, w] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 2}, {3, 5}}) {
    links[v][w] = links[w][v] = true;
  }
  BuildPairTable(6, 0, TablePair, &graph);
  EXPECT_FALSE(FindOddLink(graph, &a, &b)) << "triangles 0 1 2 and 3 4 5";
}

// The sides of a table two-sided but for a few links list exactly those
// links, the odd link of a table that has one too; more than allowed, or
// values not all connected, give none.
TEST(SidesButForFewLinks, ListsTheLinksWithinASide) {
  // Even and odd values alternate around 0..7, plus the links 1-7 and 2-6.
  links.assign(8, std::vector<bool>(8, false));
  for (uint32_t v = 0; v < 8; ++v) links[v][(v + 1) % 8] = links[(v + 1) % 8][v] = true;
  links[1][7] = links[7][1] = links[2][6] = links[6][2] = true;
  PairTable graph;
  BuildPairTable(8, 0, TablePair, &graph);
  std::vector<int8_t> side;
  std::vector<std::pair<uint32_t, uint32_t>> same_side;
  ASSERT_TRUE(SidesButForFewLinks(graph, 2, &side, &same_side));
  using Links = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(same_side, (Links{{1, 7}, {2, 6}}));
  for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(side[v], v % 2) << v;
  EXPECT_FALSE(SidesButForFewLinks(graph, 1, &side, &same_side));

  BuildPairTable(14, 0, PairSumPrime, &graph);
  ASSERT_TRUE(SidesButForFewLinks(graph, 1, &side, &same_side));
  EXPECT_EQ(same_side, (Links{{0, 2}}));
  for (uint32_t v = 0; v < 14; ++v) EXPECT_EQ(side[v], v % 2) << v;

  links.assign(6, std::vector<bool>(6, false));
  links[0][1] = links[1][0] = links[2][3] = links[3][2] = true;
  BuildPairTable(6, 0, TablePair, &graph);
  EXPECT_FALSE(SidesButForFewLinks(graph, 4, &side, &same_side)) << "not connected";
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
    ExpectSameTable(first, shorter);
  }
}

}  // namespace
