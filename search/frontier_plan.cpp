// The plan of a frontier count: the values taken in increasing order, and
// for each value v its links to smaller values decided one by one.
#include "search/frontier_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace frontier {
namespace {

// The number of states grows by about this factor for each value more open
// at once.
constexpr double kStateGrowth = 3.5;

}  // namespace

bool MakeFrontierPlan(const PairTable& graph, FrontierPlan* plan) {
  const uint32_t L = graph.size;
  std::vector<uint32_t> open;  // the open values, in increasing order
  std::vector<uint32_t> slot_of(L, 0);
  std::vector<uint32_t> undecided = graph.degree;
  std::vector<double> links(L, 0.0);
  plan->width.assign(L, 0);
  for (uint32_t v = 0; v < L; ++v) {
    if (open.size() + 1 > kMaxWidth) return false;
    slot_of[v] = static_cast<uint32_t>(open.size());
    open.push_back(v);
    const auto width = static_cast<uint32_t>(open.size());
    plan->width[v] = width;
    plan->widest = std::max(plan->widest, width);
    uint32_t decided = 0;  // v's links to smaller values so far
    ForEachPartner(graph, v, [&](uint32_t u) {
      if (u >= v) return;
      links[v] += 1.0;
      if (++decided == 2) {
        Decision& pair = plan->decisions.back();
        pair.pair = true;
        pair.first_us = std::exchange(pair.us, slot_of[u]);
        pair.first_u_left = std::exchange(pair.u_left, --undecided[u]);
        pair.first_v_left = std::exchange(pair.v_left, --undecided[v]);
        return;
      }
      Decision decision;
      decision.width = width;
      decision.value = v;
      decision.first_of_value = decided == 1;
      decision.link = true;
      decision.us = slot_of[u];
      decision.vs = slot_of[v];
      decision.u_left = --undecided[u];
      decision.v_left = --undecided[v];
      decision.last_value = v + 1 == L;
      plan->decisions.push_back(decision);
    });
    std::vector<uint32_t> still_open;
    for (uint32_t s = 0; s < width; ++s) {
      if (graph.largest[open[s]] > v) {
        slot_of[open[s]] = static_cast<uint32_t>(still_open.size());
        still_open.push_back(open[s]);
      }
    }
    if (still_open.size() < width) {
      // In the decision of v's last link, or in one of their own.
      if (decided == 0) {
        Decision own;
        own.width = width;
        own.value = v;
        own.first_of_value = true;
        plan->decisions.push_back(own);
      }
      Decision& decision = plan->decisions.back();
      decision.leave = true;
      for (uint32_t s = width; s-- > 0;) {
        if (graph.largest[open[s]] <= v) {
          decision.leaving_slots[decision.leaving_count++] = static_cast<uint8_t>(s);
          SetSlot(decision.leaving.data(), s, 15);
        }
      }
      open = std::move(still_open);
    }
  }
  plan->widest_from.assign(L + 1, 0);
  plan->weighted_links_from.assign(L + 1, 0.0);
  for (uint32_t v = L; v-- > 0;) {
    plan->widest_from[v] = std::max(plan->widest_from[v + 1], plan->width[v]);
    plan->weighted_links_from[v] =
        plan->weighted_links_from[v + 1] + links[v] * std::pow(kStateGrowth, plan->width[v]);
  }
  return true;
}

double ProjectedVisitsFrom(const FrontierPlan& plan, uint32_t v, double states) {
  return states / std::pow(kStateGrowth, plan.width[v]) * plan.weighted_links_from[v];
}

double ProjectedPeakFrom(const FrontierPlan& plan, uint32_t v, double states) {
  return states * std::pow(kStateGrowth, plan.widest_from[v] - plan.width[v]);
}

}  // namespace frontier
