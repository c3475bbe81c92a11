// How large the frontier counter's tables are made and how far its peak is
// projected: the records a decision is expected to make, from what the
// decisions before made of their bounds; the records a table short of room
// is sized anew for; and whether the peak the states project fits the
// budget.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/frontier_plan.h"
#include "search/frontier_record.h"
#include "search/frontier_table.h"

namespace frontier {

// Fewer states than this say too little about the growth to project from.
constexpr size_t kProjectFrom = 1024;

// The place of a decision in its value's turn: decisions at the same place
// of the values one after another make like shares of their bounds.
size_t SharePlace(const FrontierPlan& plan, size_t decision);

class cTableSizing {
 public:
  // Tables past lean_from_bytes for their bound are sized for the records
  // expected, scaled by expected_scale (tests take fewer, so that the
  // tables grow); the budget is of one process or rank.
  cTableSizing(size_t budget, size_t lean_from_bytes, double expected_scale);

  // The records the next table of one of `ranks` is made room for, of a
  // decision at `place` that can make `bound` over all of them: the rank's
  // share of the bound (ShareOfBound) where the decision makes every record
  // once or that share's table is small; else the records expected of the
  // share, and at the least `least`.
  size_t ExpectedRecords(size_t bound, uint32_t ranks, size_t place, size_t entry_bytes,
                         bool every_record_once, size_t least) const;
  // What a decision at `place` that merged records made of its bound (of
  // one rank's share of it, spread over ranks).
  void NoteMade(size_t place, size_t bound, size_t claimed);
  // The records a table short of room is made room for: those `held` over
  // the share decided of the table being read (`decided` of its `slots`
  // entries) and those still `to_come` from other ranks, a margin on top,
  // at least `least` more than those held and at most the bound.
  static size_t GrownRecords(size_t bound, size_t held, size_t decided, size_t slots,
                             size_t to_come, size_t least);

  // Whether the records of a decision, projected as for GrownRecords but
  // with no margin, pass what a table sized for `within` records (what the
  // budget leaves) takes before it is full: the count gives way at once,
  // before its table grows and fills. The share decided tells only from an
  // eighth of the table on.
  static bool GrowthPassesBudget(size_t bound, size_t held, size_t decided, size_t slots,
                                 size_t to_come, size_t within);

  // The shares, the last one after those of the places: what a checkpoint
  // keeps, so that a count going on from it sizes its tables as it did.
  std::vector<double> Shares() const;
  // Takes shares as Shares() gave them; others are left out, and the count
  // sizes its tables from its own.
  void SetShares(const std::vector<double>& shares);

  // Whether `peak` states at once, in entries of entry_bytes, fit the
  // budget of all `ranks`.
  bool PeakFits(double peak, size_t entry_bytes, uint32_t ranks) const;
  // The bytes a state of that peak is taken to hold.
  static double BytesPerState(size_t entry_bytes);

 private:
  // Places in a value's turn with a share of their own; the later share the
  // last.
  static constexpr size_t kSharePlaces = 64;

  const size_t budget_;
  const size_t lean_from_bytes_;
  const double expected_scale_;
  // Per place in a value's turn, the share of its bound that the last
  // decision there made (1 before any), and that of the last decision that
  // merged records (0 before any).
  std::array<double, kSharePlaces> shares_;
  double last_share_ = 0.0;
};

// Whether no two records the decision makes are equal, `linked` holding the
// slots with a link in some record decided: where values leave, or where a
// value of the link has none in any record (from the records made it is
// told what they were made of: the left out keep the record; taken, the
// value gets its first link, and the other's slot tells what it was).
template <uint32_t kKeyWords>
bool MakesEveryRecordOnce(const Decision& decision, const uint64_t (&linked)[kKeyWords]) {
  if (!decision.link) return true;
  if (decision.pair) return false;
  return SlotOf(linked, decision.us) == kNoLink || SlotOf(linked, decision.vs) == kNoLink;
}

// The records of a decision that can make `bound` over `ranks` that one
// rank is made room for where each is made once: its share, with a margin
// for the records of one rank straying from it (the whole bound alone).
size_t ShareOfBound(size_t bound, uint32_t ranks);

// A table with no limit of records short of growing: it is sized for every
// record its decision can make.
constexpr size_t kNoRoomLimit = SIZE_MAX;

// The records a table of `slots` sized for `expected` of the decision's
// `bound` takes before it grows: every one where sized for the bound (it
// never grows); else its share of full slots.
inline size_t TableRoom(size_t expected, size_t bound, size_t slots) {
  return expected >= bound ? kNoRoomLimit : slots / kFullDenominator * kFullNumerator;
}

// The most records a table of entry_bytes entries has room for within the
// budget, `held` bytes of it held beside.
inline size_t RecordsWithin(size_t budget, size_t held, size_t entry_bytes) {
  const size_t entries = (budget - std::min(budget, held)) / entry_bytes;
  return entries < 128 ? 0 : (entries - 64) / kRoomNumerator * kRoomDenominator;
}

// Makes `table` room for `states` records within the budget, with
// `held_beside` bytes of it held besides the other table; the bytes
// [*new_from, *new_to) are new, for the caller to zero. It never hashes as
// the other (see SeedOfNext).
template <typename Table>
bool SizeTable(Table* table, const Table& other, size_t states, size_t budget, size_t held_beside,
               size_t* new_from, size_t* new_to) {
  if (!table->Prepare(states, budget, other.Bytes() + held_beside, new_from, new_to)) return false;
  table->seed = SeedOfNext(other.seed);
  return true;
}

}  // namespace frontier
