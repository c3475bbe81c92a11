// The memory of failed states: its growth.
#include "search/failed_states.h"

#include <new>

// Rehashes the keys by more of their low bits; a failed allocation keeps the old table and ends
// further tries.
void cFailedStates::Grow() {
  std::vector<Key> grown;
  try {
    grown.resize(slots_.empty() ? kFirstSlots : 4 * slots_.size());
  } catch (const std::bad_alloc&) {
    unavailable_ = true;
    return;
  }
  for (const Key& key : slots_) grown[key.low & (grown.size() - 1)] = key;
  slots_.swap(grown);
}
