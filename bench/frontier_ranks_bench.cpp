// Prints the memory the frontier count holds at its peak in one process and
// on each of several ranks (threads of this process, as cLocalRanks gives
// them), each rank with the budget given: whether the memory of the ranks
// adds up. The table is counted in the first of its orders.
//
// Usage: frontier_ranks_bench KEY OFFSET L RANKS THREADS [RANK_BUDGET]
// (KEY a menu key of a property without parameters; RANK_BUDGET in the
// form of --memory, by default the one process's peak over the ranks).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "search/big_count.h"
#include "search/frontier_count.h"
#include "search/frontier_orders.h"
#include "search/frontier_ranks.h"
#include "search/pair_table.h"
#include "search/properties.h"

namespace {

// Counts one reordered table twice, first in a single run and then in one run per rank at the same
// time, and compares the results. The peak of the single run sets the default budget of the ranks,
// so that run has to come first. Each rank thread leaves its outcome in a slot of its own, and the
// slots are read once the threads are joined. The exit status is 0 when every rank counted and
// agrees with the single run, or when the table has no cycle.
struct Measured {
  bool counted = false;
  std::string count;
  FrontierMemory memory;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The memory is read whether or not the run counted, so a failed run still reports its peak; the
// count is asked for only after kCounted, and "-" stands in otherwise.
Measured CountOn(const PairTable& graph, const FrontierLimits& limits) {
  cFrontierRun run(graph, limits);
  Measured measured;
  measured.counted = run.Run() == cFrontierRun::Outcome::kCounted;
  measured.count = measured.counted ? BigCountDigits(run.Count().value) : "-";
  measured.memory = run.Memory();
  return measured;
}

void Print(const char* who, const Measured& m) {
  std::printf(
      "  %s: %s, peak %zu bytes (%.1f MiB), %zu states, %.1f bytes/state, staged %zu "
      "bytes at the peak decision, %zu growths, count %s\n",
      who, m.counted ? "counted" : "failed", m.memory.peak_bytes,
      static_cast<double>(m.memory.peak_bytes) / 1048576.0, m.memory.peak_states,
      m.memory.BytesPerState(), m.memory.at_peak.staged_bytes, m.memory.growths, m.count.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: frontier_ranks_bench KEY OFFSET L RANKS THREADS [RANK_BUDGET]\n");
    return 2;
  }
  const int32_t row = FindMenuKey(argv[1][0], PropertyMenu);
  const int32_t offset = std::atoi(argv[2]);
  const int length = std::atoi(argv[3]), ranks = std::atoi(argv[4]), threads = std::atoi(argv[5]);
  // atoi gives 0 for text that is no number, so such a length, rank count or thread count is
  // refused here. This also keeps the casts to unsigned from wrapping and the division by ranks
  // below from dividing by zero.
  if (row < 0 || length < 3 || ranks < 1 || threads < 1) {
    std::fprintf(stderr, "frontier_ranks_bench: bad arguments\n");
    return 2;
  }
  PairTable plain, graph;
  BuildPairTable(static_cast<uint32_t>(length), offset, PropertyRows[row].predicate, &plain);
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(plain, &width);
  if (orders.empty()) {
    std::printf("key %c offset %d L %d: no cycle\n", argv[1][0], offset, length);
    return 0;
  }
  // Both parts count this same reordered table, so their peaks can be compared.
  ReorderPairTable(plain, orders.front(), &graph);

  FrontierLimits limits;
  limits.workers = static_cast<uint32_t>(threads);
  auto start = std::chrono::steady_clock::now();
  const Measured alone = CountOn(graph, limits);
  std::printf("key %c offset %d L %d, %d threads a process\n", argv[1][0], offset, length, threads);
  std::printf("one process, budget %zu bytes, %.2f s:\n", limits.memory_budget,
              SecondsSince(start));
  Print("process", alone);

  // An even split, rounded down: a peak of 1000000 bytes over 3 ranks gives each 333333. A budget
  // on the command line replaces it.
  uint64_t rank_budget = alone.memory.peak_bytes / static_cast<size_t>(ranks);
  if (argc == 7 && !ParseMemorySize(argv[6], &rank_budget)) {
    std::fprintf(stderr, "frontier_ranks_bench: RANK_BUDGET: %s\n", kMemoryAccepted);
    return 2;
  }
  limits.memory_budget = static_cast<size_t>(rank_budget);
  cLocalRanks group(static_cast<uint32_t>(ranks));
  // Sized before the threads start, so no slot moves while they write; each writes only its own
  // and needs no lock.
  std::vector<Measured> spread(static_cast<size_t>(ranks));
  start = std::chrono::steady_clock::now();
  std::vector<std::thread> rank_threads;
  for (int rank = 0; rank < ranks; ++rank) {
    // The rank is captured by value because the loop changes it while threads run. The workers are
    // set per rank: 4 ranks with 2 threads ask for 8 in all.
    rank_threads.emplace_back([&, rank] {
      FrontierLimits mine = limits;
      mine.ranks = &group.Rank(static_cast<uint32_t>(rank));
      spread[static_cast<size_t>(rank)] = CountOn(graph, mine);
    });
  }
  for (std::thread& thread : rank_threads) thread.join();
  std::printf("%d ranks, budget %zu bytes (%.1f MiB) each, %.2f s:\n", ranks, limits.memory_budget,
              static_cast<double>(limits.memory_budget) / 1048576.0, SecondsSince(start));
  bool same = true;
  size_t most = 0;
  for (int rank = 0; rank < ranks; ++rank) {
    const Measured& m = spread[static_cast<size_t>(rank)];
    Print(("rank " + std::to_string(rank)).c_str(), m);
    // If the single run failed its count is "-", which no counted rank matches, so the answer is
    // no.
    same = same && m.counted && m.count == alone.count;
    most = std::max(most, m.memory.peak_bytes);
  }
  // An even split over 4 ranks would print 0.25; a fullest rank with 300000 of 1000000 bytes
  // prints 0.30.
  std::printf("the same count on every rank: %s; the most a rank held: %.2f of one process\n",
              same ? "yes" : "no",
              static_cast<double>(most) / static_cast<double>(alone.memory.peak_bytes));
  return same ? 0 : 1;
}
