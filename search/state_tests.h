// The tests on the whole state of the search with propagation, after its
// propagation: the fragments, each taken as one node, must form a graph
// without a cut node (articulation point), since a cycle through all of them
// could not pass one twice; and where the open links join two sides, the
// links must match up (see LinksMatchUp), and a link in no such matching is
// dropped, one in every such matching forced (FindLinksOutsideMatchings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/pair_table.h"
#include "search/pruned_state.h"

class cStateTests : public cPrunedState {
 protected:
  explicit cStateTests(const PairTable& graph);

  // Whether the matching is followed by the test for closed sets of
  // fragments; the search sets it once it has wandered long enough for the
  // test to pay.
  bool closed_sets_tested_ = false;
  // Whether the matching also rules on single links (see
  // FindLinksOutsideMatchings); the search sets it where it has wandered as
  // long without meeting a cycle, and clears it at the first one: a search
  // that meets cycles often pays more for the pass than it saves.
  bool single_links_ruled_ = false;

  // The propagation to its fixed point, then the tests on the whole state.
  // These cost a pass over all values and are skipped where they would
  // hardly ever fail: while no value came down to half as many links as
  // there are fragments (a table as dense as that is rarely cut), and far
  // from the end of a long cycle until many links were dropped. At every
  // step back from a state they refuted they run until one passes them.
  bool Consistent();

 private:
  // For a subtree of the cut-node search on a table of two sides: the places
  // of its fragment ends and free values, and the links leaving it, by side.
  struct SideCounts {
    int32_t places[2];
    int32_t leaving[2];
  };

  bool NoCutFragment();
  static bool SidesCanCross(const SideCounts& counts);
  void FindSides();
  uint64_t LinkName(uint32_t a, uint32_t b) const {
    return uint64_t{std::min(a, b)} * L_ + std::max(a, b);
  }
  static void NextEpoch(uint32_t* epoch, std::vector<uint32_t>* stamps);
  bool LinksMatchUp();
  void KeepValidMates();
  bool Augment(uint32_t v, uint32_t slot);
  bool MatchingReachesAll(uint32_t open_side);
  void FindLinksOutsideMatchings();
  uint32_t NextAlternating(Frame* f) const;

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
  // The matching of the open links: the fragment ends and free values, their
  // sides, and per value its partners in the matching.
  static constexpr size_t kMostMatched = 1024;
  // The test for closed sets of fragments after the matching runs with this
  // many fragments at most: with more the search is far from its end, where
  // such sets hardly form, and the test would cost a share of every step.
  static constexpr uint32_t kMostClosedTested = 128;
  // When the tests on the whole state run (see Consistent).
  static constexpr uint32_t kAlwaysTested = 1024;
  static constexpr uint32_t kCheapTest = 1 << 16;
  static constexpr uint32_t kTestShare = 4;
  std::vector<uint32_t> holders_, frontier_;
  std::vector<uint32_t> side_stamp_, side_, mate_, seen_;
  uint32_t side_epoch_ = 0, seen_epoch_ = 0;
  bool matched_ = false;  // the last LinksMatchUp left a whole matching
  // The search for the strongly connected parts of the matching's
  // alternating links: per value its order and lowest reachable order, its
  // part, and the values not yet given a part; the open links found in no
  // matching (dropped) and in every one (forced).
  std::vector<uint32_t> alternating_order_, alternating_low_, part_, unparted_;
  std::vector<uint64_t> to_drop_;
};
