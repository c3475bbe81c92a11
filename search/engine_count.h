// Counting the cycles of a pair table without listing them: a programme over
// subsets of the values for short lengths, and one over the frontier of the
// values taken in order, for tables whose partners lie close together.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/cycle_count.h"
#include "search/engine_graph.h"

// The longest length counted over subsets: 2^(L-1) * (L-1) path counts of
// 8 bytes, 352 MiB at this length. Every partial count stays below (L-2)!,
// which fits 64 bits up to here.
constexpr uint32_t kMaxSubsetLength = 22;

// Memory the frontier programme may use for its states: half the machine's
// memory, at least 1 GiB. Where the frontier needs more, the count falls to
// the walk sums, which may take years there.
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
// (the product of two measures: the sum over the link decisions of the
// states the open values may take, and the sum over the values of 3 to the
// number open), improved where its work is large by moving values and by
// annealing, and where it runs to seconds, beside them the best order of the
// table without its last value, with that value put in; *width is the
// largest number of values open at once in that order. Empty (width 0) when
// the pairs do not connect every value, so that no cycle exists.
std::vector<uint32_t> ChooseFrontierOrder(const PairGraph& graph, uint32_t* width);

// The same order first, and after it up to five more distinct candidates
// (the order before its improvement among them), the best by both measures,
// by the coarser and by the finer by turns: the promise of an order is
// rough, so that the count tries several for a while (empty when no cycle
// exists).
std::vector<std::vector<uint32_t>> FrontierOrders(const PairGraph& graph, uint32_t* width);

// What a frontier run may take: the memory of its states, the number of
// state visits (one state met at one link decision, about 100 ns each on
// one thread), and the workers (0: WorkerCount()).
struct FrontierLimits {
  size_t memory_budget = FrontierMemoryBudget();
  double max_visits = HUGE_VAL;
  uint32_t workers = 0;
};

// A count by the frontier programme, taking the values in their plain order
// (reorder the table first to take another), on the workers once the states
// are many. It fails when its states pass a limit or the growth of the
// states projects past one (once there are enough of them to tell), or the
// frontier is more than 32 values wide. It counts in one word per state
// first, and starts again with two only if a count carries out of it. It
// can pause, so that several orders can take turns and the best goes on
// where it was.
class FrontierRun {
 public:
  enum class Outcome { kCounted, kPaused, kFailed };

  FrontierRun(PairGraph graph, const FrontierLimits& limits);
  ~FrontierRun();
  FrontierRun(const FrontierRun&) = delete;
  FrontierRun& operator=(const FrontierRun&) = delete;

  // Goes on until the count is done, a limit passed, or the visits reached
  // pause_at (checked between decisions). A failed run keeps no memory.
  Outcome Run(double pause_at = HUGE_VAL);
  // All the visits the run projects, as far as its states tell so far.
  double ProjectedVisits() const;
  // The count, once counted.
  CycleCount Count() const;

  struct Body;

 private:
  PairGraph graph_;
  FrontierLimits limits_;
  std::unique_ptr<Body> body_;
};

struct FrontierRun::Body {
  virtual ~Body() = default;
  virtual Outcome Run(double pause_at) = 0;
  virtual double ProjectedVisits() const = 0;
  virtual CycleCount Result() const = 0;
  virtual bool Overflowed() const = 0;  // failed for a count too wide
};

// A whole run: the count, or false (and the count not set) when it failed.
bool CountByFrontier(const PairGraph& graph, const FrontierLimits& limits, CycleCount* count);

// How several orders take turns: the visits of the first order's first turn
// alone; the projected visits up to which it then goes on alone; the limit
// of visits below which only the first runs at all; and from how many
// visits on the states tell the better orders well enough to leave half of
// them at each turn.
struct FrontierTurns {
  double first_turn = 1e5;
  double alone_within = 5e7;
  double least_for_turns = 1e7;
  double first_cut = 4e5;
  // The first order, the best by its measures, is ranked at the cuts as if
  // its projected visits were this many times fewer: the projections are
  // rough, and a small lead of another order in them misleads more often
  // than the measures do.
  double first_trusted_by = 4.0;
  // Until a turn's visits reach this share of the fewest visits a run
  // projects (as ranked), a cut keeps the first order and halves only the
  // others: while the states are few, every order projects far fewer visits
  // than it will make, and a lead among them says little.
  double cut_share = 1.0 / 32;
};

// The frontier programme in the most promising of the orders (the first the
// most promising). The first runs alone for a first turn, and on to the end
// where its states project a short count. Otherwise, or where it fails, they
// all run by turns, each turn on twice the visits, and from turns.first_cut
// visits on each turn leaves the half of them whose states project fewer
// visits (the first trusted more, and kept while the turns are short
// against the projections), until one is left, which goes on from
// where it paused. False when each passed a limit, or no memory was left for
// the reordered tables.
bool CountByFrontierInOrders(const PairGraph& graph,
                             const std::vector<std::vector<uint32_t>>& orders,
                             const FrontierLimits& limits, CycleCount* count,
                             const FrontierTurns& turns = FrontierTurns{});
