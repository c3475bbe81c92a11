// The plan of a frontier count: the values taken in increasing order, and
// for each value v its links to later values (or to earlier ones) decided
// one by one.
#include "search/frontier_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace frontier {
namespace {

// The states grow by about this factor for each open value that may take
// one, two or all three of its states (three: the ends of paths pair in many
// ways).
constexpr double kStateGrowth[4] = {1.0, 1.0, 1.6, 2.5};

// The states an open value of this degree with this many links decided may
// be in: no link (two or more to come), the end of a path, two links.
uint32_t SlotStates(uint32_t degree, uint32_t decided) {
  const uint32_t to_come = degree - decided;
  return (to_come >= 2 ? 1u : 0u) + (decided >= 1 && to_come >= 1 ? 1u : 0u) +
         (decided >= 2 ? 1u : 0u);
}

// The slot of a value not open.
constexpr uint32_t kNotOpen = UINT32_MAX;

// For the decision of the link (u, v), taken in v's turn: per slot the
// links left undecided after it and the open slots they go to. A link is
// decided in the turn of its earlier value (forward) or its later one
// (backward), the turns in order and each turn's links by partner.
void NotePartners(const PairTable& graph, bool forward, const std::vector<uint32_t>& open,
                  const std::vector<uint32_t>& slot_of, const std::vector<uint32_t>& undecided,
                  uint32_t u, uint32_t v, Decision* decision) {
  decision->tight = {};
  decision->partners_checked = false;
  for (uint32_t s = 0; s < open.size(); ++s) {
    const uint32_t x = open[s];
    decision->left[s] = static_cast<uint8_t>(std::min<uint32_t>(undecided[x], 255));
    std::array<uint64_t, kMaxKeyWords>& partners = decision->open_partners[s];
    partners = {};
    uint32_t open_links = 0;
    ForEachPartner(graph, x, [&](uint32_t w) {
      if (slot_of[w] == kNotOpen) return;
      const uint32_t turn = forward ? std::min(x, w) : std::max(x, w);
      const uint32_t other = forward ? std::max(x, w) : std::min(x, w);
      if (turn < v || (turn == v && other <= u)) return;  // decided
      SetSlot(partners.data(), slot_of[w], 1);
      ++open_links;
    });
    if (undecided[x] < 2 + open_links) {
      SetSlot(decision->tight.data(), s, 1);
      decision->partners_checked = true;
    }
  }
}

}  // namespace

bool MakeFrontierPlan(const PairTable& graph, const PlanChoices& choices, FrontierPlan* plan) {
  const uint32_t L = graph.size;
  const bool forward = choices.forward;
  const uint32_t links_together = std::max(choices.links_together, 1u);
  std::vector<uint32_t> open;  // the open values, by slot
  std::vector<uint32_t> slot_of(L, kNotOpen);
  std::vector<bool> entered(L, false);
  uint32_t entered_count = 0;
  std::vector<uint32_t> undecided = graph.degree;
  std::vector<double> links(L, 0.0);
  auto enter = [&](uint32_t v) {
    if (entered[v]) return;
    entered[v] = true;
    ++entered_count;
    slot_of[v] = static_cast<uint32_t>(open.size());
    open.push_back(v);
  };
  auto finished = [&](uint32_t x) { return undecided[x] == 0; };
  // The values whose links are all decided leave in the decision, from the
  // highest slot down, the slots of the others closing up.
  auto leave_finished = [&](Decision* decision) {
    std::vector<uint32_t> still_open;
    for (uint32_t s = 0; s < open.size(); ++s) {
      if (finished(open[s])) {
        slot_of[open[s]] = kNotOpen;
        continue;
      }
      slot_of[open[s]] = static_cast<uint32_t>(still_open.size());
      still_open.push_back(open[s]);
    }
    if (still_open.size() == open.size()) return;
    decision->leave = true;
    for (auto s = static_cast<uint32_t>(open.size()); s-- > 0;) {
      if (finished(open[s])) {
        decision->leaving_slots[decision->leaving_count++] = static_cast<uint8_t>(s);
        SetSlot(decision->leaving.data(), s, 15);
      }
    }
    open = std::move(still_open);
  };
  plan->log_states.assign(L, 0.0);
  for (uint32_t v = 0; v < L; ++v) {
    enter(v);
    if (open.size() > kMaxWidth) return false;
    plan->widest = std::max(plan->widest, static_cast<uint32_t>(open.size()));
    for (const uint32_t x : open) {
      const uint32_t states = SlotStates(graph.degree[x], graph.degree[x] - undecided[x]);
      plan->log_states[v] += std::log(kStateGrowth[std::min(states, 3u)]);
    }
    uint32_t decided = 0;                          // v's links so far
    size_t group_begins = plan->decisions.size();  // the links taken together
    auto end_group = [&] {
      const size_t in_group = plan->decisions.size() - group_begins;
      if (in_group > 1) {
        plan->decisions[group_begins].links_after = in_group - 1;
        plan->decisions[group_begins].lookahead = choices.lookahead;
      }
      group_begins = plan->decisions.size();
    };
    bool fits = true;
    ForEachPartner(graph, v, [&](uint32_t u) {
      if (!fits || (forward ? u <= v : u >= v)) return;
      enter(u);
      if (open.size() > kMaxWidth) {
        fits = false;
        return;
      }
      const auto width = static_cast<uint32_t>(open.size());
      plan->widest = std::max(plan->widest, width);
      links[v] += 1.0;
      if (++decided == 2 && !forward) {
        Decision& pair = plan->decisions.back();
        pair.pair = true;
        pair.first_us = std::exchange(pair.us, slot_of[u]);
        pair.first_u_left = std::exchange(pair.u_left, --undecided[u]);
        pair.first_v_left = std::exchange(pair.v_left, --undecided[v]);
        if (choices.check_partners)
          NotePartners(graph, forward, open, slot_of, undecided, u, v, &pair);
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
      decision.last_value = entered_count == L;
      if (choices.check_partners)
        NotePartners(graph, forward, open, slot_of, undecided, u, v, &decision);
      plan->decisions.push_back(decision);
      // Forward, the values leave at the end of each group of links taken
      // together: a pair's slots stay as they were.
      if (forward && plan->decisions.size() - group_begins == links_together) {
        end_group();
        leave_finished(&plan->decisions.back());
      }
    });
    if (!fits) return false;
    if (forward) end_group();
    if (decided == 0 && std::any_of(open.begin(), open.end(), finished)) {
      Decision own;
      own.width = static_cast<uint32_t>(open.size());
      own.value = v;
      own.first_of_value = true;
      plan->decisions.push_back(own);
    }
    if (!plan->decisions.empty()) leave_finished(&plan->decisions.back());
  }
  plan->most_log_states_from.assign(L + 1, 0.0);
  plan->weighted_links_from.assign(L + 1, 0.0);
  for (uint32_t v = L; v-- > 0;) {
    plan->most_log_states_from[v] =
        std::max(plan->most_log_states_from[v + 1], plan->log_states[v]);
    plan->weighted_links_from[v] =
        plan->weighted_links_from[v + 1] + links[v] * std::exp(plan->log_states[v]);
  }
  return true;
}

double ProjectedVisitsFrom(const FrontierPlan& plan, uint32_t v, double states) {
  return states / std::exp(plan.log_states[v]) * plan.weighted_links_from[v];
}

double ProjectedPeakFrom(const FrontierPlan& plan, uint32_t v, double states) {
  return states * std::exp(plan.most_log_states_from[v] - plan.log_states[v]);
}

}  // namespace frontier
