// A frontier run: its counter made, and made again with wider count cells
// where a count carried out of one word.
#include "search/frontier_run.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "search/frontier_counter.h"
#include "support/platform.h"
#include "support/workers.h"

namespace {

std::atomic<size_t> budgetSet{0};

}  // namespace

size_t FrontierMemoryBudget() {
  static const size_t budget = [] {
    constexpr size_t kLeast = size_t{1} << 30;
    const uint64_t half = Platform.physicalMemory() / 2;
    return half > kLeast ? static_cast<size_t>(half) : kLeast;
  }();
  const size_t set = budgetSet.load(std::memory_order_relaxed);
  return set != 0 ? set : budget;
}

void SetFrontierMemoryBudget(size_t bytes) {
  budgetSet.store(bytes, std::memory_order_relaxed);
}

cFrontierRun::cFrontierRun(PairTable graph, const FrontierLimits& limits)
    : graph_(std::move(graph)), limits_(limits) {
  try {
    body_ = frontier::MakeCounter(graph_, limits_, false);
  } catch (const std::bad_alloc&) {
    body_.reset();
  }
}

cFrontierRun::~cFrontierRun() = default;

// A run whose single count words carried over starts again with wider ones.
cFrontierRun::Outcome cFrontierRun::Run(double pause_at) {
  try {
    while (body_ != nullptr) {
      const Outcome outcome = body_->Run(pause_at);
      if (outcome != Outcome::kFailed) return outcome;
      const bool again = body_->Overflowed();
      body_.reset();  // its memory is given back at once
      if (again) body_ = frontier::MakeCounter(graph_, limits_, true);
    }
  } catch (const std::bad_alloc&) {
    body_.reset();
  }
  return Outcome::kFailed;
}

double cFrontierRun::ProjectedVisits() const {
  return body_ != nullptr ? body_->ProjectedVisits() : HUGE_VAL;
}

double cFrontierRun::Visits() const {
  return body_ != nullptr ? body_->Visits() : 0.0;
}

CycleCount cFrontierRun::Count() const {
  return body_ != nullptr ? body_->Result() : ExactCount(0);
}

FrontierMemory cFrontierRun::Memory() const {
  return body_ != nullptr ? body_->Memory() : FrontierMemory{};
}

bool CountByFrontier(const PairTable& graph, const FrontierLimits& limits, CycleCount* count) {
  cFrontierRun run(graph, limits);
  if (run.Run() != cFrontierRun::Outcome::kCounted) return false;
  *count = run.Count();
  return true;
}
