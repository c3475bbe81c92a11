// The light search for dense tables.
#include "search/dense_search.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace {

using namespace cycle_search;

// The search for dense tables (see IsDense). Every free value w needs two
// neighbours in the finished cycle, taken from the free values, the current
// end ei, and 0 itself when w may be the last value (w is a partner of 0
// above e1). The search keeps, for each free w, the number of such usable
// partners and cuts a branch when
//   - a free value has fewer than two,
//   - no free partner of 0 above e1 is left to close the cycle,
//   - two free values must be the last one (two usable partners, one is 0),
//   - two free values must follow ei (two usable partners, one is ei),
//   - ei is an end of the required link whose other end is neither e(i-1)
//     nor free (then it must follow ei),
//   - the table is two-sided but for a few links, and the rest of the cycle
//     cannot alternate between the sides with the ones it may still take.
// A single value that must follow ei becomes the only candidate.
class cDenseTableSearch {
 public:
  cDenseTableSearch(const PairTable& graph, uint32_t bound, RequiredLink required)
      : graph_(graph),
        L_(graph.size),
        bound_(bound),
        required_(required),
        path_(L_, 0),
        next_(L_, 0),
        forced_(L_, kNone),
        usable_(graph.degree),
        free_(graph.words, 0),
        tight_(graph.words, 0) {
    const size_t most = std::min<size_t>(kMostOddLinks, L_ / 4);
    if (!SidesButForFewLinks(graph, most, &side_, &odd_links_)) odd_links_.clear();
  }

  // Calls found(cycle) for every cycle in order until it returns false.
  // False when the search gave up after max_placements placed values.
  template <typename Found>
  bool Run(Found&& found, uint64_t max_placements = UINT64_MAX) {
    for (uint32_t v = 1; v < L_; ++v) {
      if (usable_[v] < 2) return true;  // a value that can never get two neighbours
      if (usable_[v] == 2) SetBit(tight_, v);
      SetBit(free_, v);
      if (!odd_links_.empty()) ++free_on_side_[side_[v]];
    }
    free_count_ = L_ - 1;
    uint32_t level = 0;
    next_[0] = 1;
    NoteCandidates(0);
    for (;;) {
      const uint32_t c = NextCandidate(level);
      if (c == kNone) {
        if (level == 0) return true;
        Back(&level);
        continue;
      }
      next_[level] = c + 1;
      if (max_placements-- == 0) return false;
      progress_.Placed(level);
      Place(++level, c);
      if (free_count_ == 0) {
        if (c > path_[1] && graph_.Linked(0, c) && !found(path_.data())) return true;
        Back(&level);
        continue;
      }
      if (!Viable(level)) {
        Back(&level);
        continue;
      }
      next_[level] = 1;
      NoteCandidates(level);
    }
  }

 private:
  // w may close the cycle: a partner of 0 above e1 (only asked from level 1 on).
  bool MayEndCycle(uint32_t w) const { return w > path_[1] && graph_.Linked(0, w); }

  bool IsFree(uint32_t w) const { return (free_[w / 64] >> (w % 64)) & 1; }

  template <typename Visit>
  void ForEachFreePartner(uint32_t v, Visit&& visit) const {
    const uint64_t* row = graph_.Row(v);
    for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
      for (uint64_t bits = row[w] & free_[w]; bits != 0; bits &= bits - 1) {
        visit(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
      }
    }
  }

  // Takes back the value placed at the level: the candidate of the level
  // above is then done with.
  void Back(uint32_t* level) {
    Unplace((*level)--);
    progress_.Done(*level);
  }

  // The candidates of a level just entered, counted for the progress.
  void NoteCandidates(uint32_t level) {
    if (!cTreeProgress::Follows(level)) return;
    uint32_t count = 0;
    if (forced_[level] != kNone) {
      count = 1;
    } else if (level == 0) {
      ForEachFreePartner(0, [&](uint32_t w) { count += w <= bound_ ? 1 : 0; });
    } else {
      const uint32_t v = path_[level];
      const uint64_t* row = graph_.Row(v);
      for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
        count += static_cast<uint32_t>(std::popcount(row[w] & free_[w]));
      }
    }
    progress_.Entered(level, count);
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
    if (!odd_links_.empty()) --free_on_side_[side_[c]];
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
    if (!odd_links_.empty()) ++free_on_side_[side_[c]];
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
    if (required_.a != required_.b && (v == required_.a || v == required_.b)) {
      const uint32_t other = v == required_.a ? required_.b : required_.a;
      if (IsFree(other)) {
        if (forced != kNone && forced != other) return false;
        forced = other;
      } else if (other != path_[level - 1]) {
        return false;
      }
    }
    if (!odd_links_.empty() && !SidesCanAlternate(v)) return false;
    forced_[level] = forced;
    return true;
  }

  // The rest of the cycle runs from the end v through the free values to 0.
  // Along a run of values each link within one side repeats a side, every
  // other link changes it; so side 0 has as many values more than side 1 as
  // an alternating run between the two ends would have, plus the links it
  // takes within side 0, less those within side 1. Only the links within one
  // side whose ends are both still in the rest can be taken (v and 0 not
  // joined, since free values are left between them).
  bool SidesCanAlternate(uint32_t v) const {
    auto sign = [&](uint32_t w) { return side_[w] == 0 ? 1 : -1; };
    const int64_t excess = int64_t{free_on_side_[0]} - free_on_side_[1] + sign(v) + sign(0);
    const int64_t alternating = side_[v] == side_[0] ? sign(v) : 0;
    int64_t within[2] = {0, 0};
    auto in_rest = [&](uint32_t w) { return w == v || w == 0 || IsFree(w); };
    for (const auto& [a, b] : odd_links_) {
      if (in_rest(a) && in_rest(b) && !(a == 0 && b == v) && !(a == v && b == 0)) {
        ++within[side_[a]];
      }
    }
    const int64_t needed = excess - alternating;
    return -within[1] <= needed && needed <= within[0];
  }

  // The links within one side up to which the sides are followed, at most
  // one per four values: with more, the rest of a cycle can nearly always
  // take enough of them, and counting them would cost more than it cuts.
  static constexpr size_t kMostOddLinks = 64;

  const PairTable& graph_;
  const uint32_t L_;
  const uint32_t bound_;
  const RequiredLink required_;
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
  // Where the table is two-sided but for a few links (none listed otherwise,
  // and where it is two-sided throughout): the sides, those links and the
  // free values on each side.
  std::vector<int8_t> side_;
  std::vector<std::pair<uint32_t, uint32_t>> odd_links_;
  uint32_t free_on_side_[2] = {0, 0};
  cTreeProgress progress_;
};

}  // namespace

bool SearchDenseTable(const PairTable& graph, uint32_t bound, RequiredLink required,
                      const CycleFound& found, uint64_t max_placements) {
  return cDenseTableSearch(graph, bound, required).Run(found, max_placements);
}
