// The plain cycle enumerator: a depth-first search over the values 1..L-1 with
// 0 fixed in front, each undirected cycle accepted in one direction only; every
// link is tested with the predicate afresh and placed values are found by a
// linear scan.
#include "tests/search/reference_enumerator.h"

#include <new>

namespace {

int32_t AsArgument(uint32_t value) {
  return static_cast<int32_t>(value);
}

// The second-largest partner of 0 among 1..L-1, or 0 when 0 has fewer than
// two partners.
uint32_t SecondValueBound(uint32_t L, int32_t offset, PairPredicate predicate) {
  uint32_t v = L - 1;
  while (v > 0 && !predicate(0, AsArgument(v), offset)) --v;
  if (v == 0) return 0;
  --v;
  while (v > 0 && !predicate(0, AsArgument(v), offset)) --v;
  return v;
}

bool IsPlaced(const uint32_t* cycle, uint32_t level, uint32_t value) {
  for (uint32_t i = 1; i < level; ++i) {
    if (cycle[i] == value) return true;
  }
  return false;
}

double Search(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
              CyclePrinter printer, uint32_t* cycle, uint64_t max_steps, bool* complete) {
  const uint32_t bound = SecondValueBound(L, offset, predicate);
  double count = 0.0;
  uint32_t level = 1;
  uint32_t candidate = 1;
  uint64_t steps = 0;
  for (;;) {
    if (++steps > max_steps) {
      *complete = false;
      break;
    }
    if (candidate >= L || (level == 1 && candidate > bound)) {
      if (level == 1) break;
      --level;
      candidate = cycle[level] + 1;
      continue;
    }
    if (IsPlaced(cycle, level, candidate) ||
        !predicate(AsArgument(cycle[level - 1]), AsArgument(candidate), offset)) {
      ++candidate;
      continue;
    }
    cycle[level] = candidate;
    if (level < L - 1) {
      ++level;
      candidate = 1;
      continue;
    }
    // The last position: exactly one value was left, so this level is done.
    if (candidate > cycle[1] && predicate(0, AsArgument(candidate), offset)) {
      count += 1.0;
      if (mode < 3) printer(L, cycle, count, mode, offset);
      if (mode == 1) break;
    }
    --level;
    candidate = cycle[level] + 1;
  }
  return count;
}

}  // namespace

double ReferenceEnumerateCyclesWithin(uint32_t L, uint32_t mode, int32_t offset,
                                      PairPredicate predicate, CyclePrinter printer,
                                      uint64_t max_steps, bool* complete) {
  *complete = true;
  if (L == 0) return 0.0;
  uint32_t* cycle = new (std::nothrow) uint32_t[L];
  if (cycle == nullptr) return 0.0;
  cycle[0] = 0;
  double count = 0.0;
  if (L <= 2) {
    if (L == 2) cycle[1] = 1;
    if (predicate(0, AsArgument(L - 1), offset)) {
      count = 1.0;
      if (mode < 3) printer(L, cycle, count, mode, offset);
    }
  } else {
    count = Search(L, mode, offset, predicate, printer, cycle, max_steps, complete);
  }
  delete[] cycle;
  return count;
}

double ReferenceEnumerateCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                                CyclePrinter printer) {
  bool complete = true;
  return ReferenceEnumerateCyclesWithin(L, mode, offset, predicate, printer, UINT64_MAX, &complete);
}
