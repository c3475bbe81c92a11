// The states the frontier count visits on one table, with each reduction of
// the states on or off: the first order the order search gives (measured in
// the direction the plan takes the links), counted to the end.
//
//   frontier_states KEY OFFSET L [FIRST SECOND] [CHOICES]
//
// KEY is the property's hexadecimal digit, FIRST and SECOND its parameters
// (base and kmin, a minimum or a maximum difference). CHOICES is
// "backward" (links to earlier values) or "forward", followed by "+N" to
// take N links of a turn together (forward; one at a time without) and
// "+check" for the partner check, "+nolook" for groups without their
// lookahead (each record decided at every link of its group): "forward+3"
// is the default, as the
// program counts. Or "chosen", the count as the program makes it (the method
// choice, the orders by turns), which prints the method and the seconds.
// Prints the choices, the count, the visits (each record as if met at every
// link of its group), those met at links they can take (the visits less
// those the lookahead passed over), the states made (those of every
// table, added up), the widest frontier and the seconds of the order search
// and of the count. KRV_THREADS sets the workers. With EVERY_ORDER set,
// every order the search gives is counted, each followed by its measures;
// with ORDER=N, the Nth (from 0) alone. SEARCH_SHARE sets the order
// search's share of the count's projected time (the cost model's, 0.025,
// without).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "search/big_count.h"
#include "search/count_method.h"
#include "search/frontier_count.h"
#include "search/frontier_plan.h"
#include "search/frontier_shape.h"
#include "search/pair_table.h"
#include "search/properties.h"

namespace {

const PairPredicate kPredicates[16] = {
    PairAny,
    PairExtendedGray,
    PairCoprimes,
    PairDifBasePower,
    PairDifPerfectPower,
    PairDifMin,
    PairDifMax,
    PairDifPrime,
    PairSumPrime,
    PairSumDifPrimes,
    PairDifMinMax,
    PairDifDividesSum,
    PairDifProperDivisor,
    PairDifProperDivisorAbove1,
    PairDifSumCoprime,
    PairDifSumNotCoprime,
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: frontier_states KEY OFFSET L [FIRST SECOND] [CHOICES]\n");
    return 2;
  }
  const long key = std::strtol(argv[1], nullptr, 16);
  if (key < 0 || key > 15) return 2;
  const auto offset = static_cast<int32_t>(std::atoi(argv[2]));
  const auto L = static_cast<uint32_t>(std::atoi(argv[3]));
  int next = 4;
  if (argc >= 6) {
    PropertyParameters = {std::atoi(argv[4]), std::atoi(argv[5])};
    next = 6;
  }
  const std::string choices = argc > next ? argv[next] : "forward+3";
  frontier::PlanChoices plan;
  plan.forward = choices.rfind("forward", 0) == 0;
  // "+N": N links of a turn taken together (one when absent).
  plan.links_together = 1;
  for (size_t plus = choices.find('+'); plus != std::string::npos;
       plus = choices.find('+', plus + 1)) {
    const int together = std::atoi(choices.c_str() + plus + 1);
    if (together > 0) plan.links_together = static_cast<uint32_t>(together);
  }
  plan.check_partners = choices.find("+check") != std::string::npos;
  plan.lookahead = choices.find("+nolook") == std::string::npos;

  PairTable graph;
  BuildPairTable(L, offset, kPredicates[key], &graph);
  if (choices == "chosen") {
    const auto start = std::chrono::steady_clock::now();
    CycleCount count;
    CountMethod method = CountMethod::kClosedForm;
    const bool counted = CountByChosenMethod(graph, L - 1, nullptr, MethodRequest::kAuto, &count,
                                             &method) == CountOutcome::kCounted;
    std::printf("chosen: count %s method %d seconds %.2f\n",
                counted ? BigCountDigits(count.value).c_str() : "failed", static_cast<int>(method),
                SecondsSince(start));
    return counted ? 0 : 1;
  }
  const auto search_start = std::chrono::steady_clock::now();
  uint32_t width = 0;
  // SEARCH_SHARE: the order search's share of the projected count time in
  // place of the cost model's.
  OrderSearchBudget budget = CostModelOrderSearchBudget();
  if (const char* share = std::getenv("SEARCH_SHARE")) budget.share = std::atof(share);
  const std::vector<std::vector<uint32_t>> orders =
      FrontierOrders(graph, &width, plan.forward, budget, plan.links_together);
  const double search_seconds = SecondsSince(search_start);
  if (orders.empty()) {
    std::printf("%s: no cycle\n", choices.c_str());
    return 0;
  }
  FrontierLimits limits;
  limits.plan = plan;
  if (const char* mib = std::getenv("BUDGET_MIB")) {
    limits.memory_budget = static_cast<size_t>(std::atof(mib) * 1024 * 1024);
  }
  // EVERY_ORDER: each order given in turn, or ORDER=N the Nth alone, its
  // measures printed beside what the count in it met.
  const bool every = std::getenv("EVERY_ORDER") != nullptr;
  const char* one = std::getenv("ORDER");
  const size_t first = one != nullptr ? std::min<size_t>(std::atoi(one), orders.size() - 1) : 0;
  const size_t end = every ? orders.size() : first + 1;
  frontier::cShapeMeasure measure(graph, plan.forward, plan.links_together);
  bool counted = true;
  for (size_t i = first; i < end; ++i) {
    PairTable reordered;
    ReorderPairTable(graph, orders[i], &reordered);
    const auto count_start = std::chrono::steady_clock::now();
    cFrontierRun run(reordered, limits);
    cFrontierRun::Outcome outcome = cFrontierRun::Outcome::kPaused;
    for (double pause_at = 1e5; outcome == cFrontierRun::Outcome::kPaused; pause_at *= 4) {
      outcome = run.Run(pause_at);
      if (std::getenv("PROJECTIONS") != nullptr) {
        std::printf("visits %.3g projected %.3g\n", run.Visits(), run.ProjectedVisits());
      }
    }
    counted = outcome == cFrontierRun::Outcome::kCounted && counted;
    const double count_seconds = SecondsSince(count_start);
    std::printf(
        "%s: count %s visits %.0f met %.0f states %.0f width %u search %.2f s count %.2f s\n",
        choices.c_str(),
        outcome == cFrontierRun::Outcome::kCounted ? BigCountDigits(run.Count().value).c_str()
                                                   : "failed",
        run.Visits(), run.Visits() - run.Memory().passed_over, run.Memory().states_made, width,
        search_seconds, count_seconds);
    if (every || one != nullptr) {
      const frontier::FrontierShape shape = measure(orders[i]);
      std::printf(
          "  order %zu measured: work %.4g visits %.4g states made %.4g cost %.4g rank %.4f\n", i,
          shape.work, shape.group_visits, shape.states_made, frontier::CountCostOf(shape),
          frontier::RankOf(shape));
    }
  }
  return counted ? 0 : 1;
}
