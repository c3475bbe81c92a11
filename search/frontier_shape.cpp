// The measures of an order: one sweep over the values in the order, with
// the open values and their possible states kept as counts.
#include "search/frontier_shape.h"

#include <algorithm>
#include <cmath>

namespace frontier {

cShapeMeasure::cShapeMeasure(const PairTable& graph, bool forward)
    : graph_(graph),
      forward_(forward),
      position_(graph.size),
      decided_(graph.size),
      entered_(graph.size),
      powers_of_2_(graph.size + 2),
      powers_of_3_(graph.size + 2) {
  ListPartners(graph, &partners_start_, &partners_);
  for (uint32_t i = 0; i < graph.size + 2; ++i) {
    powers_of_2_[i] = std::ldexp(1.0, static_cast<int>(i));
    powers_of_3_[i] = std::pow(3.0, static_cast<double>(i));
  }
}

FrontierShape cShapeMeasure::operator()(const std::vector<uint32_t>& order) {
  const uint32_t L = graph_.size;
  for (uint32_t i = 0; i < L; ++i) position_[order[i]] = i;
  // The values entered with a partner still to come (open), and of them
  // those that may be in 2 states and in 3 (the others in 1), kept in
  // registers: counts kept in memory made a chain of waits.
  uint32_t open = 0, with_2_states = 0, with_3_states = 0;
  auto states = [](uint32_t degree, uint32_t decided) {
    const uint32_t to_come = degree - decided;
    if (to_come == 0) return 0u;  // done: no longer open
    return (to_come >= 2 ? 1u : 0u) + (decided >= 1 ? 1u : 0u) + (decided >= 2 ? 1u : 0u);
  };
  auto change = [&](uint32_t was, uint32_t is) {
    with_2_states += (is == 2 ? 1u : 0u) - (was == 2 ? 1u : 0u);
    with_3_states += (is == 3 ? 1u : 0u) - (was == 3 ? 1u : 0u);
  };
  std::fill(decided_.begin(), decided_.end(), 0);
  FrontierShape shape;
  if (!forward_) {
    for (uint32_t t = 0; t < L; ++t) {
      shape.width = std::max(shape.width, open + 1);
      shape.coarse_work += powers_of_3_[open + 1];
      const uint32_t v = order[t];
      uint32_t links = 0;
      for (uint32_t k = partners_start_[v]; k < partners_start_[v + 1]; ++k) {
        const uint32_t w = partners_[k];
        if (position_[w] >= t) continue;
        ++links;
        const uint32_t degree = graph_.degree[w], decided = decided_[w]++;
        open -= decided + 1 == degree ? 1u : 0u;
        change(states(degree, decided), states(degree, decided + 1));
      }
      decided_[v] = links;
      open += links < graph_.degree[v] ? 1u : 0u;
      change(0, states(graph_.degree[v], links));
      shape.work += links * powers_of_2_[with_2_states] * powers_of_3_[with_3_states];
    }
    return shape;
  }
  // Forward: a value enters at its first link or when it is taken (its
  // decided links then count from 1), and each link of the value taken to
  // a later one is a decision over the states of the open values.
  std::fill(entered_.begin(), entered_.end(), 0);
  auto enter = [&](uint32_t w) {
    if (entered_[w] != 0) return;
    entered_[w] = 1;
    ++open;
    change(0, states(graph_.degree[w], 0));
  };
  auto decide = [&](uint32_t w) {
    const uint32_t degree = graph_.degree[w], decided = decided_[w]++;
    open -= decided + 1 == degree ? 1u : 0u;
    change(states(degree, decided), states(degree, decided + 1));
  };
  for (uint32_t t = 0; t < L; ++t) {
    const uint32_t v = order[t];
    enter(v);
    shape.width = std::max(shape.width, open);
    shape.coarse_work += powers_of_3_[open];
    for (uint32_t k = partners_start_[v]; k < partners_start_[v + 1]; ++k) {
      const uint32_t w = partners_[k];
      if (position_[w] <= t) continue;
      enter(w);
      shape.width = std::max(shape.width, open);
      decide(v);
      decide(w);
      shape.work += powers_of_2_[with_2_states] * powers_of_3_[with_3_states];
    }
  }
  return shape;
}

double RankOf(const FrontierShape& shape) {
  return std::log(shape.work) + std::log(shape.coarse_work);
}

}  // namespace frontier
