// The measures of an order: one sweep over the values in the order, with
// the open values and their possible states kept as counts.
#include "search/frontier_shape.h"

#include <algorithm>
#include <cmath>

namespace frontier {

cShapeMeasure::cShapeMeasure(const PairTable& graph)
    : graph_(graph),
      position_(graph.size),
      decided_(graph.size),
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
  // The values taken so far with a partner still to come (open), and of
  // them those that may be in 2 states and in 3 (the others in 1), kept
  // in registers: counts kept in memory made a chain of waits.
  uint32_t open = 0, with_2_states = 0, with_3_states = 0;
  auto states = [](uint32_t degree, uint32_t decided) {
    const uint32_t to_come = degree - decided;
    if (to_come == 0) return 0u;  // done: no longer open
    return (to_come >= 2 ? 1u : 0u) + (decided >= 1 ? 1u : 0u) + (decided >= 2 ? 1u : 0u);
  };
  std::fill(decided_.begin(), decided_.end(), 0);
  FrontierShape shape;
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
      const uint32_t was = states(degree, decided), is = states(degree, decided + 1);
      open -= decided + 1 == degree ? 1u : 0u;
      with_2_states += (is == 2 ? 1u : 0u) - (was == 2 ? 1u : 0u);
      with_3_states += (is == 3 ? 1u : 0u) - (was == 3 ? 1u : 0u);
    }
    decided_[v] = links;
    const uint32_t v_states = states(graph_.degree[v], links);
    open += links < graph_.degree[v] ? 1u : 0u;
    with_2_states += v_states == 2 ? 1u : 0u;
    with_3_states += v_states == 3 ? 1u : 0u;
    shape.work += links * powers_of_2_[with_2_states] * powers_of_3_[with_3_states];
  }
  return shape;
}

double RankOf(const FrontierShape& shape) {
  return std::log(shape.work) + std::log(shape.coarse_work);
}

}  // namespace frontier
