// Workers of a frontier count meeting between its decisions.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace frontier {

// The last worker to arrive runs the completion before any goes on. Waiting
// spins, then yields: the decisions are short, and a sleeping worker would
// wake too late for the next.
class cDecisionBarrier {
 public:
  void SetParties(uint32_t parties) { parties_.store(parties, std::memory_order_relaxed); }

  template <typename Completion>
  void Arrive(Completion&& completion) {
    const uint32_t generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 ==
        parties_.load(std::memory_order_relaxed)) {
      arrived_.store(0, std::memory_order_relaxed);
      completion();
      generation_.store(generation + 1, std::memory_order_release);
      return;
    }
    for (uint32_t spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins) {
      if (spins >= kSpins) std::this_thread::yield();
    }
  }

 private:
  static constexpr uint32_t kSpins = 4096;
  std::atomic<uint32_t> parties_{1};
  std::atomic<uint32_t> arrived_{0};
  std::atomic<uint32_t> generation_{0};
};

}  // namespace frontier
