// Counting the cycles of a pair table without listing them: a programme over
// subsets of the values for short lengths, and one over the frontier of the
// values taken in order, for tables whose partners lie close together.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/cycle_count.h"
#include "search/engine_graph.h"

// The longest length counted over subsets: 2^(L-1) * (L-1) path counts of
// 8 bytes, 352 MiB at this length. Every partial count stays below (L-2)!,
// which fits 64 bits up to here.
constexpr uint32_t kMaxSubsetLength = 22;

// Memory the frontier programme may use for its states: a quarter of the
// machine's memory, at least 1 GiB.
size_t FrontierMemoryBudget();

// The number of cycles, for L of 3 up to kMaxSubsetLength.
CycleCount CountBySubsets(const PairGraph& graph);

// How many times faster the frontier programme runs on the workers than on
// one thread: about half their number (the walk sums gain about all of it).
double FrontierWorkerGain();

// The values in the order the frontier programme should take them: the plain
// order, breadth first from 0, or (for L up to 512) greedily the value that
// leaves the fewest values open, started from 0 and from a value of fewest
// partners (up to L = 64 from every value), whichever promises least work
// (the sum over the steps of 3 to the number of open values); *width is the largest number
// of values open at once in that order. Empty (width 0) when the pairs do not
// connect every value, so that no cycle exists.
std::vector<uint32_t> ChooseFrontierOrder(const PairGraph& graph, uint32_t* width);

// The same order first, and after it the best of the plain, breadth-first,
// and the two first greedy orders where the greedy orders from every value
// found another: the promise of an order is rough, so that the count tries
// both for a while (empty when no cycle exists).
std::vector<std::vector<uint32_t>> FrontierOrders(const PairGraph& graph, uint32_t* width);

// What a frontier run may take: the memory of its states, the number of
// state visits (one state met at one link decision, about 100 ns each on
// one thread), and the workers (0: WorkerCount()). A trial runs until its
// visits pass the limit, whatever its states project.
struct FrontierLimits {
  size_t memory_budget = FrontierMemoryBudget();
  double max_visits = HUGE_VAL;
  uint32_t workers = 0;
  bool trial = false;
};

// The number of cycles by the frontier programme, taking the values in their
// plain order (reorder the table first to take another), on the workers once
// the states are many; false when its states pass a limit or the growth of
// the states projects past one (once there are enough of them to tell), or
// the frontier is more than 32 values wide, and the count is then not set.
// A run that stops sets *projected_visits (when given) to all the visits it
// had projected by then, which compares orders.
bool CountByFrontier(const PairGraph& graph, const FrontierLimits& limits, CycleCount* count,
                     double* projected_visits = nullptr);
