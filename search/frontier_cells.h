// The count cells of a frontier state: the words beside its record that hold
// the number of ways to reach it, added to by several workers at once.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "search/cycle_count.h"

namespace frontier {

// A count modulo 2^128, and as a double where that may wrap.
struct Count {
  CountWord exact = 0;
  double approx = 0.0;

  void Add(const Count& other) {
    exact += other.exact;
    approx += other.approx;
  }
};

// How a table entry holds its count: one word, two (modulo 2^128), or two
// and a double beside them. One word holds the count modulo 2^64, which is
// the count where the degrees bound it below 2^64; elsewhere it is exact as
// long as no count carries out of its word.
enum class CountCellsKind { kOneWord, kTwoWords, kTwoWordsAndDouble };

template <CountCellsKind kKind>
struct CountCells {
  static constexpr bool kApprox = kKind == CountCellsKind::kTwoWordsAndDouble;
  static constexpr uint32_t kWords =
      kKind == CountCellsKind::kOneWord ? 1 : (kKind == CountCellsKind::kTwoWords ? 2 : 3);

  // True when the sum carried out of a single word.
  static bool Add(uint64_t* cells, const Count& count) {
    const auto low = static_cast<uint64_t>(count.exact);
    const uint64_t old_low =
        std::atomic_ref<uint64_t>(cells[0]).fetch_add(low, std::memory_order_relaxed);
    if constexpr (kWords == 1) return old_low + low < old_low;
    if constexpr (kWords >= 2) {
      const auto high = static_cast<uint64_t>(count.exact >> 64);
      const uint64_t carry = old_low + low < old_low ? 1 : 0;
      if (high + carry != 0) {
        std::atomic_ref<uint64_t>(cells[1]).fetch_add(high + carry, std::memory_order_relaxed);
      }
    }
    if constexpr (kApprox) {
      std::atomic_ref<uint64_t> bits(cells[2]);
      uint64_t old = bits.load(std::memory_order_relaxed);
      while (!bits.compare_exchange_weak(
          old, std::bit_cast<uint64_t>(std::bit_cast<double>(old) + count.approx),
          std::memory_order_relaxed)) {
      }
    }
    return false;
  }

  static Count Load(const uint64_t* cells) {
    Count count;
    count.exact = cells[0];
    if constexpr (kWords >= 2) count.exact |= CountWord{cells[1]} << 64;
    if constexpr (kApprox) count.approx = std::bit_cast<double>(cells[2]);
    return count;
  }

  // The count from the sum of the closed cycles' counts.
  static CycleCount Result(const Count& total) {
    if constexpr (kApprox) return CountFromModular(total.exact, total.approx);
    return ExactCount(total.exact);
  }
};

}  // namespace frontier
