// The checkpoint of a long walk-sums count: the slices finished so far and
// the sum of their partial sums, exact in every modulus, so that a later run
// of the same count runs only the slices left. It is written through the
// frontier checkpoint's writer (a temporary name renamed over the file, a
// check sum at the end) to the process's checkpoint place, at most once a
// period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "search/frontier_checkpoint.h"
#include "search/pair_table.h"
#include "search/residues.h"

// What a walk-sums checkpoint holds.
struct WalkCheckpoint {
  std::string count_name;
  uint32_t length = 0;
  uint64_t table_hash = 0;  // TableHash
  uint64_t slices = 0;      // the count's slices, of WalkSumSlice
  ModularSum sum;           // of the slices done
  std::vector<bool> done;   // one per slice
};

// Reads the file whole: kDamaged also where it is no walk-sums checkpoint.
CheckpointVerdict ReadWalkCheckpoint(const std::string& path, WalkCheckpoint* checkpoint);

// The slices of one walk-sums count as they finish. Where the process has a
// checkpoint place, the ledger starts from the checkpoint there when it is
// one of the same count (name, table and residues), with its number of
// slices, and writes the slices done whenever a checkpoint is due.
class cWalkLedger {
 public:
  cWalkLedger(const PairTable& graph, uint64_t slices, uint32_t residues);

  uint64_t Slices() const { return state_.slices; }
  // The slices not done yet, in increasing order.
  std::vector<uint64_t> SlicesLeft() const;
  // Takes the partial sums of `count` finished slices, added up; from
  // several threads at once.
  void Add(const uint64_t* slices, size_t count, const ModularSum& sums);
  // The sum of the slices done.
  const ModularSum& Total() const { return state_.sum; }

 private:
  void Write() const;

  std::mutex lock_;
  WalkCheckpoint state_;
  bool checkpointed_ = false;
};
