// Several orders of the values taking turns at one frontier count, until
// the states of one tell that it is the one to finish.
#pragma once

#include <cstdint>
#include <vector>

#include "search/count_method.h"
#include "search/cycle_count.h"
#include "search/frontier_run.h"
#include "search/pair_table.h"

// How several orders take turns: the visits of the first order's first turn
// alone; the projected visits up to which it then goes on alone; the limit
// of visits below which only the first runs at all; and from how many
// visits on the states tell the better orders well enough to leave half of
// them at each turn.
struct FrontierTurns {
  double first_turn = 1e5;
  double alone_within = 5e7;
  double least_for_turns = 1e7;
  double first_cut = 4e5;
  // The first order, the best by its measures, is ranked at the cuts as if
  // its projected visits were this many times fewer: the projections are
  // rough, and a small lead of another order in them misleads more often
  // than the measures do.
  double first_trusted_by = 4.0;
  // Until a turn's visits reach this share of the fewest visits a run
  // projects (as ranked), a cut keeps the first order and halves only the
  // others: while the states are few, every order projects far fewer visits
  // than it will make, and a lead among them says little.
  double cut_share = 1.0 / 32;
  // At a cut the turns end, the leading order going on alone, where the
  // visits of all the others so far pass this share of the visits the
  // leading one projects: what a better order could still save is then
  // less than what the turns cost.
  double others_share = kCostModel.turns_share;
  // Where given, set to the visits of every order in all.
  double* visits_made = nullptr;
};

// The frontier count in the most promising of the orders (the first the
// most promising). The first runs alone for a first turn, and on to the end
// where its states project a short count. Otherwise, or where it fails, they
// all run by turns, each turn on twice the visits, and from turns.first_cut
// visits on each turn leaves the half of them whose states project fewer
// visits (the first trusted more, and kept while the turns are short
// against the projections), until one is left, or the others' visits pass
// their share of the leading one's, and the one left goes on from where it
// paused. False when each passed a limit, or no memory was left for
// the reordered tables.
bool CountByFrontierInOrders(const PairTable& graph,
                             const std::vector<std::vector<uint32_t>>& orders,
                             const FrontierLimits& limits, CycleCount* count,
                             const FrontierTurns& turns = FrontierTurns{});
