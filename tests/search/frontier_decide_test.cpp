// What one decision makes of one record: the bounds a counter looks up for
// the decision after the current one are those ChildrenBound gives, for
// groups of one to four links, on records of one word and of two; a group
// makes the same records and closes the same cycles with its lookahead as
// without.
#include "search/frontier_decide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "search/frontier_count.h"
#include "search/frontier_plan.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "tests/search/count_checks.h"

namespace {

using frontier::cGroupBounds;
using frontier::ChildrenBound;
using frontier::DecideGroup;
using frontier::Decision;
using frontier::FrontierPlan;
using frontier::kMaxKeyWords;

// Records of random slots over the plan's width: every kind of slot (no
// link, two links, the end of a path) at every place.
uint64_t RandomWord(std::mt19937_64& random, uint32_t slots) {
  const uint64_t word = random();
  return slots >= 16 ? word : word & ((uint64_t{1} << (4 * slots)) - 1);
}

// The tables of these tests: the prime sums in the frontier's order, and a
// ring of random links wide enough for records of two words.
std::vector<PairTable> TestTables() {
  PropertyParameters = {0, 0};
  std::vector<PairTable> tables(2);
  tables[0] = PrimeSumsInFrontierOrder(26, 1);
  BuildPairTable(DrawWideRing(), 0, RandomPair, &tables[1]);
  return tables;
}

TEST(FrontierDecide, LookedUpBoundsAreThoseOfChildrenBound) {
  std::mt19937_64 random(7);
  for (const PairTable& graph : TestTables()) {
    for (const uint32_t together : {1u, 2u, 3u, 4u}) {
      FrontierPlan plan;
      ASSERT_TRUE(MakeFrontierPlan(graph, {.links_together = together}, &plan));
      SCOPED_TRACE("L " + std::to_string(graph.size) + ", width " + std::to_string(plan.widest) +
                   ", " + std::to_string(together) + " links together");
      size_t groups = 0;
      cGroupBounds bounds;
      for (size_t d = 0; d < plan.decisions.size(); ++d) {
        const Decision& decision = plan.decisions[d];
        bounds.Set(&decision);
        groups += decision.link && decision.links_after != 0 ? 1 : 0;
        // Set for another decision, the bounds are still this one's.
        const Decision& other = plan.decisions[d == 0 ? 1 : d - 1];
        for (int i = 0; i < 500; ++i) {
          const uint64_t key[kMaxKeyWords] = {
              RandomWord(random, plan.widest),
              plan.widest > 16 ? RandomWord(random, plan.widest - 16) : 0};
          ASSERT_EQ(bounds.Of(decision, key), ChildrenBound(decision, key)) << "decision " << d;
          ASSERT_EQ(bounds.Of(other, key), ChildrenBound(other, key)) << "decision " << d;
        }
      }
      EXPECT_EQ(groups != 0, together > 1);
    }
  }
}

// What a group makes of one record: its records (sorted: the lookahead
// puts them out in another order), the cycles it closes, whether every
// record fitted the labels, and the records met within it.
struct GroupMade {
  std::vector<std::array<uint64_t, kMaxKeyWords>> records;
  uint32_t closed = 0;
  bool fits = true;
  size_t between = 0, passed = 0;
};

// Records whose slots mostly hold two links, so that groups near the end
// close cycles and pass links over.
void RandomMostlyDone(std::mt19937_64& random, uint32_t slots, uint64_t* key) {
  key[0] = key[1] = 0;
  for (uint32_t s = 0; s < slots; ++s) {
    const uint64_t draw = random();
    frontier::SetSlot(key, s, draw % 4 != 0 ? frontier::kTwoLinks : (draw >> 8) % 16);
  }
}

GroupMade DecideGroupOf(const Decision* first, const uint64_t* record) {
  GroupMade made;
  auto out = [&](const uint64_t* key, const uint64_t&) {
    made.records.push_back({key[0], key[1]});
  };
  auto close = [&](const uint64_t&) { ++made.closed; };
  made.fits = DecideGroup<kMaxKeyWords>(first, record, uint64_t{1}, out, close, &made.between,
                                        &made.passed);
  std::sort(made.records.begin(), made.records.end());
  return made;
}

// Random records at every group of the plans with and without the
// lookahead (and with the partner check, which the links passed over must
// still apply): the same records, cycles and failures, the records met
// within the group counted alike, and some of them passed over, on the
// prime sums and on a ring of random links.
TEST(FrontierDecide, LookaheadMakesWhatTheGroupMakes) {
  std::mt19937_64 random(11);
  for (const PairTable& graph : TestTables()) {
    for (const bool check_partners : {false, true}) {
      FrontierPlan looking, passing;
      ASSERT_TRUE(MakeFrontierPlan(graph, {.check_partners = check_partners}, &looking));
      ASSERT_TRUE(MakeFrontierPlan(graph, {.check_partners = check_partners, .lookahead = false},
                                   &passing));
      ASSERT_EQ(looking.decisions.size(), passing.decisions.size());
      SCOPED_TRACE("L " + std::to_string(graph.size) + (check_partners ? ", checked" : ""));
      size_t passed = 0, closed = 0;
      for (size_t d = 0; d < looking.decisions.size(); ++d) {
        if (looking.decisions[d].links_after == 0) continue;
        for (int i = 0; i < 400; ++i) {
          uint64_t key[kMaxKeyWords] = {
              RandomWord(random, looking.widest),
              looking.widest > 16 ? RandomWord(random, looking.widest - 16) : 0};
          if (i % 2 != 0) RandomMostlyDone(random, looking.decisions[d].width, key);
          const GroupMade with = DecideGroupOf(&looking.decisions[d], key);
          const GroupMade without = DecideGroupOf(&passing.decisions[d], key);
          ASSERT_EQ(with.records, without.records) << "decision " << d;
          ASSERT_EQ(with.closed, without.closed) << "decision " << d;
          ASSERT_EQ(with.fits, without.fits) << "decision " << d;
          ASSERT_EQ(with.between, without.between) << "decision " << d;
          ASSERT_EQ(without.passed, 0u) << "decision " << d;
          ASSERT_LE(with.passed, with.between) << "decision " << d;
          passed += with.passed;
          closed += with.closed;
        }
      }
      EXPECT_GT(passed, 0u);
      EXPECT_GT(closed, 0u);
    }
  }
}

}  // namespace
