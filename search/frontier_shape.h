// The measures of an order of the values for the frontier count: how wide
// its frontier gets and two estimates of its work, by which the order search
// ranks the orders it tries.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "search/frontier_plan.h"
#include "search/pair_table.h"

namespace frontier {

// The largest number of open values when the values are taken in the order,
// and two measures of the work. The finer one: the sum over the link
// decisions (each value's links to later values, or backward to earlier
// ones) of the states the open values may be in after them. An open value
// may have no link (with two partners to come), end a path (with one decided
// and one to come) or have two links, so that a value with no link decided
// counts once and one with a single partner to come at most twice; the
// pairing of the ends is left out. The
// coarser one: the sum over the values of 3^(open values), which still picks
// the better orders on some wide frontiers.
//
// Forward with links of a turn taken together, the counter meets records
// within a group without putting them into a table, and puts only those of
// the group's last link: group_visits estimates the records it meets (those
// of the table before each group, times the ways each goes on through the
// group's links, no merges seen), states_made the records it puts (the
// states the open values may be in after each group). Backward both are
// the finer work.
struct FrontierShape {
  uint32_t width = 0;
  double work = 0.0;
  double coarse_work = 0.0;
  double group_visits = 0.0;
  double states_made = 0.0;
};

// Measures orders of one table, keeping its buffers from one to the next
// (an order search measures hundreds of thousands), and the partners of
// each value as a list, which is read faster than the table's rows.
class cShapeMeasure {
 public:
  // Forward or backward, and the links of a turn taken together, as the
  // plan takes them.
  explicit cShapeMeasure(const PairTable& graph, bool forward = true,
                         uint32_t links_together = PlanChoices{}.links_together);

  // The measures of the order. Forward, a sweep whose rank (RankOf) passes
  // `rank_past` stops there: the order ranks past it, and its measures
  // are left unfinished, their rank infinite.
  FrontierShape operator()(const std::vector<uint32_t>& order, double rank_past = HUGE_VAL);

 private:
  FrontierShape Backward(const std::vector<uint32_t>& order);
  // The places of v's partners after place t, in order, into later_.
  void PlacesOfLaterPartners(uint32_t v, uint32_t t);

  const PairTable& graph_;
  const bool forward_;
  const uint32_t links_together_;
  std::vector<uint32_t> partners_start_, partners_;  // see ListPartners
  std::vector<uint32_t> position_, decided_, later_;
  std::vector<uint8_t> entered_, marked_;  // marked_: by place
  std::vector<double> powers_of_2_, powers_of_3_;
};

// The counter's work in an order, in records met: those it meets and,
// each costing about as much again and a half, those it puts into tables.
double CountCostOf(const FrontierShape& shape);

// The measure the orders are ranked by. Each measure misleads on some tables
// (the finer one leaves out how the ends pair, the coarser one which values
// can have links yet); the product of the counter's work and the coarser
// one, the sum of their logarithms, ranks first.
double RankOf(const FrontierShape& shape);

}  // namespace frontier
