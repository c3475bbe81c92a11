// The probe of a state of the search with propagation: a search of another
// order, which branches on the value with the fewest open links, forcing or
// dropping each of its links, with the same propagation and tests. A probe
// that exhausts its branches proves the state has no completion; one that
// completes the cycle leaves it as a witness.
#pragma once

#include <cstdint>
#include <vector>

#include "search/pair_table.h"
#include "search/state_tests.h"

class cStateProbe : public cStateTests {
 protected:
  explicit cStateProbe(const PairTable& graph);

  enum class ProbeOutcome { kNoCycle, kCycle, kUndecided };

  // Probes the state as it stands, within `budget` branches, and leaves it
  // as it was; *tried tells how many of them it took.
  ProbeOutcome ProbeState(uint32_t budget, uint32_t* tried);

  // The neighbour of v in the witness of the last probe that closed a
  // cycle, other than `before`.
  uint32_t WitnessNext(uint32_t v, uint32_t before) const {
    return witness_[2 * v] == before ? witness_[2 * v + 1] : witness_[2 * v];
  }

 private:
  ProbeOutcome Probe();
  void KeepWitness();

  // The branches the probe may still try, the values it branches on and
  // the open links of each branch.
  uint32_t probe_budget_ = 0;
  std::vector<uint32_t> probe_holders_, probe_links_;
  std::vector<uint32_t> witness_;  // per value: its two neighbours in the witness
};
