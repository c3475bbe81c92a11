// The pruned depth-first search.
//
// Path 0 = e0, e1, ..., ei stands at level i; the values not yet placed are
// free. Every free value w needs two neighbours in the finished cycle, taken
// from the free values, the current end ei, and 0 itself when w may be the
// last value (w is a partner of 0 above e1). The search keeps, for each free
// w, the number of such usable partners and prunes a branch when
//   - a free value has fewer than two,
//   - no free partner of 0 above e1 is left to close the cycle,
//   - two free values must be the last one (two usable partners, one is 0),
//   - two free values must follow ei (two usable partners, one is ei).
// A single value that must follow ei becomes the only candidate. Candidates
// are otherwise tried in increasing order, so the cycles come out in
// lexicographic order, exactly as without pruning.
#include "search/engine_search.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace {

constexpr uint32_t kNone = UINT32_MAX;

void SetBit(std::vector<uint64_t>& set, uint32_t v) {
  set[v / 64] |= uint64_t{1} << (v % 64);
}

void ClearBit(std::vector<uint64_t>& set, uint32_t v) {
  set[v / 64] &= ~(uint64_t{1} << (v % 64));
}

class PrunedSearch {
 public:
  PrunedSearch(const PairGraph& graph, uint32_t bound)
      : graph_(graph),
        L_(graph.size),
        bound_(bound),
        path_(L_, 0),
        next_(L_, 0),
        forced_(L_, kNone),
        usable_(graph.degree),
        free_(graph.words, 0),
        tight_(graph.words, 0) {}

  // Calls found(cycle) for every cycle in order until it returns false.
  // False when the search gave up after max_placements placed values.
  template <typename Found>
  bool Run(Found&& found, uint64_t max_placements = UINT64_MAX) {
    for (uint32_t v = 1; v < L_; ++v) {
      if (usable_[v] < 2) return true;  // a value that can never get two neighbours
      if (usable_[v] == 2) SetBit(tight_, v);
      SetBit(free_, v);
    }
    free_count_ = L_ - 1;
    uint32_t level = 0;
    next_[0] = 1;
    for (;;) {
      const uint32_t c = NextCandidate(level);
      if (c == kNone) {
        if (level == 0) return true;
        Unplace(level--);
        continue;
      }
      next_[level] = c + 1;
      if (max_placements-- == 0) return false;
      Place(++level, c);
      if (free_count_ == 0) {
        if (c > path_[1] && graph_.Linked(0, c) && !found(path_.data())) return true;
        Unplace(level--);
        continue;
      }
      if (!Viable(level)) {
        Unplace(level--);
        continue;
      }
      next_[level] = 1;
    }
  }

 private:
  // w may close the cycle: a partner of 0 above e1 (only asked from level 1 on).
  bool MayEndCycle(uint32_t w) const { return w > path_[1] && graph_.Linked(0, w); }

  template <typename Visit>
  void ForEachFreePartner(uint32_t v, Visit&& visit) const {
    const uint64_t* row = graph_.Row(v);
    for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
      for (uint64_t bits = row[w] & free_[w]; bits != 0; bits &= bits - 1) {
        visit(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
      }
    }
  }

  uint32_t NextCandidate(uint32_t level) const {
    const uint32_t from = next_[level];
    if (forced_[level] != kNone) return forced_[level] >= from ? forced_[level] : kNone;
    const uint32_t v = path_[level];
    const uint64_t* row = graph_.Row(v);
    for (uint32_t w = std::max(from / 64, graph_.low_word[v]); w < graph_.high_word[v]; ++w) {
      uint64_t bits = row[w] & free_[w];
      if (w == from / 64) bits &= ~uint64_t{0} << (from % 64);
      if (bits == 0) continue;
      const uint32_t c = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      return level == 0 && c > bound_ ? kNone : c;
    }
    return kNone;
  }

  void LoseUsable(uint32_t w, bool past_first) {
    const uint32_t left = --usable_[w];
    if (left == 2) {
      SetBit(tight_, w);
      if (past_first && MayEndCycle(w)) ++tight_last_;
    } else if (left == 1) {
      ++starved_;
    }
  }

  void RegainUsable(uint32_t w, bool past_first) {
    const uint32_t had = usable_[w]++;
    if (had == 2) {
      ClearBit(tight_, w);
      if (past_first && MayEndCycle(w)) --tight_last_;
    } else if (had == 1) {
      --starved_;
    }
  }

  // Places c at the level; the previous end stops being usable for its free
  // partners, except that 0 stays usable for the values that may end the cycle.
  void Place(uint32_t level, uint32_t c) {
    const uint32_t p = path_[level - 1];
    const bool past_first = level >= 2;
    path_[level] = c;
    ClearBit(free_, c);
    --free_count_;
    if (past_first && MayEndCycle(c)) {
      --last_count_;
      if (usable_[c] <= 2) --tight_last_;
    }
    ForEachFreePartner(p, [&](uint32_t w) {
      if (level > 1 || w < c) LoseUsable(w, past_first);
    });
    if (!past_first) {
      last_count_ = 0;
      tight_last_ = 0;
      ForEachFreePartner(0, [&](uint32_t w) {
        if (w <= c) return;
        ++last_count_;
        if (usable_[w] <= 2) ++tight_last_;
      });
    }
  }

  void Unplace(uint32_t level) {
    const uint32_t p = path_[level - 1];
    const uint32_t c = path_[level];
    const bool past_first = level >= 2;
    ForEachFreePartner(p, [&](uint32_t w) {
      if (level > 1 || w < c) RegainUsable(w, past_first);
    });
    if (past_first && MayEndCycle(c)) {
      ++last_count_;
      if (usable_[c] <= 2) ++tight_last_;
    }
    SetBit(free_, c);
    ++free_count_;
  }

  // Whether the path ending at this level may still be completed; also finds
  // the value that must follow, if any.
  bool Viable(uint32_t level) {
    if (starved_ > 0 || last_count_ == 0 || tight_last_ >= 2) return false;
    const uint32_t v = path_[level];
    const uint64_t* row = graph_.Row(v);
    uint32_t forced = kNone;
    for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
      for (uint64_t bits = row[w] & free_[w] & tight_[w]; bits != 0; bits &= bits - 1) {
        if (forced != kNone) return false;
        forced = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      }
    }
    // A value whose only usable partners are v and 0 must come next and last.
    if (forced != kNone && free_count_ > 1 && MayEndCycle(forced)) return false;
    forced_[level] = forced;
    return true;
  }

  const PairGraph& graph_;
  const uint32_t L_;
  const uint32_t bound_;
  std::vector<uint32_t> path_;
  std::vector<uint32_t> next_;    // the smallest candidate still to try, per level
  std::vector<uint32_t> forced_;  // the only candidate of the level, or kNone
  std::vector<uint32_t> usable_;  // per free value: its usable partners
  std::vector<uint64_t> free_;
  std::vector<uint64_t> tight_;  // values with at most two usable partners
  uint32_t free_count_ = 0;
  uint32_t starved_ = 0;     // free values with fewer than two usable partners
  uint32_t last_count_ = 0;  // free values that may end the cycle
  uint32_t tight_last_ = 0;  // ... of them with only two usable partners
};

}  // namespace

double ListCycles(const PairGraph& graph, uint32_t bound, uint32_t mode, int32_t offset,
                  CyclePrinter printer) {
  PrunedSearch search(graph, bound);
  double count = 0.0;
  search.Run([&](const uint32_t* cycle) {
    count += 1.0;
    printer(graph.size, cycle, count, mode, offset);
    return mode != 1;
  });
  return count;
}

uint64_t CountCyclesBySearch(const PairGraph& graph, uint32_t bound) {
  uint64_t count = 0;
  CountCyclesBySearchWithin(graph, bound, UINT64_MAX, &count);
  return count;
}

bool CountCyclesBySearchWithin(const PairGraph& graph, uint32_t bound, uint64_t max_placements,
                               uint64_t* count) {
  PrunedSearch search(graph, bound);
  *count = 0;
  return search.Run(
      [&](const uint32_t*) {
        ++*count;
        return true;
      },
      max_placements);
}
