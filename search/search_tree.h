// What the two searches of a pair table share: the cycle found handed out,
// the progress told from where the search stands in its tree, bit sets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "search/count_progress.h"
#include "search/cycle_search.h"

namespace cycle_search {

inline constexpr uint32_t kNone = UINT32_MAX;

// Takes each cycle found (the L values from 0); false stops the search.
using CycleFound = std::function<bool(const uint32_t* cycle)>;

// How far a search has come, told by where it stands in the top levels of
// its tree: at each, the share of the level's candidates (counted as the
// level was entered) already done with, each level counting as one
// candidate's share of the level above. The tree is far from even, so the
// figure is rough, but it only grows. Reported (search/count_progress.h)
// once per kPlacementsPerReport placements, where someone shows it, as is
// the depth (searchDepthHook).
class cTreeProgress {
 public:
  // Whether the level is one of those followed.
  static bool Follows(uint32_t level) { return level < kLevels; }
  // A level entered, with this many candidates.
  void Entered(uint32_t level, uint32_t candidates) {
    if (level >= kLevels) return;
    total_[level] = candidates;
    behind_[level] = 0;
  }
  // The level's current candidate done with.
  void Done(uint32_t level) {
    if (level < kLevels) ++behind_[level];
  }
  // A candidate placed at the level: the path then holds level + 2 values.
  void Placed(uint32_t level) {
    if (++placements_ % kPlacementsPerReport != 0) return;
    if (const SearchDepthHook hook = searchDepthHook.load(std::memory_order_relaxed)) {
      hook(level + 2);
    }
    if (countProgressHook.load(std::memory_order_relaxed) == nullptr) return;
    double done = 0.0, share = 1.0;
    for (uint32_t d = 0; d <= level && d < kLevels && total_[d] != 0; ++d) {
      done += share * std::min(behind_[d], total_[d]) / total_[d];
      share /= total_[d];
    }
    ReportCountProgress(static_cast<uint64_t>(done * kScale), kScale);
  }

 private:
  static constexpr uint32_t kLevels = 64;
  static constexpr uint64_t kPlacementsPerReport = uint64_t{1} << 16;
  static constexpr uint64_t kScale = uint64_t{1} << 53;
  uint32_t total_[kLevels] = {};
  uint32_t behind_[kLevels] = {};
  uint64_t placements_ = 0;
};

inline void SetBit(std::vector<uint64_t>& set, uint32_t v) {
  set[v / 64] |= uint64_t{1} << (v % 64);
}

inline void ClearBit(std::vector<uint64_t>& set, uint32_t v) {
  set[v / 64] &= ~(uint64_t{1} << (v % 64));
}

}  // namespace cycle_search
