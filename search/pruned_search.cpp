// The search with propagation. Path 0 = e0, e1, ..., ei stands at level i.
// The search keeps the links still usable (alive) in a copy of the pair
// table, and the links every completion must use (forced): the path itself
// and what follows from it. The forced links form chains (fragments); a free
// value is a fragment of its own. Every deduction holds for all cycles that
// extend the path, and the propagation runs to a fixed point after each step:
//   - a value with fewer than two alive links cuts the branch;
//   - a value with exactly two alive links forces both;
//   - a value with two forced links loses all its other links;
//   - a link joining the two ends of one fragment, which would close a cycle
//     before all values are in, is dropped;
//   - the reflection rule, entry L-1 above e1, drops the links of 0 to
//     values below e1 once e1 is placed.
// Then two tests on the whole state (see Consistent for when they run): the
// fragments, each taken as one node, must form a graph without a cut node
// (articulation point), since a cycle through all of them could not pass one
// twice; and where the open links join two sides, the links must match up
// (see LinksMatchUp). The candidates of a level are its alive partners,
// tried in increasing order; a candidate tried is then dropped as a link for
// its siblings (its cycles are all met), which propagates too. Changes are
// logged on a trail and undone on backtrack. A state that holds no cycle
// (the values placed, the end and e1) is remembered, and not searched again
// where another path reaches it (see cFailedStates).
#include "search/pruned_search.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>
#include <vector>

namespace {

using namespace cycle_search;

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

  void Grow() {
    std::vector<Key> grown;
    try {
      grown.resize(slots_.empty() ? kFirstSlots : 4 * slots_.size());
    } catch (const std::bad_alloc&) {
      unavailable_ = true;
      return;
    }
    for (const Key& key : slots_) grown[key.low & (grown.size() - 1)] = key;
    slots_.swap(grown);
  }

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

// The search with propagation, for all other tables.
class cPrunedSearch {
 public:
  cPrunedSearch(const PairTable& graph, uint32_t bound, RequiredLink required)
      : graph_(graph),
        L_(graph.size),
        words_(graph.words),
        bound_(bound),
        required_(required),
        alive_(graph.bits),
        degree_(graph.degree),
        forced_count_(L_, 0),
        forced_(2 * size_t{L_}, kNone),
        other_end_(L_),
        fragment_size_(L_, 1),
        path_(L_, 0),
        mark_(L_),
        stamp_(L_, 0),
        order_(L_, 0),
        low_(L_, 0),
        crossing_(L_, 0),
        crossing_names_(L_, 0),
        tree_link_(L_, 0),
        entered_by_(L_, kNone),
        side_stamp_(L_, 0),
        side_(L_, 0),
        mate_(2 * size_t{L_}, kNone),
        seen_(L_, 0),
        cycles_on_entry_(L_, 0),
        placed_key_(L_),
        witness_(2 * size_t{L_}, kNone),
        backtracked_(L_, 0),
        candidate_start_(L_, 0),
        candidate_cycles_(L_, 0) {
    placed_key_[0] = cFailedStates::ValueKey(0);
    for (uint32_t v = 0; v < L_; ++v) {
      other_end_[v] = v;
      alive_links_ += graph.degree[v];
    }
    alive_links_ /= 2;
    fragments_ = L_;
    ListPartnersOfSparseTable();
    FindSides();
  }

  // Calls found(cycle) for every cycle in order until it returns false.
  // False when the search gave up after max_placements placed values.
  template <typename Found>
  bool Run(Found&& found, uint64_t max_placements = UINT64_MAX) {
    for (uint32_t v = 0; v < L_; ++v) queue_.push_back(v);
    if (required_.a != required_.b && !Force(required_.a, required_.b)) return true;
    if (!Consistent()) return true;
    uint32_t level = 0;
    NoteCandidates(0);
    for (;;) {
      const uint32_t c = Candidate(level);
      if (c != kNone) {
        if (max_placements-- == 0) return false;
        mark_[level] = Mark();
        path_[level + 1] = c;
        previous_start_ = candidate_start_[level];
        previous_cycles_ = candidate_cycles_[level];
        candidate_start_[level] = ++placements_;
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
  struct TrailMark {
    size_t words, counts;
  };
  // For a subtree of the cut-node search on a table of two sides: the places
  // of its fragment ends and free values, and the links leaving it, by side.
  struct SideCounts {
    int32_t places[2];
    int32_t leaving[2];
  };
  // A fragment on the stack of the cut-node search: the end whose partners
  // are read, the place in its list or row, and the bits of the row's word
  // still to visit.
  struct Frame {
    uint32_t fragment, end, at;
    uint64_t bits;
  };

  bool Alive(uint32_t a, uint32_t b) const { return (alive_[a * words_ + b / 64] >> (b % 64)) & 1; }
  bool IsForced(uint32_t a, uint32_t b) const {
    return forced_[2 * a] == b || forced_[2 * a + 1] == b;
  }

  void SetWord(uint64_t* word, uint64_t value) {
    word_trail_.push_back({word, *word});
    *word = value;
  }
  void SetCount(uint32_t* count, uint32_t value) {
    count_trail_.push_back({count, *count});
    *count = value;
  }
  TrailMark Mark() const { return {word_trail_.size(), count_trail_.size()}; }
  void Undo(TrailMark mark) {
    while (word_trail_.size() > mark.words) {
      *word_trail_.back().first = word_trail_.back().second;
      word_trail_.pop_back();
    }
    while (count_trail_.size() > mark.counts) {
      *count_trail_.back().first = count_trail_.back().second;
      count_trail_.pop_back();
    }
  }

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
    const bool due = test_due_, thin = thin_seen_;
    const uint32_t drops = drops_since_test_;
    probe_holders_.clear();
    for (uint32_t v = 0; v < L_; ++v) {
      if (forced_count_[v] < 2) probe_holders_.push_back(v);
    }
    probe_links_.clear();
    probe_budget_ =
        static_cast<uint32_t>(std::min<uint64_t>(kProbeBudget, placements_ - previous_start_));
    const TrailMark mark = Mark();
    const ProbeOutcome outcome = Probe();
    Undo(mark);
    queue_.clear();
    test_due_ = due;
    thin_seen_ = thin;
    drops_since_test_ = drops;
    if (outcome == ProbeOutcome::kCycle) witness_level_ = level;
    return outcome != ProbeOutcome::kNoCycle;
  }

  enum class ProbeOutcome { kNoCycle, kCycle, kUndecided };

  // One branch of the probe: the state as it stands passed the tests.
  ProbeOutcome Probe() {
    if (fragments_ == 1) {
      KeepWitness();
      return ProbeOutcome::kCycle;
    }
    uint32_t chosen = kNone, fewest = UINT32_MAX;
    for (const uint32_t h : probe_holders_) {
      if (forced_count_[h] < 2 && degree_[h] - forced_count_[h] < fewest) {
        chosen = h;
        fewest = degree_[h] - forced_count_[h];
      }
    }
    const size_t first = probe_links_.size();
    AnyOpenLink(chosen, [&](uint32_t w) {
      probe_links_.push_back(w);
      return false;
    });
    const size_t last = probe_links_.size();
    ProbeOutcome outcome = ProbeOutcome::kNoCycle;
    for (size_t k = first; k < last && outcome == ProbeOutcome::kNoCycle; ++k) {
      const uint32_t w = probe_links_[k];
      if (probe_budget_ == 0) {
        outcome = ProbeOutcome::kUndecided;
        break;
      }
      --probe_budget_;
      const TrailMark mark = Mark();
      if (Force(chosen, w) && Consistent()) outcome = Probe();
      queue_.clear();
      Undo(mark);
      if (outcome != ProbeOutcome::kNoCycle) break;
      // The cycles that take the link are all met: the rest go without it.
      if (!Drop(chosen, w) || !Consistent()) {
        queue_.clear();
        break;
      }
    }
    probe_links_.resize(first);
    return outcome;
  }

  // The cycle of a probe that closed it: per value its two neighbours.
  void KeepWitness() {
    uint32_t ends[2] = {kNone, kNone};
    for (uint32_t v = 0; v < L_; ++v) {
      witness_[2 * v] = forced_[2 * v];
      witness_[2 * v + 1] = forced_[2 * v + 1];
      if (forced_count_[v] == 1) ends[ends[0] == kNone ? 0 : 1] = v;
    }
    witness_[2 * ends[0] + 1] = ends[1];
    witness_[2 * ends[1] + 1] = ends[0];
  }

  // The neighbour of v in the witness other than `before`.
  uint32_t WitnessNext(uint32_t v, uint32_t before) const {
    return witness_[2 * v] == before ? witness_[2 * v + 1] : witness_[2 * v];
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

  bool Fail() {
    queue_.clear();
    return false;
  }

  // The propagation to its fixed point, then the tests on the whole state.
  // These cost a pass over all values and are skipped where they would
  // hardly ever fail: while no value came down to half as many links as
  // there are fragments (a table as dense as that is rarely cut), and far
  // from the end of a long cycle until many links were dropped. At every
  // step back from a state they refuted they run until one passes them.
  bool Consistent() {
    if (!Propagate()) return false;
    // A test reads every open link: with many, it waits until the steps since
    // the last one dropped a share of them.
    const uint32_t open_links = alive_links_ - (L_ - fragments_);
    const bool affordable =
        open_links <= kCheapTest || uint64_t{drops_since_test_} * kTestShare >= open_links;
    const bool due =
        test_due_ || (thin_seen_ && affordable &&
                      (fragments_ <= kAlwaysTested || drops_since_test_ >= fragments_ / 8));
    if (!due) return true;
    drops_since_test_ = 0;
    thin_seen_ = false;
    test_due_ = true;
    // The cut-node search may find links every cycle must take; forcing them
    // propagates, and the tests run again on the result.
    for (;;) {
      if (!NoCutFragment()) return false;
      if (to_force_.empty()) break;
      for (const uint64_t link : to_force_) {
        if (!Force(static_cast<uint32_t>(link / L_), static_cast<uint32_t>(link % L_))) {
          return Fail();
        }
      }
      if (!Propagate()) return false;
    }
    test_due_ = !LinksMatchUp();
    return !test_due_;
  }

  // Removes an alive link; false when it is forced.
  bool Drop(uint32_t a, uint32_t b) {
    if (!Alive(a, b)) return true;
    if (IsForced(a, b)) return false;
    uint64_t* row_a = alive_.data() + size_t{a} * words_;
    uint64_t* row_b = alive_.data() + size_t{b} * words_;
    SetWord(&row_a[b / 64], row_a[b / 64] & ~(uint64_t{1} << (b % 64)));
    SetWord(&row_b[a / 64], row_b[a / 64] & ~(uint64_t{1} << (a % 64)));
    SetCount(&degree_[a], degree_[a] - 1);
    SetCount(&degree_[b], degree_[b] - 1);
    SetCount(&alive_links_, alive_links_ - 1);
    queue_.push_back(a);
    queue_.push_back(b);
    ++drops_since_test_;
    if (2 * std::min(degree_[a], degree_[b]) <= fragments_) thin_seen_ = true;
    return degree_[a] >= 2 && degree_[b] >= 2;
  }

  // Makes an alive link forced, joining the fragments of its two values.
  bool Force(uint32_t a, uint32_t b) {
    if (IsForced(a, b)) return true;
    if (!Alive(a, b) || forced_count_[a] == 2 || forced_count_[b] == 2) return false;
    const uint32_t end_a = other_end_[a], end_b = other_end_[b];
    // The link closes a cycle: it must be the last one, through all values.
    if (end_a == b) return fragment_size_[a] == L_;
    const uint32_t size = fragment_size_[a] + fragment_size_[b];
    SetCount(&forced_[2 * a + forced_count_[a]], b);
    SetCount(&forced_[2 * b + forced_count_[b]], a);
    SetCount(&forced_count_[a], forced_count_[a] + 1);
    SetCount(&forced_count_[b], forced_count_[b] + 1);
    SetCount(&other_end_[end_a], end_b);
    SetCount(&other_end_[end_b], end_a);
    SetCount(&fragment_size_[end_a], size);
    SetCount(&fragment_size_[end_b], size);
    SetCount(&fragments_, fragments_ - 1);
    queue_.push_back(a);
    queue_.push_back(b);
    // All values in one chain: only the link between its ends can close it.
    if (size == L_) return Alive(end_a, end_b);
    if (size == 2) return true;  // the link between the ends is this one
    return Drop(end_a, end_b);
  }

  bool Propagate() {
    while (!queue_.empty()) {
      const uint32_t v = queue_.back();
      queue_.pop_back();
      if (degree_[v] < 2) return Fail();
      if (degree_[v] == 2 && forced_count_[v] < 2) {
        uint32_t partners[2], n = 0;
        ForEachAlive(v, [&](uint32_t w) { partners[n++] = w; });
        if (!Force(v, partners[0]) || !Force(v, partners[1])) return Fail();
      } else if (degree_[v] > 2 && forced_count_[v] == 2) {
        bool ok = true;
        ForEachAlive(v, [&](uint32_t w) {
          if (ok && !IsForced(v, w)) ok = Drop(v, w);
        });
        if (!ok) return Fail();
      }
    }
    return true;
  }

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

  // The fragment of a value at one of its ends, named by its smaller end.
  uint32_t FragmentOf(uint32_t end) const { return std::min(end, other_end_[end]); }

  // Whether the graph of the fragments, joined by the alive links between
  // their ends, is connected and has no cut node; a depth-first search with
  // the lowest order reachable from each subtree (Tarjan).
  //
  // The same search counts, for each subtree, the links that leave it (the
  // link to its parent aside): a cycle crosses between the subtree and the
  // rest an even number of times, at least twice. With no such link the
  // subtree hangs on one link (a bridge); with one, both links are forced.
  // The count is kept as the links found going up from a fragment less those
  // arriving from below; their identities xored together name the one left.
  bool NoCutFragment() {
    to_force_.clear();
    if (fragments_ <= 2) return true;
    NextEpoch(&epoch_, &stamp_);
    std::vector<Frame>& stack = frames_;
    stack.clear();
    uint32_t visited = 0;
    holders_.clear();
    auto enter = [&](uint32_t fragment, uint64_t link) {
      holders_.push_back(fragment);
      if (other_end_[fragment] != fragment) holders_.push_back(other_end_[fragment]);
      stamp_[fragment] = epoch_;
      order_[fragment] = low_[fragment] = ++visited;
      crossing_[fragment] = 0;
      crossing_names_[fragment] = 0;
      tree_link_[fragment] = link;
      if (!side_of_.empty()) {
        SideCounts& counts = side_counts_[fragment];
        counts = {{0, 0}, {0, 0}};
        counts.places[side_of_[fragment]] += Places(fragment);
        const uint32_t other = other_end_[fragment];
        if (other != fragment) counts.places[side_of_[other]] += Places(other);
      }
      stack.push_back({fragment, fragment, 0, 0});
      StartRow(&stack.back());
    };
    uint32_t root = 0;  // the search starts at any fragment end
    while (forced_count_[root] == 2) ++root;
    root = FragmentOf(root);
    enter(root, kNoLink);
    entered_by_[root] = kNone;
    uint32_t root_children = 0;
    while (!stack.empty()) {
      Frame& f = stack.back();
      const uint32_t w = NextPartner(&f);
      if (w == kNone) {
        const uint32_t other = other_end_[f.fragment];
        if (f.end == f.fragment && other != f.fragment) {
          f.end = other;
          StartRow(&f);
          continue;
        }
        const uint32_t done = f.fragment;
        stack.pop_back();
        if (stack.empty()) break;
        const uint32_t parent = stack.back().fragment;
        low_[parent] = std::min(low_[parent], low_[done]);
        if (parent == root) {
          if (++root_children > 1) return Fail();
        } else if (low_[done] >= order_[parent]) {
          return Fail();
        }
        if (crossing_[done] == 0) return Fail();
        if (crossing_[done] == 1) {
          to_force_.push_back(tree_link_[done]);
          to_force_.push_back(crossing_names_[done]);
        }
        crossing_[parent] += crossing_[done];
        crossing_names_[parent] ^= crossing_names_[done];
        if (!side_of_.empty()) {
          SideCounts& counts = side_counts_[done];
          ++counts.leaving[side_of_[entered_by_[done]]];
          if (!SidesCanCross(counts)) return Fail();
          --counts.leaving[side_of_[entered_by_[done]]];
          for (uint32_t side = 0; side < 2; ++side) {
            side_counts_[parent].places[side] += counts.places[side];
            side_counts_[parent].leaving[side] += counts.leaving[side];
          }
        }
        continue;
      }
      if (forced_count_[f.end] != 0 && IsForced(f.end, w)) continue;
      const uint32_t next = FragmentOf(w);
      const uint64_t link = LinkName(f.end, w);
      if (stamp_[next] != epoch_) {
        enter(next, link);
        entered_by_[next] = w;
        continue;
      }
      low_[f.fragment] = std::min(low_[f.fragment], order_[next]);
      // A link up to an ancestor other than the one it was entered by.
      if (order_[next] < order_[f.fragment] && link != tree_link_[f.fragment]) {
        ++crossing_[f.fragment];
        --crossing_[next];
        crossing_names_[f.fragment] ^= link;
        crossing_names_[next] ^= link;
        if (!side_of_.empty()) {
          ++side_counts_[f.fragment].leaving[side_of_[f.end]];
          --side_counts_[next].leaving[side_of_[f.end]];
        }
      }
    }
    if (visited != fragments_) return Fail();
    // Each cut forced once: a link may be named by two subtrees.
    std::sort(to_force_.begin(), to_force_.end());
    to_force_.erase(std::unique(to_force_.begin(), to_force_.end()), to_force_.end());
    return true;
  }

  // Where the table joins two sides, a subtree's links inside it take one
  // place on each side, and each link leaving it takes one place inside: the
  // links it uses to leave must make up the difference of its places on the
  // two sides, and be an even number, at least two.
  static bool SidesCanCross(const SideCounts& counts) {
    const int64_t difference = int64_t{counts.places[0]} - counts.places[1];
    if (difference % 2 != 0) return false;
    // Leaving from side 1 `b` times, from side 0 `difference + b` times.
    const int64_t lowest = std::max<int64_t>({0, -difference, 1 - difference / 2});
    const int64_t highest = std::min<int64_t>(counts.leaving[1], counts.leaving[0] - difference);
    return lowest <= highest;
  }

  // The sides of a table whose links always join two sides, or none.
  void FindSides() {
    std::vector<int8_t> side;
    bool two_sided = false;
    if (SplitIntoSides(graph_, &side, &two_sided) < L_ || !two_sided) return;
    side_of_.assign(side.begin(), side.end());
    side_counts_.resize(L_);
  }

  uint64_t LinkName(uint32_t a, uint32_t b) const {
    return uint64_t{std::min(a, b)} * L_ + std::max(a, b);
  }

  // A new mark for the visit stamps; they start over when it wraps around.
  static void NextEpoch(uint32_t* epoch, std::vector<uint32_t>* stamps) {
    if (++*epoch == 0) {
      std::fill(stamps->begin(), stamps->end(), 0);
      *epoch = 1;
    }
  }

  // The links a fragment end or free value may still take: alive, not forced.
  template <typename Visit>
  bool AnyOpenLink(uint32_t v, Visit&& visit) const {
    Frame f{v, v, 0, 0};
    StartRow(&f);
    for (uint32_t w = NextPartner(&f); w != kNone; w = NextPartner(&f)) {
      if (!IsForced(v, w) && visit(w)) return true;
    }
    return false;
  }

  // Where the open links join two sides (the partners of a value always on
  // the other side), a cycle gives each free value two of them and each
  // fragment end one, every link taking one place on each side. Checks that
  // such a choice of links exists (a matching with two places per free
  // value, found by augmenting paths), for the fragment ends and free values
  // the cut-node search collected. When they are many only the places on the
  // two sides are compared, and the matching is skipped.
  bool LinksMatchUp() {
    if (fragments_ <= 2) return true;
    NextEpoch(&side_epoch_, &side_stamp_);
    std::vector<uint32_t>& queue = frontier_;
    size_t places[2] = {0, 0};
    for (const uint32_t h : holders_) {
      if (side_stamp_[h] == side_epoch_) continue;
      side_stamp_[h] = side_epoch_;
      side_[h] = 0;
      queue.assign(1, h);
      for (size_t i = 0; i < queue.size(); ++i) {
        const uint32_t v = queue[i];
        const bool clash = AnyOpenLink(v, [&](uint32_t w) {
          if (side_stamp_[w] != side_epoch_) {
            side_stamp_[w] = side_epoch_;
            side_[w] = 1 - side_[v];
            queue.push_back(w);
            return false;
          }
          return side_[w] == side_[v];
        });
        if (clash) return true;  // not two-sided: nothing to check
      }
    }
    for (const uint32_t h : holders_) places[side_[h]] += Places(h);
    if (places[0] != places[1]) return Fail();
    if (holders_.size() > kMostMatched) return true;
    KeepValidMates();
    for (const uint32_t h : holders_) {
      if (side_[h] != 0) continue;
      for (uint32_t slot = 0; slot < Places(h); ++slot) {
        if (mate_[2 * h + slot] != kNone) continue;
        NextEpoch(&seen_epoch_, &seen_);
        if (!Augment(h, slot)) return Fail();
      }
    }
    return true;
  }

  // The matching of the last test is the start of this one: a pair of mates
  // stays while both are still fragment ends or free values (the values the
  // side search marked), name each other, are joined by an open link and
  // have the places for it.
  void KeepValidMates() {
    auto holds = [&](uint32_t v, uint32_t w) { return mate_[2 * v] == w || mate_[2 * v + 1] == w; };
    auto unmate = [&](uint32_t v, uint32_t w) {
      for (uint32_t k = 0; k < 2; ++k) {
        if (mate_[2 * v + k] == w) mate_[2 * v + k] = kNone;
      }
    };
    for (const uint32_t h : holders_) {
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t w = mate_[2 * h + k];
        if (w == kNone) continue;
        if (side_stamp_[w] != side_epoch_ || !holds(w, h) || !Alive(h, w) || IsForced(h, w)) {
          mate_[2 * h + k] = kNone;
          if (side_stamp_[w] == side_epoch_) unmate(w, h);
        }
      }
    }
    for (const uint32_t h : holders_) {
      if (mate_[2 * h] == kNone) std::swap(mate_[2 * h], mate_[2 * h + 1]);
      if (Places(h) == 1 && mate_[2 * h + 1] != kNone) {
        unmate(mate_[2 * h + 1], h);
        mate_[2 * h + 1] = kNone;
      }
    }
    // An unmated value may still be named by one that compacted its places.
    for (const uint32_t h : holders_) {
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t w = mate_[2 * h + k];
        if (w != kNone && !holds(w, h)) mate_[2 * h + k] = kNone;
      }
    }
  }

  uint32_t Places(uint32_t v) const { return 2 - forced_count_[v]; }

  // Finds v a partner for its place `slot`, moving others' partners along a
  // path that alternates between unmatched and matched links.
  bool Augment(uint32_t v, uint32_t slot) {
    return AnyOpenLink(v, [&](uint32_t w) {
      if (mate_[2 * v] == w || mate_[2 * v + 1] == w || seen_[w] == seen_epoch_) return false;
      seen_[w] = seen_epoch_;
      for (uint32_t k = 0; k < Places(w); ++k) {
        const uint32_t u = mate_[2 * w + k];
        if (u != kNone && !Augment(u, mate_[2 * u] == w ? 0 : 1)) continue;
        mate_[2 * w + k] = v;
        mate_[2 * v + slot] = w;
        return true;
      }
      return false;
    });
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
      return kNone;
    }
    while (f->bits == 0) {
      if (++f->at >= graph_.high_word[f->end]) return kNone;
      f->bits = alive_[size_t{f->end} * words_ + f->at];
    }
    const uint32_t w = f->at * 64 + static_cast<uint32_t>(std::countr_zero(f->bits));
    f->bits &= f->bits - 1;
    return w;
  }

  // Lists of partners when they are shorter than the rows of bits.
  void ListPartnersOfSparseTable() {
    uint64_t links = 0, row_words = 0;
    for (uint32_t v = 0; v < L_; ++v) {
      links += graph_.degree[v];
      row_words += graph_.high_word[v] - graph_.low_word[v];
    }
    if (links > 2 * row_words) return;
    ListPartners(graph_, &partners_start_, &partners_);
  }

  const PairTable& graph_;
  const uint32_t L_;
  const size_t words_;
  const uint32_t bound_;
  const RequiredLink required_;          // forced before the search starts
  std::vector<uint64_t> alive_;          // rows of the links still usable
  std::vector<uint32_t> degree_;         // alive links per value
  std::vector<uint32_t> forced_count_;   // forced links per value, 0 to 2
  std::vector<uint32_t> forced_;         // per value: its forced partners, kNone for none
  std::vector<uint32_t> other_end_;      // per fragment end: the other end (itself when alone)
  std::vector<uint32_t> fragment_size_;  // per fragment end: the values in the fragment
  uint32_t fragments_ = 0;
  std::vector<uint32_t> path_;
  std::vector<TrailMark> mark_;  // per level: the trail before its candidate was placed
  std::vector<std::pair<uint64_t*, uint64_t>> word_trail_;
  std::vector<std::pair<uint32_t*, uint32_t>> count_trail_;
  std::vector<uint32_t> queue_;  // values whose links changed
  // The cut-node search: visit marks, order and lowest reachable order.
  std::vector<uint32_t> stamp_, order_, low_;
  // Per fragment in that search: the links leaving its subtree, their names
  // xored, and the link it was entered by; the links found forced.
  static constexpr uint64_t kNoLink = UINT64_MAX;
  std::vector<int32_t> crossing_;
  std::vector<uint64_t> crossing_names_, tree_link_;
  std::vector<uint32_t> entered_by_;  // the end of each fragment its tree link reaches
  // For a table of two sides: the side of each value, and the counts of
  // each subtree.
  std::vector<uint8_t> side_of_;
  std::vector<SideCounts> side_counts_;
  std::vector<uint64_t> to_force_;
  uint32_t epoch_ = 0;
  std::vector<Frame> frames_;
  std::vector<uint32_t> partners_start_, partners_;  // empty for a dense table
  // The matching of the open links: the fragment ends and free values, their
  // sides, and per value its partners in the matching.
  static constexpr size_t kMostMatched = 1024;
  // When the tests on the whole state run (see Consistent).
  static constexpr uint32_t kAlwaysTested = 1024;
  static constexpr uint32_t kCheapTest = 1 << 16;
  static constexpr uint32_t kTestShare = 4;
  uint32_t alive_links_ = 0;
  bool test_due_ = true;
  bool thin_seen_ = false;
  uint32_t drops_since_test_ = 0;
  std::vector<uint32_t> holders_, frontier_;
  std::vector<uint32_t> side_stamp_, side_, mate_, seen_;
  uint32_t side_epoch_ = 0, seen_epoch_ = 0;
  // The states that failed, from where this many values are still free: with
  // fewer the propagation ends a state about as fast as a look-up.
  static constexpr uint32_t kLeastFreeRemembered = 16;
  cFailedStates failed_;
  uint64_t cycles_ = 0;                         // cycles found so far
  std::vector<uint64_t> cycles_on_entry_;       // per level: cycles_ as it was entered
  std::vector<cFailedStates::Key> placed_key_;  // per level: the values placed up to it
  // The probe (see ProbeCompletes): where it runs, the branches it may try,
  // the values it branches on and the open links of each branch.
  static constexpr uint32_t kLeastFreeProbed = 8;
  static constexpr uint32_t kMostFreeProbed = 512;
  static constexpr uint32_t kProbeBudget = 4096;
  uint32_t probe_budget_ = 0;
  std::vector<uint32_t> probe_holders_, probe_links_;
  std::vector<uint32_t> witness_;     // per value: its two neighbours in the witness
  int64_t witness_level_ = -1;        // the path follows the witness up to this level
  std::vector<uint8_t> backtracked_;  // per level: a candidate of it was done with
  // Per level: placements_ and cycles_ as its candidate was placed; and
  // those of the candidate before the one being placed.
  uint64_t placements_ = 0, previous_start_ = 0, previous_cycles_ = 0;
  std::vector<uint64_t> candidate_start_, candidate_cycles_;
  cTreeProgress progress_;
};

}  // namespace

bool SearchWithPropagation(const PairTable& graph, uint32_t bound, RequiredLink required,
                           const CycleFound& found, uint64_t max_placements) {
  return cPrunedSearch(graph, bound, required).Run(found, max_placements);
}
