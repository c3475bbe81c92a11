// The turns between orders: each order a paused run of its own, the runs
// halved by their projected visits at every turn past the first cut.
#include "search/frontier_turns.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "search/frontier_checkpoint.h"

bool CountByFrontierInOrders(const PairTable& graph,
                             const std::vector<std::vector<uint32_t>>& orders,
                             const FrontierLimits& limits, CycleCount* count,
                             const FrontierTurns& turns) {
  if (orders.empty()) return false;
  // The runs of orders[from, to), each on a reordered table of its own;
  // false when no memory was left for one of them.
  std::vector<std::unique_ptr<cFrontierRun>> runs;
  auto add_runs = [&](size_t from, size_t to) {
    try {
      for (size_t i = from; i < to; ++i) {
        PairTable reordered;
        ReorderPairTable(graph, orders[i], &reordered);
        FrontierLimits run_limits = limits;
        run_limits.order = orders[i];
        runs.push_back(std::make_unique<cFrontierRun>(std::move(reordered), run_limits));
      }
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  double dropped_visits = 0;  // of the runs left out at cuts (a failed run keeps none)
  auto visits_in_all = [&] {
    double visits = dropped_visits;
    for (const auto& run : runs) visits += run->Visits();
    return visits;
  };
  auto counted_by = [&](const cFrontierRun& run) {
    *count = run.Count();
    if (turns.visits_made) *turns.visits_made = visits_in_all();
    return true;
  };
  if (!add_runs(0, 1)) return false;
  // Only a run that goes on alone writes the checkpoint.
  cCheckpointsHeld held(orders.size() > 1);
  cFrontierRun::Outcome first = runs.front()->Run(turns.first_turn);
  if (first == cFrontierRun::Outcome::kPaused &&
      runs.front()->ProjectedVisits() <= turns.alone_within) {
    held.Release();
    first = runs.front()->Run();
  }
  if (first == cFrontierRun::Outcome::kCounted) return counted_by(*runs.front());
  // The others join only where the limit leaves room for the turns.
  if (limits.max_visits >= turns.least_for_turns) add_runs(1, orders.size());
  const cFrontierRun* trusted = nullptr;
  if (first == cFrontierRun::Outcome::kFailed) {
    runs.erase(runs.begin());
  } else {
    trusted = runs.front().get();
  }
  auto ranked_visits = [&](const std::unique_ptr<cFrontierRun>& run) {
    const double visits = run->ProjectedVisits();
    return run.get() == trusted ? visits / turns.first_trusted_by : visits;
  };
  for (double pause_at = 2 * turns.first_turn; runs.size() > 1; pause_at *= 2) {
    for (size_t i = 0; i < runs.size();) {
      switch (runs[i]->Run(pause_at)) {
        case cFrontierRun::Outcome::kCounted:
          return counted_by(*runs[i]);
        case cFrontierRun::Outcome::kFailed:
          if (runs[i].get() == trusted) trusted = nullptr;
          runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        case cFrontierRun::Outcome::kPaused:
          ++i;
          break;
      }
    }
    if (pause_at < turns.first_cut || runs.size() < 2) continue;
    std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
      return ranked_visits(a) < ranked_visits(b);
    });
    const auto first_run = std::find_if(runs.begin(), runs.end(),
                                        [&](const auto& run) { return run.get() == trusted; });
    size_t kept = (runs.size() + 1) / 2;
    if (first_run != runs.end() && pause_at < turns.cut_share * ranked_visits(runs.front())) {
      // Too early to overrule the first order: it stays, the others halve.
      std::rotate(runs.begin(), first_run, first_run + 1);
      kept = 1 + runs.size() / 2;
    } else if (first_run - runs.begin() >= static_cast<std::ptrdiff_t>(kept)) {
      trusted = nullptr;  // the others led it by enough: it goes
    }
    const double others_visits = visits_in_all() - runs.front()->Visits();
    if (others_visits > turns.others_share * runs.front()->ProjectedVisits()) kept = 1;
    for (size_t i = kept; i < runs.size(); ++i) dropped_visits += runs[i]->Visits();
    runs.resize(kept);
  }
  held.Release();
  if (runs.empty() || runs.front()->Run() != cFrontierRun::Outcome::kCounted) return false;
  return counted_by(*runs.front());
}
