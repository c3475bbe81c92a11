// The count cells of a frontier state: the words beside its record that hold
// the number of ways to reach it modulo 2^(64 N), added to by several
// workers at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "search/big_count.h"

namespace frontier {

// Adds the count to the cells, word by word from the lowest, each word's
// carry going into the next, and tells whether one carried out of the last.
// Where the cells are shared, every word is added to atomically, so that the
// sum of all the adds that several workers make is exact modulo
// 2^(64 words), in any order; one thread alone adds plainly.
inline bool AddCount(uint64_t* cells, const uint64_t* count, uint32_t words, bool shared) {
  uint64_t carry = 0;
  for (uint32_t k = 0; k < words; ++k) {
    const uint64_t add = count[k] + carry;
    carry = add < carry ? 1 : 0;  // all ones and a carry: 0 here, 1 to the next
    if (add == 0) continue;
    const uint64_t old =
        shared ? std::atomic_ref<uint64_t>(cells[k]).fetch_add(add, std::memory_order_relaxed)
               : std::exchange(cells[k], cells[k] + add);
    carry += old + add < old ? 1 : 0;
  }
  return carry != 0;
}

// A sum of counts on one worker (the cycles it closed), in as many words as
// the cells and at least two: single words summed are exact up to 2^128.
class cCountSum {
 public:
  explicit cCountSum(uint32_t cell_words) : words_(cell_words < 2 ? 2 : cell_words, 0) {}

  void Add(const uint64_t* count, uint32_t cell_words) {
    uint64_t carry = 0;
    for (uint32_t k = 0; k < words_.size(); ++k) {
      const uint64_t add = (k < cell_words ? count[k] : 0) + carry;
      carry = add < carry ? 1 : 0;
      words_[k] += add;
      carry += words_[k] < add ? 1 : 0;
    }
  }
  void Add(const cCountSum& other) {
    Add(other.words_.data(), static_cast<uint32_t>(other.words_.size()));
  }
  void Clear() { words_.assign(words_.size(), 0); }
  const std::vector<uint64_t>& Words() const { return words_; }

  // The sum modulo 2^(64 words).
  BigCount Value(uint32_t words) const {
    BigCount value = 0;
    for (uint32_t k = words < words_.size() ? words : static_cast<uint32_t>(words_.size());
         k-- > 0;) {
      value <<= 64;
      value += words_[k];
    }
    return value;
  }

 private:
  std::vector<uint64_t> words_;
};

// Cells of a fixed number of words (1 or 2: the counts below 2^128), the
// count of a state copied as it goes from a record to the records made of it.
template <uint32_t kWords>
struct FixedCountCells {
  static constexpr uint32_t kFixedWords = kWords;
  using Count = std::array<uint64_t, kWords>;

  explicit FixedCountCells(uint32_t) {}
  static constexpr uint32_t Words() { return kWords; }
  static Count Load(const uint64_t* cells) {
    Count count;
    for (uint32_t k = 0; k < kWords; ++k) count[k] = cells[k];
    return count;
  }
  static const uint64_t* WordsOf(const Count& count) { return count.data(); }
  Count One() const {
    Count one{};
    one[0] = 1;
    return one;
  }
};

// Cells of any number of words, set when the counter is made. A count is
// not copied: it is read where it stands, in its entry of the table being
// decided, which the counter keeps until every record made of it is put.
class cWideCountCells {
 public:
  static constexpr uint32_t kFixedWords = 0;
  using Count = const uint64_t*;

  explicit cWideCountCells(uint32_t words) : words_(words), one_(words, 0) { one_[0] = 1; }
  uint32_t Words() const { return words_; }
  static Count Load(const uint64_t* cells) { return cells; }
  static const uint64_t* WordsOf(const Count& count) { return count; }
  Count One() const { return one_.data(); }

 private:
  uint32_t words_;
  std::vector<uint64_t> one_;
};

}  // namespace frontier
