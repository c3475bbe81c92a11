// The search with propagation. Path 0 = e0, e1, ..., ei stands at level i.
// The state and its propagation (pruned_state.h) and the tests on the whole
// state (state_tests.h) cut every branch that cannot be completed; besides,
// the reflection rule, entry L-1 above e1, drops the links of 0 to values
// below e1 once e1 is placed. The candidates of a level are its alive
// partners, tried in increasing order; a candidate tried is then dropped as
// a link for its siblings (its cycles are all met), which propagates too. A
// state that holds no cycle (the values placed, the end and e1) is
// remembered, and not searched again where another path reaches it
// (failed_states.h); near the end of a long cycle a state may be probed
// first (state_probe.h).
#include "search/pruned_search.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "search/failed_states.h"
#include "search/state_probe.h"

namespace {

using namespace cycle_search;

// The search with propagation, for all other tables.
class cPrunedSearch : public cStateProbe {
 public:
  cPrunedSearch(const PairTable& graph, uint32_t bound, RequiredLink required)
      : cStateProbe(graph),
        bound_(bound),
        required_(required),
        path_(L_, 0),
        mark_(L_),
        cycles_on_entry_(L_, 0),
        placed_key_(L_),
        backtracked_(L_, 0),
        candidate_start_(L_, 0),
        candidate_cycles_(L_, 0) {
    placed_key_[0] = cFailedStates::ValueKey(0);
  }

  // Calls found(cycle) for every cycle in order until it returns false.
  // False when the search gave up after max_placements placed values.
  template <typename Found>
  bool Run(Found&& found, uint64_t max_placements, uint64_t wander_per_value) {
    placements_left_ = max_placements;
    const uint64_t wandered = std::max<uint64_t>(wander_per_value * L_, 1);
    for (uint32_t v = 0; v < L_; ++v) queue_.push_back(v);
    if (required_.a != required_.b && !Force(required_.a, required_.b)) return true;
    if (!Consistent()) return true;
    uint32_t level = 0;
    NoteCandidates(0);
    for (;;) {
      const uint32_t c = Candidate(level);
      if (c != kNone) {
        if (placements_left_-- == 0) return false;
        mark_[level] = Mark();
        path_[level + 1] = c;
        previous_start_ = candidate_start_[level];
        previous_cycles_ = candidate_cycles_[level];
        candidate_start_[level] = ++placements_;
        if (placements_ == wandered) {
          closed_sets_tested_ = true;
          single_links_ruled_ = cycles_ == 0;
        }
        candidate_cycles_[level] = cycles_;
        progress_.Placed(level);
        if (KnownToFail(level + 1)) {
          // Back as from a failed placement.
        } else if (!Place(level + 1) || !ProbeCompletes(level + 1)) {
          Remember(level + 1);
        } else if (level + 2 < L_) {
          cycles_on_entry_[++level] = cycles_;
          backtracked_[level] = false;
          NoteCandidates(level);
          continue;
        } else {
          if (!found(path_.data())) return true;
          ++cycles_;
          single_links_ruled_ = false;
        }
      } else {
        if (level == 0) return true;
        Failed(level--);
      }
      // Back at `level`: its last candidate is done with; drop that link for
      // the candidates after it.
      for (;;) {
        progress_.Done(level);
        backtracked_[level] = true;
        witness_level_ = std::min<int64_t>(witness_level_, level);
        Undo(mark_[level]);
        if (Drop(path_[level], path_[level + 1]) && Consistent()) break;
        queue_.clear();
        if (level == 0) return true;
        Failed(level--);
      }
    }
  }

 private:
  // Whether the path up to the level (its value about to be placed) reaches
  // a state that failed before: the same values placed, the same end and
  // the same e1 (whose partners of 0 below it the reflection rule took
  // away). Whether a state can be completed depends on nothing else: a link
  // the search dropped for the siblings of a value on the path is a link of
  // a value within the path, or of 0 to a value below e1.
  bool KnownToFail(uint32_t level) {
    placed_key_[level] = placed_key_[level - 1] ^ cFailedStates::ValueKey(path_[level]);
    return L_ - 1 - level >= kLeastFreeRemembered &&
           failed_.Holds(cFailedStates::StateKey(placed_key_[level], path_[level], path_[1]));
  }

  // The state at the level has no completion.
  void Remember(uint32_t level) {
    if (L_ - 1 - level < kLeastFreeRemembered) return;
    failed_.Add(cFailedStates::StateKey(placed_key_[level], path_[level], path_[1]));
  }

  // The state at the level is done with: remembered where its subtree met no
  // cycle, which it then holds none of.
  void Failed(uint32_t level) {
    if (cycles_ == cycles_on_entry_[level]) Remember(level);
  }

  // Near the end of a long cycle the ordered search may wander long in a
  // subtree that holds no cycle, placing the scattered values left in every
  // order before the tests see why. So a state it enters there by a later
  // candidate of its level, where the candidate before met no cycle, is
  // first probed by a search of another order, which branches on the value
  // with the fewest open links, forcing or dropping each: a probe that
  // exhausts its branches proves the state has no completion. One that
  // completes the cycle leaves it as a witness: the states along it are
  // known to complete, and not probed again while the search follows it.
  bool ProbeCompletes(uint32_t level) {
    const uint32_t free = L_ - 1 - level;
    if (free < kLeastFreeProbed || free > kMostFreeProbed || 2 * free > L_) return true;
    if (witness_level_ + 1 == level && level >= 2 &&
        WitnessNext(path_[level - 1], path_[level - 2]) == path_[level]) {
      witness_level_ = level;
      return true;
    }
    if (!backtracked_[level - 1] || cycles_ != previous_cycles_) return true;
    uint32_t tried = 0;
    const ProbeOutcome outcome = ProbeState(
        static_cast<uint32_t>(
            std::min<uint64_t>({kProbeBudget, placements_ - previous_start_, placements_left_})),
        &tried);
    placements_left_ -= tried;
    if (outcome == ProbeOutcome::kCycle) witness_level_ = level;
    return outcome != ProbeOutcome::kNoCycle;
  }

  // The candidates of a level just entered, as Candidate meets them,
  // counted for the progress.
  void NoteCandidates(uint32_t level) {
    if (!cTreeProgress::Follows(level)) return;
    const uint32_t v = path_[level];
    const uint64_t* row = alive_.data() + size_t{v} * words_;
    uint32_t count = 0;
    for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
      for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
        const uint32_t c = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
        if (level == 0 ? c <= bound_ : c != path_[level - 1]) ++count;
      }
    }
    progress_.Entered(level, count);
  }

  // The smallest alive partner of the path's end, other than the value
  // before it; at level 0 no larger than the second-value bound.
  uint32_t Candidate(uint32_t level) const {
    const uint32_t v = path_[level];
    const uint32_t before = level == 0 ? kNone : path_[level - 1];
    const uint64_t* row = alive_.data() + size_t{v} * words_;
    for (uint32_t w = graph_.low_word[v]; w < graph_.high_word[v]; ++w) {
      for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
        const uint32_t c = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
        if (c == before) continue;
        return level == 0 && c > bound_ ? kNone : c;
      }
    }
    return kNone;
  }

  // Places path_[level] after path_[level - 1] and propagates.
  bool Place(uint32_t level) {
    const uint32_t c = path_[level];
    if (level == 1) {
      // Entry L-1, the other partner of 0, must be above e1.
      const uint64_t* row = alive_.data();
      for (uint32_t w = graph_.low_word[0]; w <= c / 64 && w < graph_.high_word[0]; ++w) {
        uint64_t bits = row[w];
        if (w == c / 64) bits &= (uint64_t{1} << (c % 64)) - 1;
        for (; bits != 0; bits &= bits - 1) {
          if (!Drop(0, w * 64 + static_cast<uint32_t>(std::countr_zero(bits)))) return Fail();
        }
      }
    }
    if (!Force(path_[level - 1], c)) return Fail();
    return Consistent();
  }

  const uint32_t bound_;
  const RequiredLink required_;  // forced before the search starts
  std::vector<uint32_t> path_;
  std::vector<TrailMark> mark_;  // per level: the trail before its candidate was placed
  // The states that failed, from where this many values are still free: with
  // fewer the propagation ends a state about as fast as a look-up.
  static constexpr uint32_t kLeastFreeRemembered = 16;
  cFailedStates failed_;
  uint64_t cycles_ = 0;                         // cycles found so far
  std::vector<uint64_t> cycles_on_entry_;       // per level: cycles_ as it was entered
  std::vector<cFailedStates::Key> placed_key_;  // per level: the values placed up to it
  // Where the probe runs (see ProbeCompletes), and the branches it may try.
  static constexpr uint32_t kLeastFreeProbed = 8;
  static constexpr uint32_t kMostFreeProbed = 512;
  static constexpr uint32_t kProbeBudget = 4096;
  int64_t witness_level_ = -1;        // the path follows the witness up to this level
  std::vector<uint8_t> backtracked_;  // per level: a candidate of it was done with
  // Per level: placements_ and cycles_ as its candidate was placed; and
  // those of the candidate before the one being placed.
  uint64_t placements_ = 0, previous_start_ = 0, previous_cycles_ = 0;
  // The placed values and probe branches the search may still take.
  uint64_t placements_left_ = 0;
  std::vector<uint64_t> candidate_start_, candidate_cycles_;
  cTreeProgress progress_;
};

}  // namespace

bool SearchWithPropagation(const PairTable& graph, uint32_t bound, RequiredLink required,
                           const CycleFound& found, uint64_t max_placements,
                           uint64_t wander_per_value) {
  return cPrunedSearch(graph, bound, required).Run(found, max_placements, wander_per_value);
}
