// Pair tables drawn at random, read by a predicate, and the check of an
// exact count, for the tests that set counting methods against each other.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "search/cycle_count.h"
#include "search/frontier_orders.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "tests/search/count_words.h"

// An exact count, in both its parts.
inline bool SameCount(const CycleCount& count, uint64_t expected) {
  return FitsWord(count) && WordOf(count) == expected &&
         count.approx == static_cast<double>(expected);
}

// The table RandomPair reads.
inline std::vector<std::vector<bool>> random_links;

inline int32_t RandomPair(int32_t a, int32_t b, int32_t) {
  return random_links[a][b];
}

// Draws random_links for L values; with two_sided, links join only even and
// odd values.
inline void DrawLinks(std::mt19937& random, uint32_t L, double density, bool two_sided = false) {
  std::bernoulli_distribution link(density);
  random_links.assign(L, std::vector<bool>(L, false));
  for (uint32_t a = 0; a < L; ++a) {
    for (uint32_t b = a + 1; b < L; ++b) {
      if (two_sided && (a + b) % 2 == 0) continue;
      random_links[a][b] = random_links[b][a] = link(random);
    }
  }
  random_links[0][0] = link(random);
}

// Draws random_links for a ring of 40 values in the order v * 7 + 3 with 40
// random chords, which keeps 22 values open in the plain order: a frontier
// of records of two words. The number of values.
inline uint32_t DrawWideRing() {
  constexpr uint32_t kRing = 40;
  random_links.assign(kRing, std::vector<bool>(kRing, false));
  for (uint32_t v = 0; v < kRing; ++v) {
    const uint32_t a = (v * 7 + 3) % kRing, b = ((v + 1) * 7 + 3) % kRing;
    random_links[a][b] = random_links[b][a] = true;
  }
  std::mt19937 random(5);
  for (int chord = 0; chord < 40; ++chord) {
    const uint32_t a = random() % kRing, b = random() % kRing;
    if (a != b) random_links[a][b] = random_links[b][a] = true;
  }
  return kRing;
}

// The table with its values in the order the frontier chooses.
inline PairTable InFrontierOrder(const PairTable& plain) {
  uint32_t width = 0;
  PairTable reordered;
  ReorderPairTable(plain, ChooseFrontierOrder(plain, &width), &reordered);
  return reordered;
}

// The prime-sum table of L values at the offset, in the frontier's order.
inline PairTable PrimeSumsInFrontierOrder(uint32_t L, int32_t offset) {
  PairTable plain;
  BuildPairTable(L, offset, PairSumPrime, &plain);
  return InFrontierOrder(plain);
}
