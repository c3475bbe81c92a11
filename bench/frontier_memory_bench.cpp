// Prints the memory the frontier count holds at its peak, per state, for
// tables given on the command line, counted in the first of their orders.
//
// Usage: frontier_memory_bench KEY OFFSET L [KEY OFFSET L ...]
// (KEY a menu key of a property without parameters; KRV_MEMORY sets the
// budget as for krv).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "search/big_count.h"
#include "search/frontier_count.h"
#include "search/frontier_counter.h"
#include "search/frontier_sizing.h"
#include "search/pair_table.h"
#include "search/properties.h"

namespace {

int Measure(char key, int32_t offset, uint32_t L) {
  const int32_t row = FindMenuKey(key, PropertyMenu);
  if (row < 0) {
    std::fprintf(stderr, "frontier_memory_bench: %c: no such property\n", key);
    return 2;
  }
  PairTable graph;
  BuildPairTable(L, offset, PropertyRows[row].predicate, &graph);
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph, &width);
  if (orders.empty()) {
    std::printf("key %c offset %d L %u: no cycle\n", key, offset, L);
    return 0;
  }
  PairTable reordered;
  ReorderPairTable(graph, orders.front(), &reordered);
  // The counter itself, so that a run that fails still tells its memory;
  // made again with wider count cells where a count carried out of one word.
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<cFrontierRun::Body> run =
      frontier::MakeCounter(reordered, FrontierLimits{}, false);
  if (run == nullptr) {
    std::printf("key %c offset %d L %u width %u: too wide\n", key, offset, L, width);
    return 1;
  }
  cFrontierRun::Outcome outcome = run->Run(HUGE_VAL);
  if (outcome == cFrontierRun::Outcome::kFailed && run->Overflowed()) {
    run = frontier::MakeCounter(reordered, FrontierLimits{}, true);
    outcome = run->Run(HUGE_VAL);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const FrontierMemory memory = run->Memory();
  std::printf(
      "key %c offset %d L %u width %u: %s, peak %zu states, %zu bytes, %.1f bytes/state, "
      "%zu growths, %.2f s, count %s\n",
      key, offset, L, width, outcome == cFrontierRun::Outcome::kCounted ? "counted" : "failed",
      memory.peak_states, memory.peak_bytes, memory.BytesPerState(), memory.growths, seconds,
      outcome == cFrontierRun::Outcome::kCounted ? BigCountDigits(run->Result().value).c_str()
                                                 : "-");
  // Where the bytes went at the end of the decision that made the most states: each
  // table's bytes and records (its entries a record tell its slack), the
  // staged records, and what a table that grew held beside them at once.
  const FrontierPeakTables& at = memory.at_peak;
  auto entries_per_record = [](size_t bytes, size_t states, size_t entry_bytes) {
    return states != 0 ? static_cast<double>(bytes) / static_cast<double>(entry_bytes) /
                             static_cast<double>(states)
                       : 0.0;
  };
  // Records of one word up to 16 values wide, else two, and a count word.
  const size_t entry_bytes = sizeof(uint64_t) * (width > 16 ? 3 : 2);
  std::printf(
      "  at the peak decision: read %zu bytes, %zu states (%.2f entries each); written %zu "
      "bytes, %zu states (%.2f entries each); staged %zu bytes; held %zu bytes; beyond it at "
      "a growth %zu bytes\n",
      at.read_bytes, at.read_states, entries_per_record(at.read_bytes, at.read_states, entry_bytes),
      at.written_bytes, at.written_states,
      entries_per_record(at.written_bytes, at.written_states, entry_bytes), at.staged_bytes,
      at.held_bytes, memory.peak_bytes > at.held_bytes ? memory.peak_bytes - at.held_bytes : 0);
  std::printf("  projected peak %.0f states, %.0f bytes, of a budget of %zu bytes\n",
              memory.projected_peak_states,
              memory.projected_peak_states * frontier::cTableSizing::BytesPerState(entry_bytes),
              FrontierMemoryBudget());
  return outcome == cFrontierRun::Outcome::kCounted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: frontier_memory_bench KEY OFFSET L [KEY OFFSET L ...]\n");
    return 2;
  }
  // The budget as krv takes it from KRV_MEMORY.
  uint64_t budget = 0;
  if (const char* memory = std::getenv("KRV_MEMORY")) {
    if (!ParseMemorySize(memory, &budget)) {
      std::fprintf(stderr, "frontier_memory_bench: KRV_MEMORY: %s\n", kMemoryAccepted);
      return 2;
    }
    SetFrontierMemoryBudget(static_cast<size_t>(budget));
  }
  int status = 0;
  for (int i = 1; i + 2 < argc; i += 3) {
    const int result =
        Measure(argv[i][0], std::atoi(argv[i + 1]), static_cast<uint32_t>(std::atoi(argv[i + 2])));
    if (result > status) status = result;
  }
  return status;
}
