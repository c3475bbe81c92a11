// The tests on the whole state of the search with propagation: no cut
// fragment, and on two sides, links that match up.
#include "search/state_tests.h"

#include <algorithm>

using cycle_search::kNone;

cStateTests::cStateTests(const PairTable& graph)
    : cPrunedState(graph),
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
      alternating_order_(L_, 0),
      alternating_low_(L_, 0),
      part_(L_, kNone) {
  FindSides();
}

bool cStateTests::Consistent() {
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
  // The cut-node search and the matching may find links every cycle must
  // take, and the matching links no cycle can take; forcing and dropping
  // them propagates, and the tests run again on the result.
  for (;;) {
    if (!NoCutFragment()) return false;
    to_drop_.clear();
    if (to_force_.empty()) {
      if (!LinksMatchUp()) return false;
      FindLinksOutsideMatchings();
      if (to_force_.empty() && to_drop_.empty()) break;
    }
    for (const uint64_t link : to_drop_) {
      if (!Drop(static_cast<uint32_t>(link / L_), static_cast<uint32_t>(link % L_))) {
        return Fail();
      }
    }
    for (const uint64_t link : to_force_) {
      if (!Force(static_cast<uint32_t>(link / L_), static_cast<uint32_t>(link % L_))) {
        return Fail();
      }
    }
    if (!Propagate()) return false;
  }
  test_due_ = false;
  return true;
}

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
bool cStateTests::NoCutFragment() {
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
bool cStateTests::SidesCanCross(const SideCounts& counts) {
  const int64_t difference = int64_t{counts.places[0]} - counts.places[1];
  if (difference % 2 != 0) return false;
  // Leaving from side 1 `b` times, from side 0 `difference + b` times.
  const int64_t lowest = std::max<int64_t>({0, -difference, 1 - difference / 2});
  const int64_t highest = std::min<int64_t>(counts.leaving[1], counts.leaving[0] - difference);
  return lowest <= highest;
}

// The sides of a table whose links always join two sides, or none.
void cStateTests::FindSides() {
  std::vector<int8_t> side;
  bool two_sided = false;
  if (SplitIntoSides(graph_, &side, &two_sided) < L_ || !two_sided) return;
  side_of_.assign(side.begin(), side.end());
  side_counts_.resize(L_);
}

// A new mark for the visit stamps; they start over when it wraps around.
void cStateTests::NextEpoch(uint32_t* epoch, std::vector<uint32_t>* stamps) {
  if (++*epoch == 0) {
    std::fill(stamps->begin(), stamps->end(), 0);
    *epoch = 1;
  }
}

// Where the open links join two sides (the partners of a value always on
// the other side), a cycle gives each free value two of them and each
// fragment end one, every link taking one place on each side. Checks that
// such a choice of links exists (a matching with two places per free
// value, found by augmenting paths), for the fragment ends and free values
// the cut-node search collected. When they are many only the places on the
// two sides are compared, and the matching is skipped.
bool cStateTests::LinksMatchUp() {
  matched_ = false;
  if (fragments_ <= 2) return true;
  size_t places[2] = {0, 0};
  if (holders_.size() > kMostMatched && !side_of_.empty()) {
    // Where the whole table joins two sides, so do the open links: the
    // places are compared on the table's sides, with no search of them.
    for (const uint32_t h : holders_) places[side_of_[h]] += Places(h);
    return places[0] == places[1] ? true : Fail();
  }
  NextEpoch(&side_epoch_, &side_stamp_);
  std::vector<uint32_t>& queue = frontier_;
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
  matched_ = true;
  if (!closed_sets_tested_ || fragments_ > kMostClosedTested) return true;
  return MatchingReachesAll(1) && MatchingReachesAll(0) ? true : Fail();
}

// Whether every fragment end and free value is reached from the first one
// along the other end of a fragment, any open link of a value on
// `open_side` and the links of the matching of a value on the other side.
// A set of whole fragments closed under these steps, and not all of them,
// would hold as many places on each side (the matching pairs them up inside
// it) while its values on `open_side` have no link out of it: a cycle would
// take as many links inside it as the places on that side, leaving none to
// leave it by. Checked for both sides, which is the same as checking that
// the steps of one side join every value to every other.
bool cStateTests::MatchingReachesAll(uint32_t open_side) {
  NextEpoch(&seen_epoch_, &seen_);
  std::vector<uint32_t>& queue = frontier_;
  auto reach = [&](uint32_t w) {
    if (seen_[w] == seen_epoch_) return false;
    seen_[w] = seen_epoch_;
    queue.push_back(w);
    return false;
  };
  queue.clear();
  reach(holders_[0]);
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t v = queue[i];
    reach(other_end_[v]);
    if (side_[v] == open_side) {
      AnyOpenLink(v, reach);
    } else {
      for (uint32_t slot = 0; slot < Places(v); ++slot) reach(mate_[2 * v + slot]);
    }
  }
  return queue.size() == holders_.size();
}

// The matching of the last test is the start of this one: a pair of mates
// stays while both are still fragment ends or free values (the values the
// side search marked), name each other, are joined by an open link and
// have the places for it.
void cStateTests::KeepValidMates() {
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

// Finds v a partner for its place `slot`, moving others' partners along a
// path that alternates between unmatched and matched links.
bool cStateTests::Augment(uint32_t v, uint32_t slot) {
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

// A cycle's open links give every fragment end and free value as many links
// as it has places: they are a perfect matching of the kind LinksMatchUp
// found. A link lies in another such matching only on a cycle that
// alternates between links outside the matching, taken from side 0, and
// links in it, taken from side 1 (swapping the two along it keeps every
// value's places). So where its two values fall in different strongly
// connected parts of those steps, a link outside the matching is in no
// cycle (dropped), and one in it is in every cycle (forced).
void cStateTests::FindLinksOutsideMatchings() {
  if (!matched_ || !single_links_ruled_) return;
  // Tarjan's search, on the stack of frames: seen_ marks the values
  // entered, and part_ is kNone while a value waits on unparted_.
  NextEpoch(&seen_epoch_, &seen_);
  std::vector<Frame>& stack = frames_;
  stack.clear();
  unparted_.clear();
  uint32_t visited = 0, parts = 0;
  auto enter = [&](uint32_t v) {
    seen_[v] = seen_epoch_;
    alternating_order_[v] = alternating_low_[v] = ++visited;
    part_[v] = kNone;
    unparted_.push_back(v);
    stack.push_back({v, v, 0, 0});
    if (side_[v] == 0) StartRow(&stack.back());
  };
  for (const uint32_t root : holders_) {
    if (seen_[root] == seen_epoch_) continue;
    enter(root);
    while (!stack.empty()) {
      const uint32_t v = stack.back().end;
      const uint32_t w = NextAlternating(&stack.back());
      if (w != kNone) {
        if (seen_[w] != seen_epoch_) {
          enter(w);
        } else if (part_[w] == kNone) {
          alternating_low_[v] = std::min(alternating_low_[v], alternating_order_[w]);
        }
        continue;
      }
      stack.pop_back();
      if (alternating_low_[v] == alternating_order_[v]) {
        uint32_t u = kNone;
        do {
          u = unparted_.back();
          unparted_.pop_back();
          part_[u] = parts;
        } while (u != v);
        ++parts;
      }
      if (!stack.empty()) {
        const uint32_t parent = stack.back().end;
        alternating_low_[parent] = std::min(alternating_low_[parent], alternating_low_[v]);
      }
    }
  }
  if (parts == 1) return;
  for (const uint32_t h : holders_) {
    if (side_[h] != 0) continue;
    AnyOpenLink(h, [&](uint32_t w) {
      if (part_[h] == part_[w]) return false;
      const bool mated = mate_[2 * h] == w || mate_[2 * h + 1] == w;
      (mated ? to_force_ : to_drop_).push_back(LinkName(h, w));
      return false;
    });
  }
}

// The next step from f->end: from side 0 an open link outside the
// matching, from side 1 a link of the matching.
uint32_t cStateTests::NextAlternating(Frame* f) const {
  const uint32_t v = f->end;
  if (side_[v] == 1) return f->at < Places(v) ? mate_[2 * v + f->at++] : kNone;
  for (uint32_t w = NextPartner(f); w != kNone; w = NextPartner(f)) {
    if (!IsForced(v, w) && mate_[2 * v] != w && mate_[2 * v + 1] != w) return w;
  }
  return kNone;
}
