// Counting programmes for mode 3.
//
// Subsets: paths[S][j] is the number of paths that start at 0, visit exactly
// the values of S (0 not included) and end at j. A cycle is a path over all
// values that ends at a partner of 0; every cycle is met in both directions.
//
// Frontier: the values are taken in increasing order and, for each value v,
// its links to smaller values are decided one by one (taken or not). A state
// records, for each open value (placed, with a partner still to come),
// whether it has no link, two links, or ends a path; the two ends of one path
// carry the same label, the labels numbered by first end, so that equal
// states have equal records of 4 bits a value. States with equal records are
// merged and their counts added. A state is dropped as soon as a value can no
// longer reach two links with the links left undecided; the cycle closes
// when the two ends of one path are linked at the last value with every
// other value done.
//
// Each decision reads one table of states and writes the next, which is
// sized beforehand for every state the decision can make: the workers insert
// into it at once without locks (an entry is claimed by its first word) and
// meet only between decisions. Counts are kept in one word: modulo 2^64
// where the degrees bound the count below that, elsewhere watched for a
// carry out of the word, which starts the run again with two words: modulo
// 2^128, exact where the degrees bound the count below 2^127, and beyond
// that with a double beside them that tells whether the modular count is
// the count.
#include "search/engine_count.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "search/count_progress.h"
#include "support/platform.h"
#include "support/workers.h"

namespace {

// Slot values of the working form of a record.
constexpr uint8_t kNoLink = 0;
constexpr uint8_t kTwoLinks = 1;
constexpr uint8_t kPartnerBase = 2;  // kPartnerBase + slot of the other end

// Packed records: 4 bits a slot, 16 slots a word, holding kNoLink, kTwoLinks
// or the label of the value's path (kPartnerBase up to kLastLabel).
constexpr uint32_t kSlotsPerWord = 16;
constexpr uint32_t kLastLabel = 15;
constexpr uint32_t kMaxKeyWords = 2;
constexpr uint32_t kMaxWidth = kMaxKeyWords * kSlotsPerWord;

uint32_t SlotOf(const uint64_t* words, uint32_t slot) {
  return static_cast<uint32_t>(words[slot / kSlotsPerWord] >> (4 * (slot % kSlotsPerWord))) & 15;
}

void SetSlot(uint64_t* words, uint32_t slot, uint32_t value) {
  const uint32_t shift = 4 * (slot % kSlotsPerWord);
  uint64_t& word = words[slot / kSlotsPerWord];
  word = (word & ~(uint64_t{15} << shift)) | (uint64_t{value} << shift);
}

// Takes the slot out of a record, the slots above it moving down by one.
template <uint32_t kKeyWords>
void RemoveSlot(uint64_t* words, uint32_t slot) {
  const uint32_t k = slot / kSlotsPerWord, shift = 4 * (slot % kSlotsPerWord);
  const uint64_t below = shift == 0 ? 0 : ~uint64_t{0} >> (64 - shift);
  words[k] = (words[k] & below) | ((words[k] >> 4) & ~below);
  for (uint32_t next = k + 1; next < kKeyWords; ++next) {
    words[next - 1] |= words[next] << 60;
    words[next] >>= 4;
  }
}

// Whether a record uses the last label, so that no path more can be opened
// (the labels in use are always kPartnerBase up to some label).
template <uint32_t kKeyWords>
bool UsesLastLabel(const uint64_t* words) {
  constexpr uint64_t kLowBits = 0x1111111111111111u;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    const uint64_t w = words[k];
    if ((w & (w >> 1) & (w >> 2) & (w >> 3) & kLowBits) != 0) return true;
  }
  return false;
}

// Numbers the labels of a record anew by first end, reading label `from` as
// `to` (two paths joined into one), so that equal states get equal records.
// Only the slots that hold a label are visited; the others are copied.
template <uint32_t kKeyWords>
void Renumber(const uint64_t* record, uint32_t from, uint32_t to, uint64_t* words) {
  constexpr uint64_t kLowBits = 0x1111111111111111u;
  uint8_t renamed[kLastLabel + 1] = {};  // 0: not met yet
  uint32_t next_label = kPartnerBase;
  for (uint32_t k = 0; k < kKeyWords; ++k) {
    const uint64_t word = record[k];
    // A label is kPartnerBase or more: one of a slot's upper three bits set.
    uint64_t labels = ((word >> 1) | (word >> 2) | (word >> 3)) & kLowBits;
    uint64_t renumbered = word & ~(labels * 15);
    for (; labels != 0; labels &= labels - 1) {
      const auto shift = static_cast<uint32_t>(std::countr_zero(labels));
      uint32_t label = static_cast<uint32_t>(word >> shift) & 15;
      if (label == from) label = to;
      if (renamed[label] == 0) renamed[label] = static_cast<uint8_t>(next_label++);
      renumbered |= uint64_t{renamed[label]} << shift;
    }
    words[k] = renumbered;
  }
}

// Whether a value with this slot value (working or packed) can still get its
// two links from the links left undecided.
bool CanFinish(uint32_t value, uint32_t undecided) {
  return value == kTwoLinks || undecided >= (value == kNoLink ? 2u : 1u);
}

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

// The count words of a table entry, added to by several workers at once.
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

// One decision of the programme: a link (u, v) left out or taken, or the
// values whose partners are all decided leaving the frontier. The values
// leave in the pass of v's last link, from the records it makes (leaving
// merges no records: every value that leaves has two links), or in a pass
// of their own where v has no link to a smaller value. The first two links
// of v are decided in one pass: the records the first makes are all
// different (they differ from the record in v's slot, which had no link
// before), so that a table between them would merge none, and they go
// straight on to the second (key 8 at offset 1, L 28: a fifth fewer
// records written).
struct Step {
  uint32_t width = 0;           // slots of the records it reads
  uint32_t value = 0;           // v, the value being taken
  bool first_of_value = false;  // the limits are looked at before it
  bool link = false;            // a link is decided
  bool leave = false;           // values leave, after the link if there is one
  // A link: the slots of u and v, the links each has left undecided after
  // this one, and whether v is the last value.
  uint32_t us = 0, vs = 0, u_left = 0, v_left = 0;
  bool last_value = false;
  // Where the link is v's second, its first in the same pass: u's slot and
  // the links u and v have left undecided after it.
  bool pair = false;
  uint32_t first_us = 0, first_u_left = 0, first_v_left = 0;
  // Leaving: the slots that leave, from the highest down, and all their
  // bits.
  std::array<uint8_t, kMaxWidth> leaving_slots{};
  uint32_t leaving_count = 0;
  std::array<uint64_t, kMaxKeyWords> leaving{};
};

// The number of states grows by about this factor for each value more open
// at once (measured: 3 to 4 on the prime-sum and Gray tables).
constexpr double kStateGrowth = 3.5;
// Fewer states than this say too little about the growth to project from.
constexpr size_t kProjectFrom = 1024;

// The decisions of a run, and per value v the width while v is taken, the
// largest width from there on, and the sum over the values from v on of
// their links to smaller values, each weighted by kStateGrowth^width, from
// which the visits left and the peak of the states are projected.
struct FrontierPlan {
  std::vector<Step> steps;
  uint32_t widest = 0;
  std::vector<uint32_t> width;
  std::vector<uint32_t> widest_from;
  std::vector<double> weighted_links_from;
};

// False when the frontier gets wider than a record holds.
bool MakePlan(const PairGraph& graph, FrontierPlan* plan) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> open;  // the open values, in increasing order
  std::vector<uint32_t> slot_of(L, 0);
  std::vector<uint32_t> undecided = graph.degree;
  std::vector<double> links(L, 0.0);
  plan->width.assign(L, 0);
  for (uint32_t v = 0; v < L; ++v) {
    if (open.size() + 1 > kMaxWidth) return false;
    slot_of[v] = static_cast<uint32_t>(open.size());
    open.push_back(v);
    const auto width = static_cast<uint32_t>(open.size());
    plan->width[v] = width;
    plan->widest = std::max(plan->widest, width);
    uint32_t decided = 0;  // v's links to smaller values so far
    ForEachPartner(graph, v, [&](uint32_t u) {
      if (u >= v) return;
      links[v] += 1.0;
      if (++decided == 2) {
        Step& pair = plan->steps.back();
        pair.pair = true;
        pair.first_us = std::exchange(pair.us, slot_of[u]);
        pair.first_u_left = std::exchange(pair.u_left, --undecided[u]);
        pair.first_v_left = std::exchange(pair.v_left, --undecided[v]);
        return;
      }
      Step step;
      step.width = width;
      step.value = v;
      step.first_of_value = decided == 1;
      step.link = true;
      step.us = slot_of[u];
      step.vs = slot_of[v];
      step.u_left = --undecided[u];
      step.v_left = --undecided[v];
      step.last_value = v + 1 == L;
      plan->steps.push_back(step);
    });
    std::vector<uint32_t> still_open;
    for (uint32_t s = 0; s < width; ++s) {
      if (graph.largest[open[s]] > v) {
        slot_of[open[s]] = static_cast<uint32_t>(still_open.size());
        still_open.push_back(open[s]);
      }
    }
    if (still_open.size() < width) {
      // In the pass of v's last link, or in one of their own.
      if (decided == 0) {
        Step own;
        own.width = width;
        own.value = v;
        own.first_of_value = true;
        plan->steps.push_back(own);
      }
      Step& step = plan->steps.back();
      step.leave = true;
      for (uint32_t s = width; s-- > 0;) {
        if (graph.largest[open[s]] <= v) {
          step.leaving_slots[step.leaving_count++] = static_cast<uint8_t>(s);
          SetSlot(step.leaving.data(), s, 15);
        }
      }
      open = std::move(still_open);
    }
  }
  plan->widest_from.assign(L + 1, 0);
  plan->weighted_links_from.assign(L + 1, 0.0);
  for (uint32_t v = L; v-- > 0;) {
    plan->widest_from[v] = std::max(plan->widest_from[v + 1], plan->width[v]);
    plan->weighted_links_from[v] =
        plan->weighted_links_from[v + 1] + links[v] * std::pow(kStateGrowth, plan->width[v]);
  }
  return true;
}

// Workers meeting between decisions; the last to arrive runs the completion
// before any goes on. Waiting spins, then yields.
class StepBarrier {
 public:
  void SetParties(uint32_t parties) { parties_.store(parties, std::memory_order_relaxed); }

  template <typename Completion>
  void Arrive(Completion&& completion) {
    const uint32_t generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 ==
        parties_.load(std::memory_order_relaxed)) {
      arrived_.store(0, std::memory_order_relaxed);
      completion();
      generation_.store(generation + 1, std::memory_order_release);
      return;
    }
    for (uint32_t spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins) {
      if (spins >= kSpins) std::this_thread::yield();
    }
  }

 private:
  static constexpr uint32_t kSpins = 4096;
  std::atomic<uint32_t> parties_{1};
  std::atomic<uint32_t> arrived_{0};
  std::atomic<uint32_t> generation_{0};
};

// A table is sized this many times the states it may have to hold.
constexpr size_t kRoomNumerator = 4;
constexpr size_t kRoomDenominator = 3;
// Memory of one state at the peak, in entries: its table and the next, each
// with that room, the next holding up to about 1.25 times as many.
constexpr double kEntriesPerState = 3.0;
// Below this many states one thread takes the decisions: workers would cost
// more than they save.
constexpr size_t kStatesForWorkers = size_t{1} << 10;
// Up to this size a growing table is given twice the room it needs.
constexpr size_t kSmallTableBytes = size_t{16} << 20;
// Entries a worker takes at a time, at the least, and the share of what is
// left that it takes: one in this many per worker.
constexpr size_t kLeastRunEntries = 256;
constexpr size_t kRunsPerWorker = 8;
// New pages are touched in runs of a huge page, so that no two workers fault
// the same one (each would clear it), or of small pages below that.
constexpr size_t kHugeTouchBytes = size_t{2} << 20;
constexpr size_t kSmallTouchBytes = size_t{64} << 10;

// Tables come from the system in pages, zeroed.
struct FreePages {
  size_t bytes = 0;
  void operator()(uint64_t* words) const { Platform.freePages(words, bytes); }
};

template <uint32_t kKeyWords, CountCellsKind kCountKind>
class FrontierCounter final : public FrontierRun::Body {
  using Cells = CountCells<kCountKind>;
  static constexpr uint32_t kStride = kKeyWords + Cells::kWords;

 public:
  // With watch_carries, a count carrying out of its words fails the run
  // (Overflowed); without, the counts are taken modulo 2^64 (one word) or
  // 2^128.
  FrontierCounter(FrontierPlan&& plan, const FrontierLimits& limits, uint32_t workers,
                  bool watch_carries)
      : plan_(std::move(plan)),
        budget_(limits.memory_budget),
        max_visits_(limits.max_visits),
        workers_(workers),
        watch_carries_(watch_carries),
        tallies_(workers) {}

  FrontierRun::Outcome Run(double pause_at) override {
    pause_at_ = pause_at;
    if (!started_) {
      started_ = true;
      Start();
    }
    while (!failed_ && !done_) {
      if (pausing_) {
        if (visits_ >= pause_at_) return FrontierRun::Outcome::kPaused;
        pausing_ = false;
      }
      stop_ = false;
      if (hand_over_) {
        hand_over_ = false;
        handed_over_ = true;
      }
      if (!handed_over_) {
        barrier_.SetParties(1);
        Drive(0, 1);
        continue;
      }
      // No worker may meet the others while the barrier counts fewer than
      // there are: it counts all asked for until each sets the number that
      // came (fewer when no more threads could be had).
      barrier_.SetParties(workers_);
      RunTogether(workers_, [&](uint32_t worker, uint32_t workers) {
        barrier_.SetParties(workers);
        Drive(worker, workers);
      });
    }
    return failed_ ? FrontierRun::Outcome::kFailed : FrontierRun::Outcome::kCounted;
  }

  double ProjectedVisits() const override { return std::max(projected_visits_, visits_); }

  CycleCount Result() const override {
    if (Cells::kWords == 1 && !watch_carries_) {
      return ExactCount(static_cast<uint64_t>(total_.exact));
    }
    return Cells::Result(total_);
  }

  bool Overflowed() const override { return overflowed_.load(std::memory_order_relaxed); }

 private:
  // A table of states: an open-addressing table of entries that hold the
  // record, each word complemented so that 0 marks an empty entry (no record
  // has a word of all ones: that would be 16 ends of one path), and its
  // count. Of the `capacity` entries committed (zeroed) in a block reserved
  // for more, the first `slots` are in use; every other entry stays 0.
  struct Table {
    std::unique_ptr<uint64_t[], FreePages> words;
    size_t reserved = 0;  // bytes
    size_t capacity = 0;
    size_t slots = 0;
    size_t size = 0;  // records held

    size_t Bytes() const { return capacity * kStride * sizeof(uint64_t); }
    uint64_t* Entry(size_t slot) const { return words.get() + slot * kStride; }
  };

  // What a worker found in one decision, added up between decisions.
  struct alignas(64) Tally {
    size_t claimed = 0;  // new records
    size_t bound = 0;    // the most records the next decision can make of them
    size_t between = 0;  // records made by the first link of a pair
    Count closed;        // cycles closed
  };

  static uint64_t Hash(const uint64_t* key) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (uint32_t k = 0; k < kKeyWords; ++k) {
      h = (h ^ key[k]) * 0xBF58476D1CE4E5B9u;
      h ^= h >> 31;
    }
    return h * 0x94D049BB133111EBu;
  }

  // The records a decision can make of this one: up to two for a link, four
  // for a pair, one for leaving.
  static size_t ChildrenBound(const Step& step, const uint64_t* key) {
    if (!step.link) return 1;
    const uint32_t a = SlotOf(key, step.us);
    if (!step.pair) return LinkBound(step, a, SlotOf(key, step.vs));
    // The first link changes only u's slot and v's: v, with no link before,
    // has none when it is left out and ends a path when it is taken.
    const uint32_t first_a = SlotOf(key, step.first_us);
    size_t bound = 0;
    if (CanFinish(first_a, step.first_u_left) && CanFinish(kNoLink, step.first_v_left)) {
      bound += LinkBound(step, a, kNoLink);
    }
    const uint32_t taken_a = first_a == kNoLink ? kPartnerBase : kTwoLinks;
    if (first_a != kTwoLinks && CanFinish(taken_a, step.first_u_left) &&
        CanFinish(kPartnerBase, step.first_v_left)) {
      bound += LinkBound(step, a, kPartnerBase);
    }
    return bound;
  }

  static size_t LinkBound(const Step& step, uint32_t a, uint32_t b) {
    const size_t left_out = CanFinish(a, step.u_left) && CanFinish(b, step.v_left) ? 1 : 0;
    const size_t taken = a != kTwoLinks && b != kTwoLinks ? 1 : 0;
    return left_out + taken;
  }

  // Makes the table's first entries room for `states` records within the
  // budget, the other table included. A table that must grow gets room to
  // spare where the budget allows (twice what it needs while small, a
  // quarter more when large), so that it seldom grows again. It grows in
  // place, in a block reserved for the largest table the budget allows (or,
  // where no such address space is to be had, for this one), so that its
  // pages are new once and no block goes back to the system while the
  // workers run: that would stop every one of them.
  bool Prepare(Table* table, const Table& other, size_t states) {
    const size_t needed = std::max<size_t>(64, states / kRoomDenominator * kRoomNumerator + 64);
    table->size = 0;
    if (table->capacity >= needed) {
      table->slots = needed;
      return true;
    }
    constexpr size_t kEntryBytes = kStride * sizeof(uint64_t);
    const size_t room = (budget_ - std::min(budget_, other.Bytes())) / kEntryBytes;
    if (needed > room) return false;
    const size_t spare = needed * kEntryBytes <= kSmallTableBytes ? needed : needed / 4;
    const size_t capacity = needed + std::min(spare, room - needed);
    const size_t bytes = capacity * kEntryBytes;
    if (bytes > table->reserved) {
      table->words.reset();
      table->reserved = table->capacity = table->slots = 0;
      for (const size_t size : {budget_, bytes}) {
        if (void* block = Platform.reservePages(size)) {
          table->words = std::unique_ptr<uint64_t[], FreePages>(static_cast<uint64_t*>(block),
                                                                FreePages{size});
          table->reserved = size;
          break;
        }
      }
      if (!table->words) return false;
    }
    if (!Platform.commitPages(table->words.get(), bytes)) return false;
    // The new part is touched before the decision writes it, in runs:
    // workers meeting fresh pages at random while they insert wait for the
    // kernel far longer.
    untouched_ = handed_over_ ? table->words.get() : nullptr;
    touch_from_ = table->Bytes();
    touch_to_ = bytes;
    if (!handed_over_) {
      std::memset(reinterpret_cast<unsigned char*>(table->words.get()) + touch_from_, 0,
                  touch_to_ - touch_from_);
    }
    table->capacity = capacity;
    table->slots = needed;
    return true;
  }

  // Children waiting to be put into the next table, their entries fetched
  // ahead so that the waits for memory overlap.
  struct Staged {
    uint64_t stored[kKeyWords];  // the record, complemented
    size_t slot;
    Count count;
  };
  static constexpr uint32_t kBatch = 16;
  struct Batch {
    Staged staged[kBatch];
    uint32_t size = 0;
  };

  void Put(const uint64_t* key, const Count& count, Batch* batch, Tally* tally) {
    Staged& staged = batch->staged[batch->size++];
    for (uint32_t k = 0; k < kKeyWords; ++k) staged.stored[k] = ~key[k];
    staged.slot =
        static_cast<size_t>((static_cast<unsigned __int128>(Hash(key)) * next_.slots) >> 64);
    staged.count = count;
    __builtin_prefetch(next_.Entry(staged.slot), 1);
    if (batch->size == kBatch) Flush(batch, tally);
  }

  void Flush(Batch* batch, Tally* tally) {
    for (uint32_t i = 0; i < batch->size; ++i) Insert(batch->staged[i], tally);
    batch->size = 0;
  }

  // Adds the count to the record in the next table; a worker that claims a
  // new entry tallies it and what the decision after the next can make of it.
  void Insert(const Staged& staged, Tally* tally) {
    const uint64_t* stored = staged.stored;
    for (size_t slot = staged.slot;;) {
      uint64_t* entry = next_.Entry(slot);
      std::atomic_ref<uint64_t> first(entry[0]);
      uint64_t seen = first.load(std::memory_order_acquire);
      bool claimed = false;
      if (seen == 0 && first.compare_exchange_strong(seen, stored[0], std::memory_order_acq_rel,
                                                     std::memory_order_acquire)) {
        for (uint32_t k = 1; k < kKeyWords; ++k) {
          std::atomic_ref<uint64_t>(entry[k]).store(stored[k], std::memory_order_release);
        }
        claimed = true;
        seen = stored[0];
      }
      if (seen == stored[0] && (claimed || RestMatches(entry, stored))) {
        if (Cells::Add(entry + kKeyWords, staged.count) && watch_carries_) {
          overflowed_.store(true, std::memory_order_relaxed);
          failed_.store(true, std::memory_order_relaxed);
        }
        if (claimed) {
          ++tally->claimed;
          if (following_ != nullptr) {
            uint64_t key[kKeyWords];
            for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = ~stored[k];
            tally->bound += ChildrenBound(*following_, key);
          }
        }
        return;
      }
      if (++slot == next_.slots) slot = 0;
    }
  }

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

  // Decides the link in the states of one run of entries, or both links of
  // a pair.
  void Link(const Step& step, size_t begin, size_t end, Batch* batch, Tally* tally) {
    uint64_t record[kKeyWords];
    bool fits = true;  // no record needs more labels than there are
    auto emit = [&](const uint64_t* made, const Count& count) {
      Emit(step, made, count, batch, tally);
    };
    auto second = [&](const uint64_t* made, const Count& count) {
      ++tally->between;
      fits = DecideLink<false>(step, made, count, tally, emit) && fits;
    };
    for (size_t i = begin; i < end && fits; ++i) {
      const uint64_t* entry = current_.Entry(i);
      if (entry[0] == 0) continue;
      for (uint32_t k = 0; k < kKeyWords; ++k) record[k] = ~entry[k];
      const Count count = Cells::Load(entry + kKeyWords);
      fits = step.pair ? DecideLink<true>(step, record, count, tally, second) && fits
                       : DecideLink<false>(step, record, count, tally, emit);
    }
    if (!fits) failed_.store(true, std::memory_order_relaxed);
  }

  // Decides one link for one record, the first of a pair or the step's own,
  // and hands each record it makes to `out`; false where a path more is
  // opened than there are labels.
  template <bool kFirst, typename Out>
  static bool DecideLink(const Step& step, const uint64_t* record, const Count& count, Tally* tally,
                         Out&& out) {
    const uint32_t us = kFirst ? step.first_us : step.us, vs = step.vs;
    const uint32_t u_left = kFirst ? step.first_u_left : step.u_left;
    const uint32_t v_left = kFirst ? step.first_v_left : step.v_left;
    uint64_t key[kKeyWords], made[kKeyWords];
    for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = record[k];
    const uint32_t a = SlotOf(key, us), b = SlotOf(key, vs);
    if (CanFinish(a, u_left) && CanFinish(b, v_left)) out(key, count);
    if (a == kTwoLinks || b == kTwoLinks) return true;
    if (a == b && a != kNoLink) {
      // u and v end the same path: the cycle closes, which is a complete
      // cycle only at the last value with every other open value done.
      if (!kFirst && step.last_value && AllDoneBut(key, step.width, us, vs)) {
        tally->closed.Add(count);
      }
      return true;
    }
    // Taken, the link opens a path (the last label stands for it until the
    // labels are numbered anew), lengthens one, or joins two.
    uint32_t new_a = kTwoLinks, new_b = kTwoLinks, from = kNoLink, to = kNoLink;
    if (a == kNoLink && b == kNoLink) {
      new_a = new_b = kLastLabel;
    } else if (a == kNoLink) {
      new_a = b;
    } else if (b == kNoLink) {
      new_b = a;
    } else {
      from = b;
      to = a;
    }
    if (!CanFinish(new_a, u_left) || !CanFinish(new_b, v_left)) return true;
    if (a == kNoLink && b == kNoLink && UsesLastLabel<kKeyWords>(key)) return false;
    SetSlot(key, us, new_a);
    SetSlot(key, vs, new_b);
    Renumber<kKeyWords>(key, from, to, made);
    out(made, count);
    return true;
  }

  static bool AllDoneBut(const uint64_t* key, uint32_t width, uint32_t us, uint32_t vs) {
    for (uint32_t s = 0; s < width; ++s) {
      if (s != us && s != vs && SlotOf(key, s) != kTwoLinks) return false;
    }
    return true;
  }

  // The values whose partners are all decided leave; each must have two
  // links. The labels stay as they are: only ends of paths carry them.
  // False, making nothing, where one of them has fewer.
  static bool Leave(const Step& step, const uint64_t* key, uint64_t* made) {
    constexpr uint64_t kAllTwoLinks = 0x1111111111111111u * kTwoLinks;
    for (uint32_t k = 0; k < kKeyWords; ++k) {
      if ((key[k] & step.leaving[k]) != (kAllTwoLinks & step.leaving[k])) return false;
      made[k] = key[k];
    }
    for (uint32_t i = 0; i < step.leaving_count; ++i) {
      RemoveSlot<kKeyWords>(made, step.leaving_slots[i]);
    }
    return true;
  }

  // Puts a record a link made, once the values that leave after it are gone.
  void Emit(const Step& step, const uint64_t* key, const Count& count, Batch* batch, Tally* tally) {
    if (!step.leave) {
      Put(key, count, batch, tally);
      return;
    }
    uint64_t made[kKeyWords];
    if (Leave(step, key, made)) Put(made, count, batch, tally);
  }

  // The values leave the states of one run of entries.
  void LeaveIn(const Step& step, size_t begin, size_t end, Batch* batch, Tally* tally) {
    uint64_t key[kKeyWords], made[kKeyWords];
    for (size_t i = begin; i < end; ++i) {
      const uint64_t* entry = current_.Entry(i);
      if (entry[0] == 0) continue;
      for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = ~entry[k];
      if (Leave(step, key, made)) Put(made, Cells::Load(entry + kKeyWords), batch, tally);
    }
  }

  // Takes runs of entries of the current table until none is left, each
  // emptied once its states are decided. The runs shrink with what is left,
  // so that the workers come to the end of the pass close together.
  void Pass(uint32_t worker, uint32_t workers) {
    const Step& step = plan_.steps[step_];
    Tally* tally = &tallies_[worker];
    Batch batch;
    const size_t slots = current_.slots;
    for (size_t begin = next_entry_.load(std::memory_order_relaxed); begin < slots;) {
      const size_t run = std::max(kLeastRunEntries, (slots - begin) / (kRunsPerWorker * workers));
      const size_t end = std::min(slots, begin + run);
      if (!next_entry_.compare_exchange_weak(begin, end, std::memory_order_relaxed)) continue;
      if (step.link) {
        Link(step, begin, end, &batch, tally);
      } else {
        LeaveIn(step, begin, end, &batch, tally);
      }
      std::memset(current_.Entry(begin), 0, (end - begin) * kStride * sizeof(uint64_t));
      begin = next_entry_.load(std::memory_order_relaxed);
    }
    Flush(&batch, tally);
  }

  // The workers touch the new pages of a table together.
  void Touch() {
    const size_t run = touch_to_ > kHugeTouchBytes ? kHugeTouchBytes : kSmallTouchBytes;
    auto* bytes = reinterpret_cast<unsigned char*>(untouched_);
    for (;;) {
      const size_t k = touch_from_ / run + next_run_.fetch_add(1, std::memory_order_relaxed);
      const size_t begin = std::max(touch_from_, k * run);
      if (begin >= touch_to_) return;
      std::memset(bytes + begin, 0, std::min(touch_to_, (k + 1) * run) - begin);
    }
  }

  void Drive(uint32_t worker, uint32_t workers) {
    for (;;) {
      if (untouched_ != nullptr) {
        Touch();
        barrier_.Arrive([&] {
          untouched_ = nullptr;
          next_run_.store(0, std::memory_order_relaxed);
        });
      }
      Pass(worker, workers);
      barrier_.Arrive([&] { Finish(); });
      if (stop_) return;
      if (worker == 0) ReportProgress();
    }
  }

  // The start: one state of no value with count 1.
  bool Start() {
    if (plan_.steps.empty() || !Prepare(&current_, next_, 1)) {
      failed_ = true;
      return false;
    }
    const uint64_t none[kKeyWords] = {};
    std::swap(current_, next_);
    Tally tally;
    Batch batch;
    following_ = &plan_.steps[0];
    Put(none, Count{1, 1.0}, &batch, &tally);
    Flush(&batch, &tally);
    std::swap(current_, next_);
    current_.size = 1;
    return Begin(tally.bound);
  }

  // Between decisions, on one worker: adds up the tallies, makes the table
  // written the current one and sets up the next decision.
  void Finish() {
    size_t claimed = 0, bound = 0;
    for (Tally& tally : tallies_) {
      claimed += tally.claimed;
      bound += tally.bound;
      visits_ += static_cast<double>(tally.between);
      total_.Add(tally.closed);
      tally = Tally{};
    }
    std::swap(current_, next_);
    current_.size = claimed;
    ++step_;
    if (failed_ || step_ == plan_.steps.size() || claimed == 0) {
      done_ = !failed_;
      stop_ = true;
      return;
    }
    Begin(bound);
  }

  bool Begin(size_t bound) {
    const Step& step = plan_.steps[step_];
    following_ = step_ + 1 < plan_.steps.size() ? &plan_.steps[step_ + 1] : nullptr;
    if (step.first_of_value && !WithinLimits(step.value)) failed_ = true;
    if (step.link) visits_ += static_cast<double>(current_.size);
    if (visits_ > max_visits_ || !Prepare(&next_, current_, bound)) failed_ = true;
    if (failed_) {
      stop_ = true;
      return false;
    }
    next_entry_.store(0, std::memory_order_relaxed);
    if (!handed_over_ && !hand_over_ && workers_ > 1 && current_.size >= kStatesForWorkers) {
      hand_over_ = true;  // worth handing to the workers
      stop_ = true;
    }
    if (visits_ >= pause_at_) {
      pausing_ = true;
      stop_ = true;
    }
    return true;
  }

  // Whether the run, seen from the states at v's entry, stays within its
  // limits: the visits (states met at a link decision) so far and ahead, and
  // the memory of the largest set ahead. The visits ahead also tell how far
  // the count has come.
  bool WithinLimits(uint32_t v) {
    const auto states = static_cast<double>(current_.size);
    const double scale = states / std::pow(kStateGrowth, plan_.width[v]);
    projected_visits_ = visits_ + scale * plan_.weighted_links_from[v];
    if (current_.size < kProjectFrom) return visits_ <= max_visits_;
    const double peak = states * std::pow(kStateGrowth, plan_.widest_from[v] - plan_.width[v]);
    const double bytes_per_state = kEntriesPerState * kStride * sizeof(uint64_t);
    return projected_visits_ <= max_visits_ &&
           peak * bytes_per_state <= static_cast<double>(budget_);
  }

  void ReportProgress() const {
    // Projections of a hopeless run pass 2^64; the share done is what shows.
    const double total = std::min(std::max(projected_visits_, visits_ + 1.0), 0x1p63);
    ReportCountProgress(static_cast<uint64_t>(std::min(visits_, total)),
                        static_cast<uint64_t>(total));
  }

  const FrontierPlan plan_;
  const size_t budget_;  // for the two tables together
  const double max_visits_;
  const uint32_t workers_;
  const bool watch_carries_;
  double pause_at_ = HUGE_VAL;
  double visits_ = 0.0;
  double projected_visits_ = 0.0;  // all visits, as last projected
  size_t step_ = 0;
  const Step* following_ = nullptr;  // the decision after the current one
  Table current_, next_;
  std::vector<Tally> tallies_;
  Count total_;
  StepBarrier barrier_;
  std::atomic<size_t> next_entry_{0};     // the first entry no worker has taken
  uint64_t* untouched_ = nullptr;         // a table the workers are to touch
  size_t touch_from_ = 0, touch_to_ = 0;  // its new bytes
  std::atomic<size_t> next_run_{0};
  // Written only between decisions; read by every worker after them.
  std::atomic<bool> failed_{false};  // a limit passed, no memory, or too many paths
  std::atomic<bool> overflowed_{false};
  bool stop_ = false;       // the workers return
  bool started_ = false;    // the first state is in
  bool done_ = false;       // counted
  bool pausing_ = false;    // stopped at the visits asked for
  bool hand_over_ = false;  // one thread stopped to hand the run to the workers
  bool handed_over_ = false;
};

template <uint32_t kKeyWords>
std::unique_ptr<FrontierRun::Body> MakeCounter(FrontierPlan&& plan, const FrontierLimits& limits,
                                               uint32_t workers, CountCellsKind kind,
                                               bool watch_carries) {
  switch (kind) {
    case CountCellsKind::kOneWord:
      return std::make_unique<FrontierCounter<kKeyWords, CountCellsKind::kOneWord>>(
          std::move(plan), limits, workers, watch_carries);
    case CountCellsKind::kTwoWords:
      return std::make_unique<FrontierCounter<kKeyWords, CountCellsKind::kTwoWords>>(
          std::move(plan), limits, workers, watch_carries);
    case CountCellsKind::kTwoWordsAndDouble:
      break;
  }
  return std::make_unique<FrontierCounter<kKeyWords, CountCellsKind::kTwoWordsAndDouble>>(
      std::move(plan), limits, workers, watch_carries);
}

// A counter of one count word, or with wide_counts of two (and a double
// where the count may pass 2^127); null when the frontier is too wide. The
// frontier meets each cycle once, in one direction: below 2^64 directed
// cycles the count modulo 2^64 is the count, and below 2^127 the count
// modulo 2^128.
std::unique_ptr<FrontierRun::Body> MakeBody(const PairGraph& graph, const FrontierLimits& limits,
                                            bool wide_counts) {
  FrontierPlan plan;
  if (!MakePlan(graph, &plan)) return nullptr;
  const uint32_t workers = limits.workers != 0 ? limits.workers : WorkerCount();
  const double bound = DirectedCycleBoundLog2(graph);
  const CountCellsKind kind = !wide_counts    ? CountCellsKind::kOneWord
                              : bound < 127.0 ? CountCellsKind::kTwoWords
                                              : CountCellsKind::kTwoWordsAndDouble;
  const bool watch_carries = !wide_counts && bound >= 64.0;
  if (plan.widest <= kSlotsPerWord) {
    return MakeCounter<1>(std::move(plan), limits, workers, kind, watch_carries);
  }
  return MakeCounter<2>(std::move(plan), limits, workers, kind, watch_carries);
}

}  // namespace

size_t FrontierMemoryBudget() {
  static const size_t budget = [] {
    constexpr size_t kLeast = size_t{1} << 30;
    const uint64_t half = Platform.physicalMemory() / 2;
    return half > kLeast ? static_cast<size_t>(half) : kLeast;
  }();
  return budget;
}

double FrontierWorkerGain() {
  return std::max(1.0, WorkerCount() / 2.0);
}

CycleCount CountBySubsets(const PairGraph& graph) {
  const uint32_t n = graph.size - 1;  // values 1..L-1 as bits 0..n-1
  const uint64_t all = (uint64_t{1} << n) - 1;
  std::vector<uint64_t> partners(n);
  for (uint32_t j = 0; j < n; ++j) partners[j] = (graph.Row(j + 1)[0] >> 1) & all;
  const uint64_t starts = (graph.Row(0)[0] >> 1) & all;
  std::vector<uint64_t> paths((all + 1) * n, 0);
  for (uint64_t bits = starts; bits != 0; bits &= bits - 1) {
    const uint32_t j = static_cast<uint32_t>(std::countr_zero(bits));
    paths[(uint64_t{1} << j) * n + j] = 1;
  }
  for (uint64_t set = 1; set < all; ++set) {
    if ((set & starts) == 0) continue;
    const uint64_t* ends = &paths[set * n];
    for (uint64_t bits = set; bits != 0; bits &= bits - 1) {
      const uint32_t j = static_cast<uint32_t>(std::countr_zero(bits));
      const uint64_t ways = ends[j];
      if (ways == 0) continue;
      for (uint64_t next = partners[j] & ~set; next != 0; next &= next - 1) {
        const uint32_t k = static_cast<uint32_t>(std::countr_zero(next));
        paths[(set | (uint64_t{1} << k)) * n + k] += ways;
      }
    }
  }
  CountWord cycles = 0;
  for (uint64_t bits = starts; bits != 0; bits &= bits - 1) {
    cycles += paths[all * n + static_cast<uint32_t>(std::countr_zero(bits))];
  }
  return ExactCount(cycles / 2);
}

namespace {

// The largest number of open values when the values are taken in the order,
// and two measures of the work. The finer one: the sum over the values of
// their links to values before them, each times the states the open values
// may be in after them. An open value may have no link (with two partners to
// come), end a path (with one decided and one to come) or have two links, so
// that a value with no partner before it counts once and one with a single
// partner to come at most twice; the pairing of the ends is left out. The
// coarser one: the sum over the values of 3^(open values), which still picks
// the better orders on some wide frontiers (the sum-and-difference tables
// near L = 48).
struct FrontierShape {
  uint32_t width = 0;
  double work = 0.0;
  double coarse_work = 0.0;
};

// Measures orders of one table, keeping its buffers from one to the next
// (an order search measures hundreds of thousands), and the partners of
// each value as a list, which is read faster than the table's rows.
class ShapeMeasure {
 public:
  explicit ShapeMeasure(const PairGraph& graph)
      : graph_(graph),
        position_(graph.size),
        decided_(graph.size),
        powers_of_2_(graph.size + 2),
        powers_of_3_(graph.size + 2) {
    ListPartners(graph, &partners_start_, &partners_);
    for (uint32_t i = 0; i < graph.size + 2; ++i) {
      powers_of_2_[i] = std::ldexp(1.0, static_cast<int>(i));
      powers_of_3_[i] = std::pow(3.0, static_cast<double>(i));
    }
  }

  FrontierShape operator()(const std::vector<uint32_t>& order) {
    const uint32_t L = graph_.size;
    for (uint32_t i = 0; i < L; ++i) position_[order[i]] = i;
    // The values taken so far with a partner still to come (open), and of
    // them those that may be in 2 states and in 3 (the others in 1), kept
    // in registers: counts kept in memory made a chain of waits.
    uint32_t open = 0, with_2_states = 0, with_3_states = 0;
    auto states = [](uint32_t degree, uint32_t decided) {
      const uint32_t to_come = degree - decided;
      if (to_come == 0) return 0u;  // done: no longer open
      return (to_come >= 2 ? 1u : 0u) + (decided >= 1 ? 1u : 0u) + (decided >= 2 ? 1u : 0u);
    };
    std::fill(decided_.begin(), decided_.end(), 0);
    FrontierShape shape;
    for (uint32_t t = 0; t < L; ++t) {
      shape.width = std::max(shape.width, open + 1);
      shape.coarse_work += powers_of_3_[open + 1];
      const uint32_t v = order[t];
      uint32_t links = 0;
      for (uint32_t k = partners_start_[v]; k < partners_start_[v + 1]; ++k) {
        const uint32_t w = partners_[k];
        if (position_[w] >= t) continue;
        ++links;
        const uint32_t degree = graph_.degree[w], decided = decided_[w]++;
        const uint32_t was = states(degree, decided), is = states(degree, decided + 1);
        open -= decided + 1 == degree ? 1u : 0u;
        with_2_states += (is == 2 ? 1u : 0u) - (was == 2 ? 1u : 0u);
        with_3_states += (is == 3 ? 1u : 0u) - (was == 3 ? 1u : 0u);
      }
      decided_[v] = links;
      const uint32_t v_states = states(graph_.degree[v], links);
      open += links < graph_.degree[v] ? 1u : 0u;
      with_2_states += v_states == 2 ? 1u : 0u;
      with_3_states += v_states == 3 ? 1u : 0u;
      shape.work += links * powers_of_2_[with_2_states] * powers_of_3_[with_3_states];
    }
    return shape;
  }

 private:
  const PairGraph& graph_;
  std::vector<uint32_t> partners_start_, partners_;  // see ListPartners
  std::vector<uint32_t> position_, decided_;
  std::vector<double> powers_of_2_, powers_of_3_;
};

// The measure the orders are ranked by. Each measure misleads on some tables
// (the finer one leaves out how the ends pair, the coarser one which values
// can have links yet); their product, the sum of their logarithms, ranks
// first.
double RankOf(const FrontierShape& shape) {
  return std::log(shape.work) + std::log(shape.coarse_work);
}

// Moves the value at place `from` of the order to place `to`, the values
// between shifting by one.
void MoveValue(std::vector<uint32_t>* order, uint32_t from, uint32_t to) {
  auto at = order->begin();
  if (from < to) {
    std::rotate(at + from, at + from + 1, at + to + 1);
  } else {
    std::rotate(at + to, at + from, at + from + 1);
  }
}

// Below this finer measure an order counts within tens of milliseconds, and
// beyond this width not at all even a few values narrower: no search for a
// better one.
constexpr double kImproveFromWork = 1e6;
constexpr uint32_t kWidestToImprove = 28;
// The search moves one value at a time by up to this many places, and stops
// after this many sweeps.
constexpr uint32_t kMoveReach = 8;
constexpr uint32_t kMostSweeps = 16;

// Improves the order by moving single values a few places earlier or later
// while the rank improves: the greedy orders decide each value on the values
// before it alone, and a move often spares a value or two of width (key 8 at
// offset 1, L 28: the work falls to a third).
void ImproveOrder(ShapeMeasure& measure, std::vector<uint32_t>* order, FrontierShape* shape) {
  const auto L = static_cast<uint32_t>(order->size());
  std::vector<uint32_t> moved;
  double rank = RankOf(*shape);
  for (uint32_t sweep = 0; sweep < kMostSweeps; ++sweep) {
    bool improved = false;
    for (uint32_t i = 0; i < L; ++i) {
      const uint32_t last = std::min(L - 1, i + kMoveReach);
      for (uint32_t j = i > kMoveReach ? i - kMoveReach : 0; j <= last; ++j) {
        if (j == i) continue;
        moved = *order;
        MoveValue(&moved, i, j);
        const FrontierShape moved_shape = measure(moved);
        if (RankOf(moved_shape) < rank - 1e-9) {
          order->swap(moved);
          *shape = moved_shape;
          rank = RankOf(moved_shape);
          improved = true;
        }
      }
    }
    if (!improved) return;
  }
}

// Where the work runs to seconds the search goes on by annealing: moves of
// single values anywhere and reversals of runs of values, a worse order taken
// at times while the temperature (in the rank's units) falls to nothing,
// which leaves the local best the moves by a few places stop at (the
// sum-and-difference tables at offset 1 near L 48: less than half the work).
// Its steps grow with the work, from kLeastAnnealSteps to kMostAnnealSteps.
constexpr double kAnnealStepsPerWork = 1.0 / 2000;
constexpr double kLeastAnnealSteps = 10000;
constexpr double kMostAnnealSteps = 200000;
constexpr double kAnnealTemperature = 0.3;
constexpr double kAnnealFromWork = kLeastAnnealSteps / kAnnealStepsPerWork;

void AnnealOrder(ShapeMeasure& measure, std::vector<uint32_t>* order, FrontierShape* shape) {
  const double wanted = shape->work * kAnnealStepsPerWork;
  if (wanted < kLeastAnnealSteps) return;
  const auto steps = static_cast<uint32_t>(std::min(wanted, kMostAnnealSteps));
  const auto L = static_cast<uint32_t>(order->size());
  // A fixed sequence of draws (splitmix64): the same order on every run.
  uint64_t seed = 0x2545F4914F6CDD1Du;
  auto draw = [&seed] {
    uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  std::vector<uint32_t> current = *order, moved;
  double current_rank = RankOf(*shape), best_rank = current_rank;
  for (uint32_t step = 0; step < steps; ++step) {
    const double temperature = kAnnealTemperature * (steps - step) / steps;
    auto i = static_cast<uint32_t>(draw() % L), j = static_cast<uint32_t>(draw() % L);
    const bool reverse = (draw() & 1) != 0;
    const double chance = static_cast<double>(draw() >> 11) * 0x1p-53;
    if (i == j) continue;
    moved = current;
    if (reverse) {
      if (i > j) std::swap(i, j);
      std::reverse(moved.begin() + i, moved.begin() + j + 1);
    } else {
      MoveValue(&moved, i, j);
    }
    const FrontierShape moved_shape = measure(moved);
    const double rank = RankOf(moved_shape);
    if (rank > current_rank && chance >= std::exp((current_rank - rank) / temperature)) continue;
    current.swap(moved);
    current_rank = rank;
    if (rank < best_rank - 1e-9) {
      *order = current;
      *shape = moved_shape;
      best_rank = rank;
    }
  }
}

// Greedy from `start`: next the value that leaves the fewest values open (a
// taken value with a partner still to come is open), then the one with the
// most taken partners, then the smallest. O(L^2) row scans.
std::vector<uint32_t> GreedyOrder(const PairGraph& graph, uint32_t start) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> order;
  std::vector<bool> taken(L, false);
  std::vector<uint32_t> untaken_partners(graph.degree);  // per value
  std::vector<uint32_t> taken_partners(L, 0);
  uint32_t next = start;
  while (order.size() < L) {
    order.push_back(next);
    taken[next] = true;
    ForEachPartner(graph, next, [&](uint32_t w) {
      --untaken_partners[w];
      ++taken_partners[w];
    });
    uint32_t best = L;
    int64_t best_open = INT64_MAX;
    uint32_t best_links = 0;
    for (uint32_t v = 0; v < L; ++v) {
      if (taken[v]) continue;
      // Taking v closes each taken partner whose last untaken partner it is,
      // and opens v itself unless every partner of v is taken.
      int64_t change = untaken_partners[v] > 0 ? 1 : 0;
      if (taken_partners[v] > 0) {
        ForEachPartner(graph, v, [&](uint32_t w) {
          if (taken[w] && untaken_partners[w] == 1) --change;
        });
      }
      if (change < best_open || (change == best_open && taken_partners[v] > best_links)) {
        best = v;
        best_open = change;
        best_links = taken_partners[v];
      }
    }
    next = best;
  }
  return order;
}

// The greedy order pays for its quadratic choice only where the plain orders
// may be wide.
constexpr uint32_t kLongestGreedyOrder = 512;
// Up to this length, and while the best order keeps at most so many values
// open, the greedy order is tried from every value.
constexpr uint32_t kLongestGreedyFromEvery = 64;
constexpr uint32_t kWidestFromEvery = 24;
// The most promising orders, at most this many, are tried by turns.
constexpr size_t kFrontierOrdersTried = 6;

// The order with the value not in it put where the order ranks best: the
// value is moved through the order one place at a time.
std::vector<uint32_t> WithValueAdded(ShapeMeasure& measure, std::vector<uint32_t> order,
                                     uint32_t value) {
  order.insert(order.begin(), value);
  const auto last = static_cast<uint32_t>(order.size() - 1);
  uint32_t best_place = 0;
  double best_rank = HUGE_VAL;
  for (uint32_t place = 0;; ++place) {
    const double rank = RankOf(measure(order));
    if (rank < best_rank) {
      best_rank = rank;
      best_place = place;
    }
    if (place == last) break;
    std::swap(order[place], order[place + 1]);
  }
  MoveValue(&order, last, best_place);
  return order;
}

// The orders FrontierOrders gives; with from_shorter, where the work is large,
// also the one grown from the table of one value fewer (whose own search
// grows none).
std::vector<std::vector<uint32_t>> SearchOrders(const PairGraph& graph, bool from_shorter,
                                                uint32_t* width) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> natural(L);
  for (uint32_t v = 0; v < L; ++v) natural[v] = v;
  // Breadth first from 0, partners in increasing order: keeps the values of
  // one distance from 0 together, which suits graphs like the cube of the
  // one-bit property better than the plain order.
  std::vector<uint32_t> breadth{0};
  std::vector<bool> seen(L, false);
  seen[0] = true;
  for (size_t i = 0; i < breadth.size(); ++i) {
    ForEachPartner(graph, breadth[i], [&](uint32_t w) {
      if (!seen[w]) {
        seen[w] = true;
        breadth.push_back(w);
      }
    });
  }
  if (breadth.size() < L) {
    *width = 0;  // not connected: no cycle through every value
    return {};
  }
  struct Candidate {
    std::vector<uint32_t> order;
    FrontierShape shape;
  };
  std::vector<Candidate> candidates;
  ShapeMeasure measure(graph);
  auto consider = [&](std::vector<uint32_t>&& order) {
    const FrontierShape shape = measure(order);
    candidates.push_back({std::move(order), shape});
  };
  consider(std::move(natural));
  consider(std::move(breadth));
  if (L <= kLongestGreedyOrder) {
    // From 0, and from a value of the fewest partners (whose links are
    // decided soonest).
    const uint32_t fewest = static_cast<uint32_t>(
        std::min_element(graph.degree.begin(), graph.degree.end()) - graph.degree.begin());
    consider(GreedyOrder(graph, 0));
    if (fewest != 0) consider(GreedyOrder(graph, fewest));
  }
  auto by_both = [](const Candidate& a, const Candidate& b) {
    return RankOf(a.shape) < RankOf(b.shape);
  };
  std::stable_sort(candidates.begin(), candidates.end(), by_both);
  if (L <= kLongestGreedyFromEvery && candidates.front().shape.width <= kWidestFromEvery) {
    // Where the frontier may be narrow enough to run, from every value: the
    // greedy order depends much on where it starts (by 3 values of width on
    // the sum-and-difference tables near L = 40).
    for (uint32_t start = 1; start < L; ++start) consider(GreedyOrder(graph, start));
    std::stable_sort(candidates.begin(), candidates.end(), by_both);
  }
  const FrontierShape best = candidates.front().shape;
  if (best.work >= kImproveFromWork && best.width <= kWidestToImprove) {
    // Moves, then annealing; where the work runs to seconds, beside them on
    // a second worker the order grown from the table of one value fewer,
    // which is the table of the length before. Its best order, with the last
    // value put in, is at times far better than the search finds from
    // scratch, which the moves and the annealing do not leave (the
    // sum-and-difference table at offset 1, L 50: 3 million states at the
    // peak against 60 million, where the measures differ by half), and at
    // times worse where the measures rank it first (key 3 at L 32): it is a
    // candidate for the turns, not the first.
    const bool grow = from_shorter && best.work >= kAnnealFromWork;
    Candidate improved = candidates.front(), annealed, grown;
    RunTasks(grow ? 2 : 1, WorkerCount(), [&](uint64_t task) {
      if (task == 0) {
        ImproveOrder(measure, &improved.order, &improved.shape);
        annealed = improved;
        AnnealOrder(measure, &annealed.order, &annealed.shape);
        return;
      }
      PairGraph shorter;
      FirstValuesPairGraph(graph, L - 1, &shorter);
      uint32_t shorter_width = 0;
      std::vector<std::vector<uint32_t>> shorter_orders =
          SearchOrders(shorter, false, &shorter_width);
      if (shorter_orders.empty()) return;
      ShapeMeasure grown_measure(graph);
      grown.order = WithValueAdded(grown_measure, std::move(shorter_orders.front()), L - 1);
      grown.shape = grown_measure(grown.order);
      ImproveOrder(grown_measure, &grown.order, &grown.shape);
    });
    if (improved.order != candidates.front().order) {
      candidates.insert(candidates.begin(), std::move(improved));
    }
    if (annealed.order != candidates.front().order) {
      candidates.insert(candidates.begin(), std::move(annealed));
    }
    if (!grown.order.empty() &&
        std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
          return c.order == grown.order;
        }) == candidates.end()) {
      candidates.push_back(std::move(grown));
    }
  }
  *width = candidates.front().shape.width;
  // The best by both measures, by the coarser and by the finer, by turns.
  auto ranked_by = [&](double FrontierShape::*field) {
    std::vector<const Candidate*> ranked(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) ranked[i] = &candidates[i];
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Candidate* a, const Candidate* b) {
      return a->shape.*field < b->shape.*field;
    });
    return ranked;
  };
  const std::vector<const Candidate*> by_coarse = ranked_by(&FrontierShape::coarse_work);
  const std::vector<const Candidate*> by_fine = ranked_by(&FrontierShape::work);
  std::vector<std::vector<uint32_t>> orders;
  for (size_t i = 0; i < candidates.size() && orders.size() < kFrontierOrdersTried; ++i) {
    const Candidate* first = &candidates[i];
    for (const Candidate* candidate : {first, by_coarse[i], by_fine[i]}) {
      if (orders.size() < kFrontierOrdersTried &&
          std::find(orders.begin(), orders.end(), candidate->order) == orders.end()) {
        orders.push_back(candidate->order);
      }
    }
  }
  return orders;
}

}  // namespace

std::vector<std::vector<uint32_t>> FrontierOrders(const PairGraph& graph, uint32_t* width) {
  return SearchOrders(graph, true, width);
}

std::vector<uint32_t> ChooseFrontierOrder(const PairGraph& graph, uint32_t* width) {
  std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, width);
  if (orders.empty()) return {};
  return std::move(orders.front());
}

FrontierRun::FrontierRun(PairGraph graph, const FrontierLimits& limits)
    : graph_(std::move(graph)), limits_(limits) {
  try {
    body_ = MakeBody(graph_, limits_, false);
  } catch (const std::bad_alloc&) {
    body_.reset();
  }
}

FrontierRun::~FrontierRun() = default;

// A run whose single count words carried over starts again with two.
FrontierRun::Outcome FrontierRun::Run(double pause_at) {
  try {
    while (body_ != nullptr) {
      const Outcome outcome = body_->Run(pause_at);
      if (outcome != Outcome::kFailed) return outcome;
      const bool again = body_->Overflowed();
      body_.reset();  // its memory is given back at once
      if (again) body_ = MakeBody(graph_, limits_, true);
    }
  } catch (const std::bad_alloc&) {
    body_.reset();
  }
  return Outcome::kFailed;
}

double FrontierRun::ProjectedVisits() const {
  return body_ != nullptr ? body_->ProjectedVisits() : HUGE_VAL;
}

CycleCount FrontierRun::Count() const {
  return body_ != nullptr ? body_->Result() : ExactCount(0);
}

bool CountByFrontier(const PairGraph& graph, const FrontierLimits& limits, CycleCount* count) {
  FrontierRun run(graph, limits);
  if (run.Run() != FrontierRun::Outcome::kCounted) return false;
  *count = run.Count();
  return true;
}

bool CountByFrontierInOrders(const PairGraph& graph,
                             const std::vector<std::vector<uint32_t>>& orders,
                             const FrontierLimits& limits, CycleCount* count,
                             const FrontierTurns& turns) {
  if (orders.empty()) return false;
  // The runs of orders[from, to), each on a reordered table of its own;
  // false when no memory was left for one of them.
  std::vector<std::unique_ptr<FrontierRun>> runs;
  auto add_runs = [&](size_t from, size_t to) {
    try {
      for (size_t i = from; i < to; ++i) {
        PairGraph reordered;
        ReorderPairGraph(graph, orders[i], &reordered);
        runs.push_back(std::make_unique<FrontierRun>(std::move(reordered), limits));
      }
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  if (!add_runs(0, 1)) return false;
  FrontierRun::Outcome first = runs.front()->Run(turns.first_turn);
  if (first == FrontierRun::Outcome::kPaused &&
      runs.front()->ProjectedVisits() <= turns.alone_within) {
    first = runs.front()->Run();
  }
  if (first == FrontierRun::Outcome::kCounted) {
    *count = runs.front()->Count();
    return true;
  }
  // The others join only where the limit leaves room for the turns.
  if (limits.max_visits >= turns.least_for_turns) add_runs(1, orders.size());
  const FrontierRun* trusted = nullptr;
  if (first == FrontierRun::Outcome::kFailed) {
    runs.erase(runs.begin());
  } else {
    trusted = runs.front().get();
  }
  auto ranked_visits = [&](const std::unique_ptr<FrontierRun>& run) {
    const double visits = run->ProjectedVisits();
    return run.get() == trusted ? visits / turns.first_trusted_by : visits;
  };
  for (double pause_at = 2 * turns.first_turn; runs.size() > 1; pause_at *= 2) {
    for (size_t i = 0; i < runs.size();) {
      switch (runs[i]->Run(pause_at)) {
        case FrontierRun::Outcome::kCounted:
          *count = runs[i]->Count();
          return true;
        case FrontierRun::Outcome::kFailed:
          if (runs[i].get() == trusted) trusted = nullptr;
          runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        case FrontierRun::Outcome::kPaused:
          ++i;
          break;
      }
    }
    if (pause_at < turns.first_cut || runs.size() < 2) continue;
    std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
      return ranked_visits(a) < ranked_visits(b);
    });
    const auto first_run = std::find_if(runs.begin(), runs.end(),
                                        [&](const auto& run) { return run.get() == trusted; });
    size_t kept = (runs.size() + 1) / 2;
    if (first_run != runs.end() && pause_at < turns.cut_share * ranked_visits(runs.front())) {
      // Too early to overrule the first order: it stays, the others halve.
      std::rotate(runs.begin(), first_run, first_run + 1);
      kept = 1 + runs.size() / 2;
    } else if (first_run - runs.begin() >= static_cast<std::ptrdiff_t>(kept)) {
      trusted = nullptr;  // the others led it by enough: it goes
    }
    runs.resize(kept);
  }
  if (runs.empty() || runs.front()->Run() != FrontierRun::Outcome::kCounted) return false;
  *count = runs.front()->Count();
  return true;
}
