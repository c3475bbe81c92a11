// The plan of a frontier count: the decisions it takes, one link or one
// leaving at a time, and the widths from which its work is projected.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "search/frontier_record.h"
#include "search/pair_table.h"

namespace frontier {

// One decision of the count: a link (u, v) left out or taken, or the values
// whose partners are all decided leaving the frontier. The values are taken
// in order, each with its links to earlier values (backward) or to later
// ones (forward, so that a value settles all its links at once and leaves);
// a value enters the frontier when it is taken or at its first link,
// whichever comes first. The values whose links are all decided leave in
// the decision of the taken value's last link, from the records it makes
// (leaving merges no records: every value that leaves has two links), or in
// a decision of their own where the value has no link to take. Backward, the
// first two links of v are decided together: the records the first makes
// are all different (they differ from the record in v's slot, which had no
// link before), so that a table between them would merge none, and they go
// straight on to the second.
struct Decision {
  uint32_t width = 0;           // slots of the records it reads
  uint32_t value = 0;           // v, the value being taken
  bool first_of_value = false;  // the limits are looked at before it
  bool link = false;            // a link is decided
  bool leave = false;           // values leave, after the link if there is one
  // A link: the slots of u and v, the links each has left undecided after
  // this one, and whether every value has entered (a cycle may close).
  uint32_t us = 0, vs = 0, u_left = 0, v_left = 0;
  bool last_value = false;
  // With partners_checked, per slot after the link: the links left
  // undecided, and the open partners they go to as a mask of the record
  // (the lowest bit of their slots set). A record in which u or v, or an
  // open partner of one that got its two links, can no longer get its two
  // links from the partners that can still take one is dropped. Only the
  // tight slots, with fewer than two links to come beside those to open
  // partners, can fail.
  bool partners_checked = false;
  std::array<uint8_t, kMaxWidth> left{};
  std::array<std::array<uint64_t, kMaxKeyWords>, kMaxWidth> open_partners{};
  std::array<uint64_t, kMaxKeyWords> tight{};
  // Where the link is v's second, its first in the same decision: u's slot
  // and the links u and v have left undecided after it.
  bool pair = false;
  uint32_t first_us = 0, first_u_left = 0, first_v_left = 0;
  // Forward, in the first of a group of links of one turn taken together:
  // the link decisions after it in the group, taken with it record by
  // record. The slots stay as they are until the group's last link, in
  // which the values leave. With lookahead, a record goes on from each link
  // straight to the next link of the group it can take.
  uint32_t links_after = 0;
  bool lookahead = false;
  // Leaving: the slots that leave, from the highest down, and all their
  // bits.
  std::array<uint8_t, kMaxWidth> leaving_slots{};
  uint32_t leaving_count = 0;
  std::array<uint64_t, kMaxKeyWords> leaving{};
};

// The decisions of a count, the widest frontier, and per value v the
// states the open values may be in at v's turn (the logarithm of their
// product, each open value weighted by the states it may take: no link,
// the end of a path, two links), the most of them from there on, and the sum
// over the values from v on of their links decided in their turn, each
// weighted by those states, from which the visits left and the peak of the
// states are projected.
struct FrontierPlan {
  std::vector<Decision> decisions;
  uint32_t widest = 0;
  std::vector<double> log_states;
  std::vector<double> most_log_states_from;
  std::vector<double> weighted_links_from;
};

// How the plan takes the values: their links to later values or to earlier
// ones; forward, how many links of a turn are taken together, record by
// record, so that a record is made only at the end of the group and the
// links no longer open to it are passed without a record; and whether
// records whose values cannot all get two links from the partners left are
// dropped at once (off: the check costs more per state than the few states
// it drops save); and whether, within a group, a record skips the links it
// can no longer take (the lookahead) rather than being met at each.
struct PlanChoices {
  bool forward = true;
  uint32_t links_together = 3;
  bool check_partners = false;
  bool lookahead = true;
};

// The plan for taking the values of the table in their plain order; false
// when the frontier gets wider than a record holds.
bool MakeFrontierPlan(const PairTable& graph, const PlanChoices& choices, FrontierPlan* plan);

// The visits (states met at a link decision) from v's entry on, and the
// most states at once from there, projected from the states at v's entry.
double ProjectedVisitsFrom(const FrontierPlan& plan, uint32_t v, double states);
double ProjectedPeakFrom(const FrontierPlan& plan, uint32_t v, double states);

}  // namespace frontier
