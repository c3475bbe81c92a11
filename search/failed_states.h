// The memory of the states a search found no cycle from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The states a search found no cycle from: each the set of values placed,
// the end value and e1, as a key of 128 bits (the exclusive or of one random
// key per placed value, mixed with keys of the end and of e1), in a bounded
// table where a new key takes the place of the one before it. Two
// different states share a key with a chance of about 2^-128 per pair.
class cFailedStates {
 public:
  struct Key {
    uint64_t low = 0, high = 0;
    Key operator^(const Key& other) const { return {low ^ other.low, high ^ other.high}; }
    bool operator==(const Key&) const = default;
  };

  static Key ValueKey(uint32_t v) { return {Mix(4 * uint64_t{v}), Mix(4 * uint64_t{v} + 1)}; }
  static Key StateKey(const Key& placed, uint32_t end, uint32_t second) {
    const uint64_t roles = uint64_t{end} << 32 | second;
    return placed ^ Key { Mix(4 * roles + 2), Mix(4 * roles + 3) };
  }

  bool Holds(const Key& key) const {
    return !slots_.empty() && slots_[key.low & (slots_.size() - 1)] == key;
  }
  // Without the memory for the table the search goes on without it.
  void Add(const Key& key) {
    if (++added_ > 2 * slots_.size() && slots_.size() < kMostSlots && !unavailable_) Grow();
    if (!slots_.empty()) slots_[key.low & (slots_.size() - 1)] = key;
  }

 private:
  // The table starts small, so that a short search pays for little of it,
  // and grows fourfold while twice as many keys as it holds came in, up to
  // 1 MiB.
  static constexpr size_t kFirstSlots = size_t{1} << 10;
  static constexpr size_t kMostSlots = size_t{1} << 16;

  void Grow();

  // SplitMix64's finaliser: a fixed random-looking key for every number.
  static uint64_t Mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
    x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
    return x ^ (x >> 31);
  }

  std::vector<Key> slots_;  // a power of two of them
  size_t added_ = 0;
  bool unavailable_ = false;
};
