// A frontier run: its counter made, and made again with wider count cells
// where a count carried out of one word.
#include "search/frontier_run.h"

#include <algorithm>
#include <new>
#include <utility>

#include "search/frontier_counter.h"
#include "support/platform.h"
#include "support/workers.h"

size_t FrontierMemoryBudget() {
  static const size_t budget = [] {
    constexpr size_t kLeast = size_t{1} << 30;
    const uint64_t half = Platform.physicalMemory() / 2;
    return half > kLeast ? static_cast<size_t>(half) : kLeast;
  }();
  return budget;
}

double FrontierWorkerGain() {
  return std::max(1.0, WorkerCount() / 2.0);
}

FrontierRun::FrontierRun(PairGraph graph, const FrontierLimits& limits)
    : graph_(std::move(graph)), limits_(limits) {
  try {
    body_ = frontier::MakeCounter(graph_, limits_, false);
  } catch (const std::bad_alloc&) {
    body_.reset();
  }
}

FrontierRun::~FrontierRun() = default;

// A run whose single count words carried over starts again with wider ones.
FrontierRun::Outcome FrontierRun::Run(double pause_at) {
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

double FrontierRun::ProjectedVisits() const {
  return body_ != nullptr ? body_->ProjectedVisits() : HUGE_VAL;
}

double FrontierRun::Visits() const {
  return body_ != nullptr ? body_->Visits() : 0.0;
}

CycleCount FrontierRun::Count() const {
  return body_ != nullptr ? body_->Result() : ExactCount(0);
}

bool CountByFrontier(const PairGraph& graph, const FrontierLimits& limits, CycleCount* count) {
  FrontierRun run(graph, limits);
  if (run.Run() != FrontierRun::Outcome::kCounted) return false;
  *count = run.Count();
  return true;
}
