// One count of the choice benchmark (bench/choice_bench.py): one table by
// one method as requested, in a process of its own, so that the script can
// cut it off and run several at once.
//
// Usage: krv_choice_probe KEY FIRST SECOND OFFSET L METHOD THREADS
// (FIRST and SECOND: the property's parameters, 0 where it has none; METHOD
// as --method takes it, or "visits": the frontier in its first order alone,
// for its visits, on the whole budget). Prints one line: "counted USED SECONDS COUNT", USED
// the method that counted, or "declined SECONDS", and after either the
// model's estimates of the walk sums and the complement count on one thread
// in seconds; "visits" prints "visits SECONDS VISITS" instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_loop.h"
#include "search/complement_count.h"
#include "search/count_method.h"
#include "search/frontier_count.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: krv_choice_probe KEY FIRST SECOND OFFSET L METHOD THREADS\n");
    return 2;
  }
  const int32_t row = FindMenuKey(argv[1][0], PropertyMenu);
  bool known = row >= 0 && argv[1][1] == '\0';
  const bool visits = std::strcmp(argv[6], "visits") == 0;
  MethodRequest request = MethodRequest::kAuto;
  for (const MethodRequestName& name : kMethodRequestNames) {
    if (std::strcmp(argv[6], name.name) == 0) request = name.request;
  }
  known = known && (visits || request != MethodRequest::kAuto || std::strcmp(argv[6], "auto") == 0);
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
