// What one decision makes of one record: the bounds a counter looks up for
// the decision after the current one are those ChildrenBound gives, for
// groups of one to four links, on records of one word and of two.
#include "search/frontier_decide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "search/frontier_count.h"
#include "search/frontier_plan.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "tests/search/count_checks.h"

namespace {

using frontier::cGroupBounds;
using frontier::ChildrenBound;
using frontier::Decision;
using frontier::FrontierPlan;
using frontier::kMaxKeyWords;

// Records of random slots over the plan's width: every kind of slot (no
// link, two links, the end of a path) at every place.
uint64_t RandomWord(std::mt19937_64& random, uint32_t slots) {
  const uint64_t word = random();
  return slots >= 16 ? word : word & ((uint64_t{1} << (4 * slots)) - 1);
}

TEST(FrontierDecide, LookedUpBoundsAreThoseOfChildrenBound) {
  PropertyParameters = {0, 0};
  PairTable prime_sums = PrimeSumsInFrontierOrder(26, 1);
  PairTable ring;
  BuildPairTable(DrawWideRing(), 0, RandomPair, &ring);
  std::mt19937_64 random(7);
  for (const PairTable* graph : {&prime_sums, &ring}) {
    for (const uint32_t together : {1u, 2u, 3u, 4u}) {
      FrontierPlan plan;
      ASSERT_TRUE(MakeFrontierPlan(*graph, {.links_together = together}, &plan));
      SCOPED_TRACE("L " + std::to_string(graph->size) + ", width " + std::to_string(plan.widest) +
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

}  // namespace
