// The rules that cut the searches of modes 1 and 2, against the plain
// search: the odd link of a table two-sided but for it, dropped where L is
// even and required where it is odd; the light search following the sides of
// a table two-sided but for a few links; and the inputs they were made for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/cycle_search.h"
#include "search/enumerator.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/pruned_search.h"
#include "tests/search/recording_printer.h"
#include "tests/search/reference_enumerator.h"

namespace {

constexpr uint64_t kReferenceSteps = 3000000;

std::vector<std::vector<bool>> table;

int32_t TablePair(int32_t a, int32_t b, int32_t) {
  return table[a][b];
}

// Links between even and odd values with the given density, and `odd`
// links more, each within one of the two.
void DrawNearlyTwoSided(std::mt19937& random, uint32_t L, double density, uint32_t odd) {
  std::bernoulli_distribution link(density);
  table.assign(L, std::vector<bool>(L, false));
  for (uint32_t a = 0; a < L; ++a) {
    for (uint32_t b = a + 1; b < L; ++b) {
      if ((a + b) % 2 == 1) table[a][b] = table[b][a] = link(random);
    }
  }
  std::uniform_int_distribution<uint32_t> value(0, L - 1);
  for (uint32_t added = 0; added < odd;) {
    const uint32_t a = value(random), b = value(random);
    if (a == b || (a + b) % 2 == 1 || table[a][b]) continue;
    table[a][b] = table[b][a] = true;
    ++added;
  }
}

// The second-largest partner of 0, or 0: the search's bound for entry 1.
uint32_t SecondValueBound(const PairTable& graph) {
  uint32_t partners = 0;
  for (uint32_t v = graph.size - 1; v >= 1; --v) {
    if (graph.Linked(0, v) && ++partners == 2) return v;
  }
  return 0;
}

// The lines of one mode, from the plain search; false when it ran too long.
bool ReferenceLines(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                    std::vector<PrintedCycle>* lines, uint64_t steps = kReferenceSteps) {
  PrintedCycles().clear();
  bool complete = false;
  ReferenceEnumerateCyclesWithin(L, mode, offset, predicate, RecordCycle, steps, &complete);
  *lines = std::move(PrintedCycles());
  return complete;
}

std::vector<PrintedCycle> EngineLines(uint32_t L, uint32_t mode, int32_t offset,
                                      PairPredicate predicate) {
  PrintedCycles().clear();
  EnumerateCyclesTo(L, mode, offset, predicate, RecordCycle);
  return std::move(PrintedCycles());
}

std::vector<PrintedCycle> SearchLines(const PairTable& graph, uint32_t mode,
                                      RequiredLink required = {}) {
  PrintedCycles().clear();
  ListCycles(graph, SecondValueBound(graph), mode, 0, RecordCycle, required);
  return std::move(PrintedCycles());
}

bool IsDense(const PairTable& graph) {
  uint64_t partners = 0;
  for (const uint32_t degree : graph.degree) partners += degree;
  return 4 * partners >= uint64_t{graph.size} * graph.size;
}

// Random tables two-sided but for one to three links, sparse and dense, of
// even and odd length: the engine lists what the plain search lists, in
// modes 1 and 2, and so do both searches on the whole table, with the odd
// link required where L is odd and without it.
TEST(SearchRules, TablesTwoSidedButForAFewLinksListAsThePlainSearch) {
  std::mt19937 random(31);
  int compared = 0, with_cycles = 0, dense = 0, required = 0;
  for (int draw = 0; draw < 500; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(6, 15)(random);
    const double density = std::uniform_real_distribution<double>(0.3, 1.0)(random);
    const uint32_t odd = draw % 2 == 0 ? 1 : std::uniform_int_distribution<uint32_t>(2, 3)(random);
    DrawNearlyTwoSided(random, L, density, odd);
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L) + ", " +
                 std::to_string(odd) + " odd links");
    std::vector<PrintedCycle> expected[2];
    if (!ReferenceLines(L, 1, 0, TablePair, &expected[0]) ||
        !ReferenceLines(L, 2, 0, TablePair, &expected[1])) {
      continue;
    }
    ++compared;
    with_cycles += expected[1].empty() ? 0 : 1;
    PairTable graph;
    BuildPairTable(L, 0, TablePair, &graph);
    dense += IsDense(graph) ? 1 : 0;
    RequiredLink link;
    const bool odd_link = FindOddLink(graph, &link.a, &link.b) && L % 2 == 1;
    required += odd_link && !expected[1].empty() ? 1 : 0;
    for (uint32_t mode = 1; mode <= 2; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      EXPECT_EQ(EngineLines(L, mode, 0, TablePair), expected[mode - 1]);
      if (SecondValueBound(graph) == 0) continue;
      EXPECT_EQ(SearchLines(graph, mode), expected[mode - 1]);
      if (odd_link) {
        EXPECT_EQ(SearchLines(graph, mode, link), expected[mode - 1]);
      }
    }
  }
  EXPECT_GT(compared, 400);
  EXPECT_GT(with_cycles, 150);
  EXPECT_GT(dense, 80);
  EXPECT_GT(compared - dense, 50);
  EXPECT_GT(required, 20);
  RecordProperty("compared", compared);
  RecordProperty("with_cycles", with_cycles);
  RecordProperty("dense", dense);
  RecordProperty("required", required);
}

}  // namespace

// The prime-sum and the sum-and-difference tables at offset 0, two-sided but
// for the link 0-2: every cycle of mode 2, in order, as the plain search
// lists them, for even and odd lengths.
TEST(SearchRules, TablesWithTheLinkZeroTwoListAsThePlainSearch) {
  PropertyParameters = {0, 0};
  for (const PairPredicate predicate : {PairSumPrime, PairSumDifPrimes}) {
    for (uint32_t L = 12; L <= 16; ++L) {
      SCOPED_TRACE("L " + std::to_string(L));
      std::vector<PrintedCycle> expected;
      ASSERT_TRUE(ReferenceLines(L, 2, 0, predicate, &expected, UINT64_MAX));
      EXPECT_EQ(EngineLines(L, 2, 0, predicate), expected);
    }
  }
}

// Three blocks of four even and four odd values, each linked even to odd
// within it: the first and the last linked both ways, the middle one by its
// even values alone, to one odd value of another block each. The sides
// balance and every value can take two links, but the odd values of the
// middle block link only inside it and use up every place of its even
// values, so no cycle leaves it; nor is the block a subtree of the cut-node
// search, which goes through it to the last block. The search with
// propagation sees that within 200 placed values (without the test for
// closed sets it needs more). With one more link, from an odd value of the
// middle block to the last block, it lists what the plain search lists.
TEST(SearchRules, BlockThatUsesUpItsOwnPlacesHasNoCycle) {
  const uint32_t k = 4, L = 6 * k;
  const uint64_t kLimit = 200;
  for (const bool way_out : {false, true}) {
    SCOPED_TRACE(way_out ? "with a way out" : "closed");
    table.assign(L, std::vector<bool>(L, false));
    auto link = [](uint32_t a, uint32_t b) { table[a][b] = table[b][a] = true; };
    for (uint32_t block = 0; block < L; block += 2 * k) {
      for (uint32_t even = 0; even < 2 * k; even += 2) {
        for (uint32_t odd = 1; odd < 2 * k; odd += 2) link(block + even, block + odd);
      }
    }
    const uint32_t middle = 2 * k, last = 4 * k;
    for (uint32_t even = 0; even < 2 * k; even += 2)
      link(middle + even, even % 4 == 0 ? 1 + even : last + 1 + even);
    link(2, last + 2 * k - 1);
    link(last, 2 * k - 1);
    if (way_out) link(middle + 1, last + 2);
    PairTable graph;
    BuildPairTable(L, 0, TablePair, &graph);
    uint64_t cycles = 0;
    auto count = [&](const uint32_t*) {
      ++cycles;
      return true;
    };
    const bool decided = SearchWithPropagation(graph, SecondValueBound(graph), {}, count, kLimit);
    if (!way_out) {
      EXPECT_TRUE(decided);
      EXPECT_EQ(cycles, 0u);
      continue;
    }
    EXPECT_FALSE(decided);
    std::vector<PrintedCycle> expected;
    ASSERT_TRUE(ReferenceLines(L, 2, 0, TablePair, &expected, UINT64_MAX));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(SearchLines(graph, 2), expected);
  }
}

// The counts by search take the odd link as required where L is odd (every
// cycle takes it) and count the same; at even L, and where the table has no
// such link, nothing is required.
TEST(SearchRules, CountsBySearchRequireTheOddLinkWhereLIsOdd) {
  PropertyParameters = {0, 0};
  for (const uint32_t L : {14u, 15u}) {
    SCOPED_TRACE("L " + std::to_string(L));
    PairTable graph;
    BuildPairTable(L, 0, PairSumPrime, &graph);
    const RequiredLink required = RequiredOddLink(graph);
    EXPECT_EQ(required.a, 0u);
    EXPECT_EQ(required.b, L % 2 == 1 ? 2u : 0u);
    std::vector<PrintedCycle> expected;
    ASSERT_TRUE(ReferenceLines(L, 2, 0, PairSumPrime, &expected, UINT64_MAX));
    EXPECT_EQ(CountCyclesBySearch(graph, SecondValueBound(graph), required), expected.size());
  }
  PairTable gray;
  BuildPairTable(15, 1, PairExtendedGray, &gray);
  EXPECT_EQ(RequiredOddLink(gray).a, RequiredOddLink(gray).b);
}

std::vector<uint32_t> FirstCycle(const char* values) {
  std::vector<uint32_t> cycle;
  for (const char* c = values; *c != 0;) {
    uint32_t v = 0;
    for (; *c >= '0' && *c <= '9'; ++c) v = v * 10 + static_cast<uint32_t>(*c - '0');
    cycle.push_back(v);
    while (*c == ' ') ++c;
  }
  return cycle;
}

// Key 8 at offset 0: the first cycle of L 24 comes at once, through the
// engine (the link 0-2 dropped) and through the light search on the whole
// table, whose sides cut the branch "0 2" where the rest cannot alternate;
// the first of L 25 takes the link, required or not.
TEST(SearchRules, PrimeSumsAtOffsetZeroFindTheirFirstCycleAtOnce) {
  PropertyParameters = {0, 0};
  const struct {
    uint32_t L;
    const char* first;
  } cases[] = {
      {24, "0 3 2 1 4 7 6 5 8 9 10 13 16 15 14 17 12 11 18 19 22 21 20 23"},
      {25, "0 2 1 4 3 8 5 6 7 10 9 14 15 16 13 18 11 12 17 20 21 22 19 24 23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.L));
    const std::vector<PrintedCycle> expected{{FirstCycle(c.first), 1.0, 1, 0}};
    EXPECT_EQ(EngineLines(c.L, 1, 0, PairSumPrime), expected);
    PairTable graph;
    BuildPairTable(c.L, 0, PairSumPrime, &graph);
    ASSERT_TRUE(IsDense(graph));
    EXPECT_EQ(SearchLines(graph, 1), expected);
    if (c.L % 2 == 1) {
      EXPECT_EQ(SearchLines(graph, 1, RequiredLink{0, 2}), expected);
    }
  }
}

// Where sum and difference are both primes, the multiples of 3 link only to
// the others, which link among themselves only at a difference of 3: at
// offset 0 and L 2000 the others fall into more pieces than there are
// multiples, and "none" comes at once in every mode. At L 470 there are
// cycles, and the table does not rule them out.
TEST(SearchRules, SumsAndDifferencesOfPrimesAreRuledOutWhereTheyFallApart) {
  PropertyParameters = {0, 0};
  PairTable graph;
  BuildPairTable(2000, 0, PairSumDifPrimes, &graph);
  EXPECT_TRUE(RulesOutCycles(graph));
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    PrintedCycles().clear();
    EXPECT_EQ(EnumerateCyclesTo(2000, mode, 0, PairSumDifPrimes, RecordCycle), 0.0);
    EXPECT_TRUE(PrintedCycles().empty());
  }
  BuildPairTable(470, 0, PairSumDifPrimes, &graph);
  EXPECT_FALSE(RulesOutCycles(graph));
}

// Sparse tables long enough for the search to remember the states it found
// no cycle from (a ring of all values in a shuffled order, with random
// chords, some two-sided): the lines of modes 1 and 2 are the plain search's.
TEST(SearchRules, SearchSkippingFailedStatesListsAsThePlainSearch) {
  std::mt19937 random(37);
  int compared = 0;
  for (int draw = 0; draw < 60; ++draw) {
    const uint32_t L = std::uniform_int_distribution<uint32_t>(24, 34)(random);
    const double density = std::uniform_real_distribution<double>(0.03, 0.09)(random);
    const bool two_sided = draw % 2 == 0;
    table.assign(L, std::vector<bool>(L, false));
    std::bernoulli_distribution link(density);
    for (uint32_t a = 0; a < L; ++a) {
      for (uint32_t b = a + 1; b < L; ++b) {
        if (!two_sided || (a + b) % 2 == 1) table[a][b] = table[b][a] = link(random);
      }
    }
    // Around the ring the values alternate between even and odd where L is
    // even: 0, 1, ... in steps of a number prime to L (and odd).
    const uint32_t step = L % 3 == 0 ? 5 : 3;
    for (uint32_t i = 0; i < L; ++i) {
      const uint32_t a = i * step % L, b = (i + 1) * step % L;
      table[a][b] = table[b][a] = true;
    }
    SCOPED_TRACE("draw " + std::to_string(draw) + " L " + std::to_string(L));
    std::vector<PrintedCycle> expected[2];
    if (!ReferenceLines(L, 1, 0, TablePair, &expected[0], 20 * kReferenceSteps) ||
        !ReferenceLines(L, 2, 0, TablePair, &expected[1], 20 * kReferenceSteps)) {
      continue;
    }
    ++compared;
    EXPECT_EQ(EngineLines(L, 1, 0, TablePair), expected[0]);
    EXPECT_EQ(EngineLines(L, 2, 0, TablePair), expected[1]);
  }
  EXPECT_GT(compared, 40);
}

// The tests of closed sets of fragments and of single links, which a search
// takes only once it has wandered, taken from the first placement: on the
// prime-sum, one-bit and sum-and-difference tables the search meets the same
// first cycle (or none) as with the tests left to their time; and given two
// placements a value, which the waiting search ends within before it takes
// them, some of the sum-and-difference tables end only with the tests.
TEST(SearchRules, TestsTakenFromTheStartFindTheFirstCycleOfTheSearchThatWaits) {
  PropertyParameters = {0, 0};
  int compared = 0, ended_sooner = 0;
  for (const PairPredicate predicate : {PairSumPrime, PairExtendedGray, PairSumDifPrimes}) {
    for (const int32_t offset : {0, 1, 2, 3, 7}) {
      for (uint32_t L = 20; L <= 160; L += 7) {
        PairTable graph;
        BuildPairTable(L, offset, predicate, &graph);
        const uint32_t bound = SecondValueBound(graph);
        if (bound == 0) continue;
        SCOPED_TRACE("offset " + std::to_string(offset) + " L " + std::to_string(L));
        const auto first = [&](uint64_t max_placements, uint64_t wander_per_value, bool* ended) {
          std::vector<uint32_t> cycle;
          auto take = [&](const uint32_t* found) {
            cycle.assign(found, found + L);
            return false;
          };
          *ended = SearchWithPropagation(graph, bound, {}, take, max_placements, wander_per_value);
          return cycle;
        };
        bool waited = false, at_once = false;
        const std::vector<uint32_t> expected = first(UINT64_MAX, kWanderPerValue, &waited);
        EXPECT_EQ(first(UINT64_MAX, 0, &at_once), expected);
        ++compared;
        first(L + L / 4, kWanderPerValue, &waited);
        first(L + L / 4, 0, &at_once);
        EXPECT_TRUE(at_once || !waited);
        ended_sooner += at_once && !waited ? 1 : 0;
      }
    }
  }
  EXPECT_GT(compared, 250);
  EXPECT_GT(ended_sooner, 3);
}

// Near the end of a long cycle the search probes the states it enters after
// a sibling failed, in another order: key 1 at offset 0, L 2000, meets its
// first cycle (the one the program has always printed, held here by its
// first values and a hash of all 2000) within 16 000 placed values, where
// without the probe it takes over 128 000; and given too few placements to
// reach it, it still says so.
TEST(SearchRules, ProbedStatesNearTheEndFindTheFirstCycleSooner) {
  PairTable graph;
  BuildPairTable(2000, 0, PairExtendedGray, &graph);
  std::vector<uint32_t> first;
  auto take = [&](const uint32_t* cycle) {
    first.assign(cycle, cycle + graph.size);
    return false;
  };
  EXPECT_FALSE(SearchWithPropagation(graph, SecondValueBound(graph), {}, take, 2000));
  EXPECT_TRUE(first.empty());
  ASSERT_TRUE(SearchWithPropagation(graph, SecondValueBound(graph), {}, take, 16000));
  ASSERT_EQ(first.size(), 2000u);
  EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + 12),
            (std::vector<uint32_t>{0, 1, 3, 2, 6, 4, 5, 7, 15, 11, 9, 8}));
  uint64_t hash = 0xcbf29ce484222325;  // FNV-1a over the values in order
  for (const uint32_t v : first) hash = (hash ^ v) * 0x100000001b3;
  EXPECT_EQ(hash, 0x9e287ebafab92351u);
}

// A cycle's open links give each value as many links as it has places, a
// perfect matching of the kind the two-sides test finds; a link in no such
// matching is dropped and one in every such matching forced. Key 9 at
// offset 1, L 152, and key 1 at offset 7, L 272, meet their first cycles
// (held by their first values and a hash of all of them, as the search
// without the rule gives them after 13 084 and 16 818 placed values) within
// 2000; key 1 at offset 2, L 2000, which without the rule wandered for
// minutes near the end, meets a cycle of the table within 40 000.
TEST(SearchRules, LinksInNoMatchingOfThePlacesCutTheSearchNearTheEnd) {
  PropertyParameters = {0, 0};
  const struct {
    PairPredicate predicate;
    int32_t offset;
    uint32_t L;
    uint64_t placements;
    std::vector<uint32_t> first_values;
    uint64_t hash;
  } cases[] = {
      {PairSumDifPrimes, 1, 152, 2000, {0, 3, 6, 9, 2, 7, 4, 1, 8, 13, 16, 5}, 0xe9f041d520958679},
      {PairExtendedGray, 7, 272, 2000, {0, 8, 4, 2, 1, 3, 7, 5, 6, 22, 14, 10}, 0x97428ad580fed93d},
      {PairExtendedGray, 2, 2000, 40000, {0, 1, 5, 3, 2, 4, 12, 8, 6, 7, 9, 13}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.L) + " offset " + std::to_string(c.offset));
    PairTable graph;
    BuildPairTable(c.L, c.offset, c.predicate, &graph);
    std::vector<uint32_t> first;
    auto take = [&](const uint32_t* cycle) {
      first.assign(cycle, cycle + graph.size);
      return false;
    };
    ASSERT_TRUE(SearchWithPropagation(graph, SecondValueBound(graph), {}, take, c.placements));
    ASSERT_EQ(first.size(), c.L);
    EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + 12), c.first_values);
    std::vector<bool> met(c.L, false);
    uint64_t hash = 0xcbf29ce484222325;  // FNV-1a over the values in order
    for (uint32_t i = 0; i < c.L; ++i) {
      EXPECT_FALSE(met[first[i]]);
      met[first[i]] = true;
      EXPECT_TRUE(graph.Linked(first[i], first[(i + 1) % c.L]));
      hash = (hash ^ first[i]) * 0x100000001b3;
    }
    if (c.hash != 0) {
      EXPECT_EQ(hash, c.hash);
    }
  }
}

// Past a thousand fragment ends and free values the tests compare the places
// on the table's two sides alone: on the one-bit tables that long, mode 1
// still meets a cycle, each value once and each neighbour a partner.
TEST(SearchRules, LongTwoSidedTablesMeetTheirFirstCycle) {
  PropertyParameters = {0, 0};
  for (const auto& [L, offset] : {std::pair<uint32_t, int32_t>{1030, 0}, {1500, 2}}) {
    SCOPED_TRACE("L " + std::to_string(L) + " offset " + std::to_string(offset));
    PrintedCycles().clear();
    EXPECT_EQ(EnumerateCyclesTo(L, 1, offset, PairExtendedGray, RecordCycle), 1.0);
    ASSERT_EQ(PrintedCycles().size(), 1u);
    const std::vector<uint32_t>& cycle = PrintedCycles().front().values;
    ASSERT_EQ(cycle.size(), L);
    std::vector<bool> seen(L, false);
    for (uint32_t i = 0; i < L; ++i) {
      ASSERT_LT(cycle[i], L);
      EXPECT_FALSE(seen[cycle[i]]);
      seen[cycle[i]] = true;
      const auto a = static_cast<int32_t>(cycle[i]), b = static_cast<int32_t>(cycle[(i + 1) % L]);
      EXPECT_NE(PairExtendedGray(a, b, offset), 0) << a << " " << b;
    }
  }
}
