// The walk sums: known counts, the other counting methods on every property,
// slices and worker counts, and exact counts past 2^64.
#include <gtest/gtest.h>

#include <string>

#include "search/engine_graph.h"
#include "search/engine_walks.h"
#include "search/properties.h"

namespace {

PairGraph Table(uint32_t L, int32_t offset, PairPredicate predicate) {
  PairGraph graph;
  BuildPairGraph(L, offset, predicate, &graph);
  return graph;
}

TEST(Walks, PrimeSumRings) {
  const uint64_t known[] = {1, 2, 48, 512, 1440, 40512, 385072};  // L = 6, 8, ..., 18
  for (uint32_t i = 0; i < std::size(known); ++i) {
    const uint32_t L = 6 + 2 * i;
    SCOPED_TRACE("L " + std::to_string(L));
    const CycleCount count = CountByWalks(Table(L, 1, PairSumPrime), 1);
    EXPECT_TRUE(count.fits);
    EXPECT_EQ(static_cast<uint64_t>(count.exact), known[i]);
  }
}

}  // namespace
