// The vectors of the walk sums: the walk counts of kLanes subsets side by
// side, in 64-bit lanes (Narrow) or 128-bit lanes (Wide), with the two
// operations the walk steps need, and for 64-bit lanes the fold that keeps
// them modulo 2^k - 1. The arithmetic wraps modulo 2^64 or 2^128.
#pragma once

#include <cstdint>
#include <type_traits>

#include "search/cycle_count.h"

// Sixteen subsets side by side: four vectors of four 64-bit lanes per value.
constexpr uint32_t kLaneBits = 4;
constexpr uint32_t kLanes = 1u << kLaneBits;
// Vectors of four lanes, which the AVX2 copy holds in one register; wider
// vector types are split badly by the compilers, so a row of them.
using Quad = uint64_t __attribute__((vector_size(32)));

struct Narrow {
  Quad part[kLanes / 4];

  Narrow& operator+=(const Narrow& other) {
    for (uint32_t i = 0; i < kLanes / 4; ++i) part[i] += other.part[i];
    return *this;
  }
  Narrow& operator&=(const Narrow& mask) {
    for (uint32_t i = 0; i < kLanes / 4; ++i) part[i] &= mask.part[i];
    return *this;
  }
  uint64_t operator[](uint32_t l) const { return part[l / 4][l % 4]; }
};

// Folds 64-bit lanes modulo 2^bits - 1 (2^bits counts as 1): a lane below
// 2^64 comes out below 2^bits + 2^(64 - bits), the same number modulo 2^bits - 1.
inline void FoldLanes(Narrow* lanes, uint32_t bits) {
  const uint64_t low = (uint64_t{1} << bits) - 1;
  for (uint32_t i = 0; i < kLanes / 4; ++i) {
    lanes->part[i] = (lanes->part[i] & low) + (lanes->part[i] >> bits);
  }
}

// 128-bit lanes as a low and a high half, the carry taken from the low sum.
struct Wide {
  Narrow low, high;

  Wide& operator+=(const Wide& other) {
    for (uint32_t i = 0; i < kLanes / 4; ++i) {
      const Quad sum = low.part[i] + other.low.part[i];
      high.part[i] += other.high.part[i];
      high.part[i] -= (Quad)(sum < other.low.part[i]);  // all ones where it carried
      low.part[i] = sum;
    }
    return *this;
  }
  Wide& operator&=(const Wide& mask) {
    low &= mask.low;
    high &= mask.high;
    return *this;
  }
  CountWord operator[](uint32_t l) const { return CountWord{high[l]} << 64 | low[l]; }
};

// Sets lane l of a vector (by pointer: vectors wider than the baseline
// registers are not passed by value).
template <typename Lanes>
void SetLane(Lanes* lanes, uint32_t l, CountWord value) {
  if constexpr (std::is_same_v<Lanes, Narrow>) {
    lanes->part[l / 4][l % 4] = static_cast<uint64_t>(value);
  } else {
    lanes->low.part[l / 4][l % 4] = static_cast<uint64_t>(value);
    lanes->high.part[l / 4][l % 4] = static_cast<uint64_t>(value >> 64);
  }
}
