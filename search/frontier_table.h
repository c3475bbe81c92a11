// The lock-free table of frontier states: open addressing over entries of a
// record and its count cells, which the workers fill at once without locks
// (an entry is claimed by its first word), in a block of pages that grows in
// place.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "support/platform.h"

namespace frontier {

// A table is sized this many times the states it may have to hold.
constexpr size_t kRoomNumerator = 4;
constexpr size_t kRoomDenominator = 3;
// A table sized for the records its decision is expected to make takes
// records up to this share of its slots; past it, it grows.
constexpr size_t kFullNumerator = 7;
constexpr size_t kFullDenominator = 8;
// Up to this size a growing table is given twice the room it needs; past it
// just that room, so that the two tables at the peak hold no entries to spare.
constexpr size_t kSmallTableBytes = size_t{16} << 20;
// A table keeps committed entries past its slots up to this share of them.
constexpr size_t kSlackDenominator = 4;
// A table to be read whose records fill less than this share of its slots
// is compacted first.
constexpr size_t kCompactNumerator = 2;
constexpr size_t kCompactDenominator = 3;

// A table read in slot order gives its records in the order of its hash. A
// table filled from it with the same seed would take the records that stay
// as they are in that order, each at the front of the pass over it, and the
// new records made so far land there as well: where the table is to hold
// fewer than its decision can make, the front passes one record a slot
// before the table is full and becomes one cluster that every later record
// probes through. So every table takes a seed of its own.
constexpr uint64_t kSeedStep = 0x9E3779B97F4A7C15u;
inline uint64_t SeedOfNext(uint64_t read_seed) {
  return read_seed + kSeedStep;
}

// New pages are touched in runs of a huge page, so that no two workers fault
// the same one (each would clear it), or of small pages below that.
constexpr size_t kHugeTouchBytes = size_t{2} << 20;
constexpr size_t kSmallTouchBytes = size_t{64} << 10;

// The new pages of a table, which the workers touch together in runs before
// they write it.
class cNewPages {
 public:
  void Set(uint64_t* words, size_t from, size_t to) {
    bytes_ = reinterpret_cast<unsigned char*>(words);
    from_ = from;
    to_ = to;
  }
  bool Pending() const { return bytes_ != nullptr; }
  // Each worker takes runs until none is left.
  void Touch() {
    const size_t run = to_ > kHugeTouchBytes ? kHugeTouchBytes : kSmallTouchBytes;
    for (;;) {
      const size_t k = from_ / run + next_run_.fetch_add(1, std::memory_order_relaxed);
      const size_t begin = std::max(from_, k * run);
      if (begin >= to_) return;
      std::memset(bytes_ + begin, 0, std::min(to_, (k + 1) * run) - begin);
    }
  }
  // Once every worker is done.
  void Clear() {
    bytes_ = nullptr;
    next_run_.store(0, std::memory_order_relaxed);
  }

 private:
  unsigned char* bytes_ = nullptr;
  size_t from_ = 0, to_ = 0;
  std::atomic<size_t> next_run_{0};
};

// Tables come from the system in pages, zeroed.
struct FreePages {
  size_t bytes = 0;
  void operator()(uint64_t* words) const { Platform.freePages(words, bytes); }
};

// Words straight from the system, zeroed; empty where none could be had.
class cPageBlock {
 public:
  explicit cPageBlock(size_t word_count = 0) {
    if (word_count == 0) return;
    const size_t bytes = word_count * sizeof(uint64_t);
    void* block = Platform.reservePages(bytes);
    if (block == nullptr) return;
    words_ =
        std::unique_ptr<uint64_t[], FreePages>(static_cast<uint64_t*>(block), FreePages{bytes});
    if (!Platform.commitPages(block, bytes)) words_.reset();
  }
  uint64_t* Words() const { return words_.get(); }
  size_t Bytes() const { return words_ ? words_.get_deleter().bytes : 0; }

 private:
  std::unique_ptr<uint64_t[], FreePages> words_;
};

// Entries of the record's kKeyWords, each complemented so that 0 marks an
// empty entry (no record has a word of all ones: that would be 16 ends of
// one path), then its count cells: kCellWords, or where that is 0 as many
// as the table is made with. Of the `capacity` entries committed (zeroed)
// in a block reserved for more, the first `slots` are in use; every other
// entry stays 0.
template <uint32_t kKeyWords, uint32_t kCellWords>
struct StateTable {
  explicit StateTable(uint32_t cell_words) : stride_(kKeyWords + cell_words) {}

  std::unique_ptr<uint64_t[], FreePages> words;
  size_t reserved = 0;  // bytes
  size_t capacity = 0;
  size_t slots = 0;
  size_t size = 0;  // records held
  // Of the hash that places the records (SeedOfNext).
  uint64_t seed = kSeedStep;

  size_t Stride() const {
    if constexpr (kCellWords != 0) return kKeyWords + kCellWords;
    return stride_;
  }
  size_t EntryBytes() const { return Stride() * sizeof(uint64_t); }
  size_t Bytes() const { return capacity * EntryBytes(); }
  uint64_t* Entry(size_t slot) const { return words.get() + slot * Stride(); }

  static size_t SlotsFor(size_t states) {
    return std::max<size_t>(64, states / kRoomDenominator * kRoomNumerator + 64);
  }

  // Makes the first entries room for `states` records within the budget,
  // `other_bytes` of it taken by the other table. A small table that must
  // grow gets twice the room it needs where the budget allows, so that it
  // seldom grows again; a large one only what it needs. It
  // grows in place, in a block reserved for the largest table the budget
  // allows (or, where no such address space is to be had, for this one), so
  // that its pages are new once and no block goes back to the system while
  // the workers run: that would stop every one of them. The bytes
  // [*new_from, *new_to) are new and not yet touched: the caller zeroes
  // them before the table is written.
  bool Prepare(size_t states, size_t budget, size_t other_bytes, size_t* new_from, size_t* new_to) {
    const size_t needed = SlotsFor(states);
    size = 0;
    *new_from = *new_to = 0;
    if (capacity >= needed) {
      slots = needed;
      ReturnSlack();
      return true;
    }
    const size_t entry_bytes = EntryBytes();
    const size_t room = (budget - std::min(budget, other_bytes)) / entry_bytes;
    if (needed > room) return false;
    const size_t spare = needed * entry_bytes <= kSmallTableBytes ? needed : 0;
    const size_t new_capacity = needed + std::min(spare, room - needed);
    const size_t bytes = new_capacity * entry_bytes;
    if (bytes > reserved) {
      words.reset();
      reserved = capacity = slots = 0;
      for (const size_t block_bytes : {budget, bytes}) {
        if (void* block = Platform.reservePages(block_bytes)) {
          words = std::unique_ptr<uint64_t[], FreePages>(static_cast<uint64_t*>(block),
                                                         FreePages{block_bytes});
          reserved = block_bytes;
          break;
        }
      }
      if (!words) return false;
    }
    if (!Platform.commitPages(words.get(), bytes)) return false;
    *new_from = Bytes();
    *new_to = bytes;
    capacity = new_capacity;
    slots = needed;
    return true;
  }

  // A table made much smaller than it was gives the pages past its slots
  // back to the system (they are empty), so that what it holds is what its
  // slots take; they come back zeroed where it grows again.
  void ReturnSlack() {
    const size_t slack = capacity - slots;
    if (slack * EntryBytes() < kSmallTableBytes || slack < slots / kSlackDenominator) return;
    Platform.decommitPages(words.get(), slots * EntryBytes(), Bytes());
    capacity = slots;
  }

  // A table only to be read in slot order from now on, holding far more
  // slots than records: its records move to the front in the order they
  // were in, and its slots end with them, the pages past them given back.
  // Read in order it gives the same records in the same order.
  void Compact() {
    if (Bytes() < kSmallTableBytes || slots / kCompactDenominator * kCompactNumerator < size)
      return;
    const size_t stride = Stride();
    size_t to = 0;
    for (size_t slot = 0; slot < slots; ++slot) {
      uint64_t* entry = Entry(slot);
      if (entry[0] == 0) continue;
      if (to != slot) {
        std::copy(entry, entry + stride, Entry(to));
        std::fill(entry, entry + stride, 0);
      }
      ++to;
    }
    slots = to;
    ReturnSlack();
  }

  // Moves the entries held out, as they stand, the first `first_count` to
  // `first` and the rest to `rest`, and empties the table, so that it can be
  // sized anew and they be put back (PutAbsent). The count moved.
  size_t MoveOut(uint64_t* first, size_t first_count, uint64_t* rest) {
    const size_t stride = Stride();
    size_t moved = 0;
    for (size_t slot = 0; slot < slots; ++slot) {
      const uint64_t* entry = Entry(slot);
      if (entry[0] == 0) continue;
      uint64_t* to =
          moved < first_count ? first + moved * stride : rest + (moved - first_count) * stride;
      std::copy(entry, entry + stride, to);
      ++moved;
    }
    std::memset(words.get(), 0, slots * EntryBytes());
    return moved;
  }

  // Puts an entry whose record the table does not hold.
  void PutAbsent(const uint64_t* from, bool shared) const {
    uint64_t key[kKeyWords];
    for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = ~from[k];
    bool claimed = false;
    uint64_t* entry = FindOrClaim(from, Home(key), &claimed, shared);
    std::copy(from + kKeyWords, from + Stride(), entry + kKeyWords);
  }

  // The slot where the search for a record starts.
  size_t Home(const uint64_t* key) const {
    uint64_t h = seed;
    for (uint32_t k = 0; k < kKeyWords; ++k) {
      h = (h ^ key[k]) * 0xBF58476D1CE4E5B9u;
      h ^= h >> 31;
    }
    h *= 0x94D049BB133111EBu;
    return static_cast<size_t>((static_cast<unsigned __int128>(h) * slots) >> 64);
  }

  // The entry of the complemented record `stored`, searched from `home`,
  // claimed for it (*claimed) where it has none yet; with atomics where the
  // table is `shared` by several workers.
  uint64_t* FindOrClaim(const uint64_t* stored, size_t home, bool* claimed, bool shared) const {
    for (size_t slot = home;;) {
      uint64_t* entry = Entry(slot);
      if (!shared) {
        *claimed = entry[0] == 0;
        if (*claimed) std::copy(stored, stored + kKeyWords, entry);
        if (*claimed || std::equal(stored, stored + kKeyWords, entry)) return entry;
        if (++slot == slots) slot = 0;
        continue;
      }
      std::atomic_ref<uint64_t> first(entry[0]);
      uint64_t seen = first.load(std::memory_order_acquire);
      if (seen == 0 && first.compare_exchange_strong(seen, stored[0], std::memory_order_acq_rel,
                                                     std::memory_order_acquire)) {
        for (uint32_t k = 1; k < kKeyWords; ++k) {
          std::atomic_ref<uint64_t>(entry[k]).store(stored[k], std::memory_order_release);
        }
        *claimed = true;
        return entry;
      }
      if (seen == stored[0] && RestMatches(entry, stored)) {
        *claimed = false;
        return entry;
      }
      if (++slot == slots) slot = 0;
    }
  }

 private:
  size_t stride_;

  // Whether the other words of a claimed entry are the record's, waiting
  // for the claiming worker to write them.
  static bool RestMatches(uint64_t* entry, const uint64_t* stored) {
    for (uint32_t k = 1; k < kKeyWords; ++k) {
      std::atomic_ref<uint64_t> word(entry[k]);
      uint64_t seen;
      while ((seen = word.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
      if (seen != stored[k]) return false;
    }
    return true;
  }
};

}  // namespace frontier
