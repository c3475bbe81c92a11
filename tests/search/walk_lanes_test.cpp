// The lanes of the walk sums: sums wrap lane by lane exactly as the scalar
// words do, carries included, masks keep whole lanes, and folds keep the
// residue modulo 2^k - 1.
#include "search/walk_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "search/residues.h"

namespace {

template <typename Lanes>
void CheckSumsAndMasks(int bits) {
  std::mt19937_64 random(bits);
  const CountWord top = bits == 128 ? ~CountWord{0} : (CountWord{1} << bits) - 1;
  for (int round = 0; round < 200; ++round) {
    Lanes a{}, b{}, mask{};
    CountWord expected[kLanes], masked[kLanes];
    for (uint32_t l = 0; l < kLanes; ++l) {
      // Values near the top of the range, so that most sums carry or wrap.
      const CountWord x = top - (CountWord{random()} << 64 | random()) % (top / 4 + 1);
      const CountWord y = top - (CountWord{random()} << 64 | random()) % (top / 4 + 1);
      SetLane(&a, l, x);
      SetLane(&b, l, y);
      expected[l] = (x + y) & top;
      const bool keep = random() & 1;
      SetLane(&mask, l, keep ? ~CountWord{0} : 0);
      masked[l] = keep ? expected[l] : 0;
    }
    a += b;
    for (uint32_t l = 0; l < kLanes; ++l) ASSERT_EQ(CountWord{a[l]}, expected[l]) << "lane " << l;
    a &= mask;
    for (uint32_t l = 0; l < kLanes; ++l) ASSERT_EQ(CountWord{a[l]}, masked[l]) << "lane " << l;
  }
}

TEST(WalkLanes, NarrowWrapsModulo2To64) {
  CheckSumsAndMasks<Narrow>(64);
}

TEST(WalkLanes, WideCarriesIntoTheHighHalf) {
  CheckSumsAndMasks<Wide>(128);
}

TEST(WalkLanes, WideCarriesEvenFromAnAllOnesLowHalf) {
  Wide a{}, b{};
  SetLane(&a, 3, (CountWord{5} << 64) | ~uint64_t{0});
  SetLane(&b, 3, (CountWord{7} << 64) | ~uint64_t{0});
  a += b;
  EXPECT_EQ(a[3], (CountWord{13} << 64) | (~uint64_t{0} - 1));
  EXPECT_EQ(a[2], 0u);
}

}  // namespace

// A fold keeps each lane's value modulo 2^k - 1 and brings it below
// 2^k + 2^(64 - k), whatever the lane held: the sum of 63 folded lanes
// stays below 2^64 for every k the residues use.
TEST(WalkLanes, FoldKeepsTheResidueAndBoundsTheLane) {
  std::mt19937_64 random(7);
  for (const uint32_t bits : kResidueBits) {
    const uint64_t modulus = (uint64_t{1} << bits) - 1;
    for (int round = 0; round < 200; ++round) {
      Narrow lanes{};
      uint64_t before[kLanes];
      for (uint32_t l = 0; l < kLanes; ++l) {
        before[l] = l == 0 ? ~uint64_t{0} : l == 1 ? modulus : random() >> (l % 8);
        SetLane(&lanes, l, before[l]);
      }
      FoldLanes(&lanes, bits);
      for (uint32_t l = 0; l < kLanes; ++l) {
        ASSERT_EQ(lanes[l] % modulus, before[l] % modulus) << "lane " << l;
        ASSERT_LT(lanes[l], (uint64_t{1} << bits) + (uint64_t{1} << (64 - bits)));
      }
    }
    EXPECT_LT(63.0 * (std::ldexp(1.0, static_cast<int>(bits)) + 64.0), 0x1p64);
  }
}
