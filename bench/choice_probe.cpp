// One count of the choice benchmark (bench/choice_bench.py): one table by
// one method as requested, in a process of its own, so that the script can
// cut it off and run several at once.
//
// Usage: krv_choice_probe KEY FIRST SECOND OFFSET L METHOD THREADS
// (FIRST and SECOND: the property's parameters, 0 where it has none; METHOD
// as --method takes it, or "visits": the frontier in its first order alone,
// for its visits, on the whole budget; "orders": the search of the
// frontier's orders and the count in its first order, timed apart; or
// "measures": the order search alone and whole measures of its orders, to
// fit a measure's cost to the values and links it sweeps).
//
// Prints one line: "counted USED SECONDS COUNT", USED the method that
// counted, or "declined SECONDS", and after either the model's estimates of
// the walk sums and the complement count on one thread in seconds. "visits"
// prints "visits SECONDS VISITS" instead; "orders" prints "orders
// SEARCH_SECONDS UNIMPROVED_SECONDS MEASURE_NS WORK COUNT_SECONDS VISITS
// TURNS_SECONDS TURNS_VISITS" (UNIMPROVED: the search on no budget;
// MEASURE_NS: one measure of an order; TURNS: the count with the orders
// taking turns); "measures" prints "measures VALUES LINKS MEASURE_NS
// SEARCH_SECONDS MEASURES WORK" (MEASURES: the measures the search's budget
// took; WORK: the mean finer work of the orders measured).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_loop.h"
#include "search/complement_count.h"
#include "search/count_method.h"
#include "search/frontier_count.h"
#include "search/frontier_shape.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_sums.h"
#include "support/workers.h"

namespace {

const char* const kMethodNames[] = {"closed",     "complement", "none",  "frontier",
                                    "search-try", "walks",      "search"};

// Entry 1 of a cycle is at most the second-largest partner of 0.
uint32_t SecondPartnerOfZero(const PairTable& graph) {
  uint32_t partners = 0;
  for (uint32_t v = graph.size - 1; v >= 1; --v) {
    if (graph.Linked(0, v) && ++partners == 2) return v;
  }
  return 0;
}

// The frontier in its first order alone, on the threads that run at once:
// its time and the visits it made.
int PrintFrontierVisits(const PairTable& graph) {
  const auto start = std::chrono::steady_clock::now();
  uint32_t width = 0;
  const std::vector<uint32_t> order = ChooseFrontierOrder(graph, &width);
  if (order.empty()) return 1;
  PairTable reordered;
  ReorderPairTable(graph, order, &reordered);
  FrontierLimits limits;
  limits.workers = static_cast<uint32_t>(ThreadsAtOnce(WorkerCount()));
  cFrontierRun run(reordered, limits);
  if (run.Run() != cFrontierRun::Outcome::kCounted) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("visits %.6f %.6g\n", seconds, run.ProjectedVisits());
  return 0;
}

// The search of the orders, one measure of an order, the finer work of the
// first order and the count in it, each timed apart.
int PrintOrderSearch(const PairTable& graph) {
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto start = Clock::now();
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  const double search_seconds = since(start);
  if (orders.empty()) return 1;
  start = Clock::now();
  FrontierOrders(graph, &width, true, OrderSearchBudget{});
  const double unimproved_seconds = since(start);
  frontier::cShapeMeasure measure(graph);
  constexpr int kMeasures = 20000;
  double work = 0.0;
  start = Clock::now();
  for (int i = 0; i < kMeasures; ++i) work += measure(orders[i % orders.size()]).work;
  const double measure_ns = since(start) * 1e9 / kMeasures;
  work = measure(orders.front()).work;
  PairTable reordered;
  ReorderPairTable(graph, orders.front(), &reordered);
  FrontierLimits limits;
  limits.workers = static_cast<uint32_t>(ThreadsAtOnce(WorkerCount()));
  start = Clock::now();
  cFrontierRun run(reordered, limits);
  if (run.Run() != cFrontierRun::Outcome::kCounted) return 1;
  const double count_seconds = since(start);
  double turns_visits = 0;
  FrontierTurns turns;
  turns.visits_made = &turns_visits;
  CycleCount count;
  start = Clock::now();
  if (!CountByFrontierInOrders(graph, orders, limits, &count, turns)) return 1;
  std::printf("orders %.6f %.6f %.1f %.6g %.6f %.6g %.6f %.6g\n", search_seconds,
              unimproved_seconds, measure_ns, work, count_seconds, run.ProjectedVisits(),
              since(start), turns_visits);
  return 0;
}

// The order search alone, on the cost model's budget, and the time of one
// whole measure of its orders, beside the values and links a measure sweeps.
int PrintMeasureCost(const PairTable& graph) {
  using Clock = std::chrono::steady_clock;
  uint64_t measured = 0;
  OrderSearchBudget budget = CostModelOrderSearchBudget();
  budget.measured = &measured;
  uint32_t width = 0;
  auto start = Clock::now();
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width, true, budget);
  const double search_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (orders.empty()) return 1;
  frontier::cShapeMeasure measure(graph);
  constexpr int kMeasures = 20000;
  double work = 0.0;
  start = Clock::now();
  for (int i = 0; i < kMeasures; ++i) work += measure(orders[i % orders.size()]).work;
  const double measure_ns =
      std::chrono::duration<double>(Clock::now() - start).count() * 1e9 / kMeasures;
  std::printf("measures %u %llu %.1f %.6f %llu %.6g\n", graph.size,
              static_cast<unsigned long long>(LinksOf(graph)), measure_ns, search_seconds,
              static_cast<unsigned long long>(measured), work / kMeasures);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: krv_choice_probe KEY FIRST SECOND OFFSET L METHOD THREADS\n");
    return 2;
  }
  const int32_t row = FindMenuKey(argv[1][0], PropertyMenu);
  bool known = row >= 0 && argv[1][1] == '\0';
  const bool visits = std::strcmp(argv[6], "visits") == 0;
  const bool order_search = std::strcmp(argv[6], "orders") == 0;
  const bool measure_cost = std::strcmp(argv[6], "measures") == 0;
  MethodRequest request = MethodRequest::kAuto;
  for (const MethodRequestName& name : kMethodRequestNames) {
    if (std::strcmp(argv[6], name.name) == 0) request = name.request;
  }
  known = known && (visits || order_search || measure_cost || request != MethodRequest::kAuto ||
                    std::strcmp(argv[6], "auto") == 0);
  if (!known) {
    std::fprintf(stderr, "krv_choice_probe: unknown key or method\n");
    return 2;
  }
  PropertyParameters = {std::atoi(argv[2]), std::atoi(argv[3])};
  const int32_t offset = std::atoi(argv[4]);
  const uint32_t L = static_cast<uint32_t>(std::atoi(argv[5]));
  SetWorkerCount(static_cast<uint32_t>(std::atoi(argv[7])));

  const auto start = std::chrono::steady_clock::now();
  PairTable graph;
  BuildPairTable(L, offset, PropertyRows[row].predicate, &graph);
  if (visits) return PrintFrontierVisits(graph);
  if (order_search) return PrintOrderSearch(graph);
  if (measure_cost) return PrintMeasureCost(graph);
  CycleCount count = ExactCount(0);
  CountMethod used = CountMethod::kNoCycle;
  CountOutcome outcome = CountOutcome::kCounted;
  if (!RulesOutCycles(graph)) {
    outcome =
        CountByChosenMethod(graph, SecondPartnerOfZero(graph), nullptr, request, &count, &used);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome == CountOutcome::kCounted) {
    std::printf("counted %s %.6f %s", kMethodNames[static_cast<int>(used)], seconds,
                count.rounded ? "rounded" : BigCountDigits(count.value).c_str());
  } else {
    std::printf("%s %.6f", outcome == CountOutcome::kDeclined ? "declined" : "failed", seconds);
  }
  std::printf(" %.6g %.6g\n", EstimateWalkCost(graph) * 1e-9, EstimateComplementCost(graph) * 1e-9);
  return 0;
}
