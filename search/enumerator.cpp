// The cycle enumerator. The short lengths and the second-value bound are
// decided directly, with the predicate calls of the plain search. Longer
// searches run on a table of all pairs, evaluated once, and end at once when
// the table rules every cycle out. Listing (modes 1 and 2) uses the pruned
// search, which meets the cycles in lexicographic order. Counting (mode 3)
// takes the method the cost model chooses (search/count_method.h).
//
// Memory: the pair table takes L * ceil(L / 64) * 8 bytes (12.6 MB at the
// longest length, 10000), the search a few arrays of L entries, the walk
// sums a few vectors of L entries per thread; counting adds the frontier's
// states, at most FrontierMemoryBudget() (half the machine's memory, at
// least 1 GiB) and 64 MiB per second of the walk sums' time (at least 88
// MiB), plus a reordered copy of the table per order tried and, where one
// link is odd, a copy without it. Without memory for the table itself the
// count fails, and the caller reports it.
#include "search/enumerator.h"

#include <new>

#include "search/count_method.h"
#include "search/cycle_search.h"
#include "search/pair_table.h"

namespace {

// The second-largest partner of 0 among 1..L-1, or 0 when 0 has fewer than
// two partners. Entry 1 of a cycle is at most this value, since entry L-1 is
// also a partner of 0 and must be the larger of the two.
uint32_t SecondValueBound(uint32_t L, int32_t offset, PairPredicate predicate) {
  uint32_t v = L - 1;
  while (v > 0 && !predicate(0, static_cast<int32_t>(v), offset)) --v;
  if (v == 0) return 0;
  --v;
  while (v > 0 && !predicate(0, static_cast<int32_t>(v), offset)) --v;
  return v;
}

// Whether a property of the difference alone accepts every difference, so
// that every pair qualifies; one call per difference.
bool AcceptsEveryDifference(uint32_t L, int32_t offset, PairPredicate predicate) {
  if (!ReadsDifferenceOnly(predicate)) return false;
  for (uint32_t d = 1; d < L; ++d) {
    if (!predicate(0, static_cast<int32_t>(d), offset)) return false;
  }
  return true;
}

// Cycles of L >= 3 up to kMaxCycleLength; throws std::bad_alloc when even the
// pair table or the search's few arrays cannot be had.
double FindLong(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                CyclePrinter printer) {
  const uint32_t bound = SecondValueBound(L, offset, predicate);
  if (bound == 0) return 0.0;
  PairTable graph;
  BuildPairTable(L, offset, predicate, &graph);
  if (RulesOutCycles(graph)) return 0.0;
  // Where the table is two-sided but for one link, no cycle of even length
  // can take it and every one of odd length must: the search goes without it,
  // or requires it, and meets the same cycles in the same order.
  RequiredLink odd_link;
  if (FindOddLink(graph, &odd_link.a, &odd_link.b)) {
    if (L % 2 == 1) return ListCycles(graph, bound, mode, offset, printer, odd_link);
    DropLink(&graph, odd_link.a, odd_link.b);
    if (RulesOutCycles(graph)) return 0.0;
  }
  return ListCycles(graph, bound, mode, offset, printer);
}

// Tables that rule every cycle out count 0 whatever the method requested;
// a complete table of differences counts by its closed form where the
// choice or the closed form is asked for.
CountOutcome CountLong(uint32_t L, int32_t offset, PairPredicate predicate, MethodRequest request,
                       cWalkSumsRunner* runner, CycleCount* count, CountMethod* method) {
  const uint32_t bound = SecondValueBound(L, offset, predicate);
  *count = ExactCount(0);
  *method = CountMethod::kNoCycle;
  if (bound == 0) return CountOutcome::kCounted;
  const bool by_closed_form =
      request == MethodRequest::kAuto || request == MethodRequest::kClosedForm;
  if (by_closed_form && AcceptsEveryDifference(L, offset, predicate)) {
    *method = CountMethod::kClosedForm;
    *count = CompleteTableCount(L);
    return CountOutcome::kCounted;
  }
  PairTable graph;
  BuildPairTable(L, offset, predicate, &graph);
  if (RulesOutCycles(graph)) return CountOutcome::kCounted;
  return CountByChosenMethod(graph, bound, runner, request, count, method);
}

// L = 1: the value is its own neighbour; L = 2: one pair forms both links.
bool HasShortCycle(uint32_t L, int32_t offset, PairPredicate predicate) {
  return predicate(0, static_cast<int32_t>(L - 1), offset) != 0;
}

}  // namespace

bool FindCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                CyclePrinter printer, double* count) {
  if (mode >= 3) {
    CycleCount exact;
    if (!CountCyclesExactly(L, offset, predicate, &exact)) return false;
    *count = exact.approx;
    return true;
  }
  if (L == 0) {
    *count = 0.0;
    return true;
  }
  if (L <= 2) {
    const uint32_t cycle[2] = {0, 1};
    *count = HasShortCycle(L, offset, predicate) ? 1.0 : 0.0;
    if (*count != 0.0) printer(L, cycle, 1.0, mode, offset);
    return true;
  }
  // The pair table of a longer cycle would pass the memory the engine allows
  // itself (the run driver refuses such lengths).
  if (L > kMaxCycleLength) return false;
  try {
    *count = FindLong(L, mode, offset, predicate, printer);
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // only allocation can fail; nothing was printed before it
  }
}

bool CountCyclesExactly(uint32_t L, int32_t offset, PairPredicate predicate, CycleCount* count,
                        cWalkSumsRunner* runner) {
  return CountCyclesExactly(L, offset, predicate, MethodRequest::kAuto, count, runner) ==
         CountOutcome::kCounted;
}

CountOutcome CountCyclesExactly(uint32_t L, int32_t offset, PairPredicate predicate,
                                MethodRequest request, CycleCount* count, cWalkSumsRunner* runner,
                                CountMethod* method) {
  CountMethod ignored;
  CountMethod& used = method ? *method : ignored;
  used = CountMethod::kClosedForm;
  if (L == 0) {
    *count = ExactCount(0);
    return CountOutcome::kCounted;
  }
  if (L <= 2) {
    *count = ExactCount(HasShortCycle(L, offset, predicate) ? 1 : 0);
    return CountOutcome::kCounted;
  }
  if (L > kMaxCycleLength) return CountOutcome::kFailed;
  try {
    return CountLong(L, offset, predicate, request, runner, count, &used);
  } catch (const std::bad_alloc&) {
    return CountOutcome::kFailed;
  }
}

double EnumerateCyclesTo(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                         CyclePrinter printer) {
  double count = 0.0;
  FindCycles(L, mode, offset, predicate, printer, &count);
  return count;
}

double EnumerateCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate) {
  return EnumerateCyclesTo(L, mode, offset, predicate, PrintCycleLine);
}
