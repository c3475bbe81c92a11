// The state of the search with propagation and its propagation. Path 0 =
// e0, e1, ..., ei stands at level i. The state keeps the links still usable
// (alive) in a copy of the pair table, and the links every completion must
// use (forced): the path itself and what follows from it. The forced links
// form chains (fragments); a free value is a fragment of its own. Every
// deduction holds for all cycles that extend the path, and the propagation
// runs to a fixed point after each step:
//   - a value with fewer than two alive links cuts the branch;
//   - a value with exactly two alive links forces both;
//   - a value with two forced links loses all its other links;
//   - a link joining the two ends of one fragment, which would close a cycle
//     before all values are in, is dropped.
// Changes are logged on a trail and undone on backtrack.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "search/pair_table.h"
#include "search/search_tree.h"

class cPrunedState {
 protected:
  explicit cPrunedState(const PairTable& graph);

  struct TrailMark {
    size_t words, counts;
  };
  // A fragment on the stack of a search over the fragments: the end whose
  // partners are read, the place in its list or row, and the bits of the
  // row's word still to visit.
  struct Frame {
    uint32_t fragment, end, at;
    uint64_t bits;
  };

  bool Alive(uint32_t a, uint32_t b) const { return (alive_[a * words_ + b / 64] >> (b % 64)) & 1; }
  bool IsForced(uint32_t a, uint32_t b) const {
    return forced_[2 * a] == b || forced_[2 * a + 1] == b;
  }
  uint32_t Places(uint32_t v) const { return 2 - forced_count_[v]; }
  // The fragment of a value at one of its ends, named by its smaller end.
  uint32_t FragmentOf(uint32_t end) const { return std::min(end, other_end_[end]); }

  TrailMark Mark() const { return {word_trail_.size(), count_trail_.size()}; }
  void Undo(TrailMark mark);

  bool Fail() {
    queue_.clear();
    return false;
  }
  // Removes an alive link; false when it is forced.
  bool Drop(uint32_t a, uint32_t b);
  // Makes an alive link forced, joining the fragments of its two values.
  bool Force(uint32_t a, uint32_t b);
  // The propagation of the changes queued, to its fixed point.
  bool Propagate();

  // Visits the alive partners of v as they stand when the call starts.
  template <typename Visit>
  void ForEachAlive(uint32_t v, Visit&& visit) const {
    const uint64_t* row = alive_.data() + size_t{v} * words_;
    for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
      for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
        visit(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
      }
    }
  }

  // The links a fragment end or free value may still take: alive, not forced.
  template <typename Visit>
  bool AnyOpenLink(uint32_t v, Visit&& visit) const {
    Frame f{v, v, 0, 0};
    StartRow(&f);
    for (uint32_t w = NextPartner(&f); w != cycle_search::kNone; w = NextPartner(&f)) {
      if (!IsForced(v, w) && visit(w)) return true;
    }
    return false;
  }

  // Reading the alive partners of f.end one by one: from its list of
  // partners in a sparse table, from its row of bits in a dense one.
  void StartRow(Frame* f) const {
    if (!partners_.empty()) {
      f->at = partners_start_[f->end];
      return;
    }
    f->at = graph_.low_word[f->end];
    f->bits = alive_[size_t{f->end} * words_ + f->at];
  }
  uint32_t NextPartner(Frame* f) const {
    if (!partners_.empty()) {
      while (f->at < partners_start_[f->end + 1]) {
        const uint32_t w = partners_[f->at++];
        if (Alive(f->end, w)) return w;
      }
      return cycle_search::kNone;
    }
    while (f->bits == 0) {
      if (++f->at >= graph_.high_word[f->end]) return cycle_search::kNone;
      f->bits = alive_[size_t{f->end} * words_ + f->at];
    }
    const uint32_t w = f->at * 64 + static_cast<uint32_t>(std::countr_zero(f->bits));
    f->bits &= f->bits - 1;
    return w;
  }

  const PairTable& graph_;
  const uint32_t L_;
  const size_t words_;
  std::vector<uint64_t> alive_;          // rows of the links still usable
  std::vector<uint32_t> degree_;         // alive links per value
  std::vector<uint32_t> forced_count_;   // forced links per value, 0 to 2
  std::vector<uint32_t> forced_;         // per value: its forced partners, kNone for none
  std::vector<uint32_t> other_end_;      // per fragment end: the other end (itself when alone)
  std::vector<uint32_t> fragment_size_;  // per fragment end: the values in the fragment
  uint32_t fragments_ = 0;
  uint32_t alive_links_ = 0;
  std::vector<uint32_t> queue_;  // values whose links changed
  // What the tests on the whole state read to know when they are due:
  // whether the last one failed, whether a value came down to half as many
  // links as there are fragments, and the links dropped since.
  bool test_due_ = true;
  bool thin_seen_ = false;
  uint32_t drops_since_test_ = 0;

 private:
  void SetWord(uint64_t* word, uint64_t value) {
    word_trail_.push_back({word, *word});
    *word = value;
  }
  void SetCount(uint32_t* count, uint32_t value) {
    count_trail_.push_back({count, *count});
    *count = value;
  }
  // Lists of partners when they are shorter than the rows of bits.
  void ListPartnersOfSparseTable();

  std::vector<std::pair<uint64_t*, uint64_t>> word_trail_;
  std::vector<std::pair<uint32_t*, uint32_t>> count_trail_;
  std::vector<uint32_t> partners_start_, partners_;  // empty for a dense table
};
