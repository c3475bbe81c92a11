// The probe of a state of the search with propagation.
#include "search/state_probe.h"

using cycle_search::kNone;

cStateProbe::cStateProbe(const PairTable& graph)
    : cStateTests(graph), witness_(2 * size_t{L_}, kNone) {}

cStateProbe::ProbeOutcome cStateProbe::ProbeState(uint32_t budget, uint32_t* tried) {
  const bool due = test_due_, thin = thin_seen_;
  const uint32_t drops = drops_since_test_;
  probe_holders_.clear();
  for (uint32_t v = 0; v < L_; ++v) {
    if (forced_count_[v] < 2) probe_holders_.push_back(v);
  }
  probe_links_.clear();
  probe_budget_ = budget;
  const TrailMark mark = Mark();
  const ProbeOutcome outcome = Probe();
  Undo(mark);
  queue_.clear();
  test_due_ = due;
  thin_seen_ = thin;
  drops_since_test_ = drops;
  *tried = budget - probe_budget_;
  return outcome;
}

// One branch of the probe: the state as it stands passed the tests.
cStateProbe::ProbeOutcome cStateProbe::Probe() {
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
void cStateProbe::KeepWitness() {
  uint32_t ends[2] = {kNone, kNone};
  for (uint32_t v = 0; v < L_; ++v) {
    witness_[2 * v] = forced_[2 * v];
    witness_[2 * v + 1] = forced_[2 * v + 1];
    if (forced_count_[v] == 1) ends[ends[0] == kNone ? 0 : 1] = v;
  }
  witness_[2 * ends[0] + 1] = ends[1];
  witness_[2 * ends[1] + 1] = ends[0];
}
