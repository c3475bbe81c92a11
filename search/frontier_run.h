// One frontier count in one order of the values: what it may take, and the
// run that can pause so that several orders can take turns.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/cycle_count.h"
#include "search/frontier_plan.h"
#include "search/pair_table.h"

class cFrontierRanks;

// Memory the frontier count may use for its states: as set, else half the
// machine's memory, at least 1 GiB. Where the frontier needs more, the count
// falls to the next method (the walk sums, which may take years there).
size_t FrontierMemoryBudget();
// Sets the budget for the counts that start after (0: the default again).
void SetFrontierMemoryBudget(size_t bytes);

// What a frontier run may take: the memory of its states, the number of
// state visits (one state met at one link decision, about 100 ns each on
// one thread), and the workers (0: WorkerCount()); and how the plan takes
// the values (the reductions of the states, on unless a test compares).
// With ranks, the count is spread over them (frontier_ranks.h): the budget
// is each rank's, and the visits those of all ranks.
struct FrontierLimits {
  size_t memory_budget = FrontierMemoryBudget();
  double max_visits = HUGE_VAL;
  uint32_t workers = 0;
  frontier::PlanChoices plan = {};
  // Tables past this many bytes for the most records their decision can make
  // are sized for the records it is expected to make, and grow where it
  // makes more; the expected records are scaled (tests take fewer, so that
  // the tables grow).
  size_t lean_tables_from = size_t{16} << 20;
  double expected_scale = 1.0;
  cFrontierRanks* ranks = nullptr;
  // The values of the table before it was reordered, in the order given
  // (ReorderPairTable): its checkpoint names the order, so that a resumed
  // count takes it at once.
  std::vector<uint32_t> order = {};
};

// What the run held at the end of the decision that made the most states: the
// committed bytes and the records of the table decided and of the table it
// wrote, and the bytes of the records staged for other ranks or received.
struct FrontierPeakTables {
  size_t held_bytes = 0;
  size_t read_bytes = 0, read_states = 0;
  size_t written_bytes = 0, written_states = 0;
  size_t staged_bytes = 0;
};

// The memory a run held at its peak: the committed bytes of its tables,
// staging buffers, tallies and records moved out of a table that grew, and
// the most states one table held; the times a table grew within a decision.
struct FrontierMemory {
  size_t peak_bytes = 0;
  size_t peak_states = 0;
  size_t growths = 0;
  FrontierPeakTables at_peak;
  double states_made = 0.0;  // the states of every table, added up
  double passed_over = 0.0;  // visits at links a record could not take, passed over (this rank's)
  double projected_peak_states = 0.0;  // the most at once, as projected at most
  double BytesPerState() const {
    return peak_states != 0 ? static_cast<double>(peak_bytes) / static_cast<double>(peak_states)
                            : 0.0;
  }
};

// A count by the frontier, taking the values in their plain order (reorder
// the table first to take another), on the workers once the states are
// many. It fails when its states pass a limit or the growth of the states
// projects past one (once there are enough of them to tell), or the
// frontier is more than 32 values wide. It counts in one word per state
// first, and starts again with as many as its bound needs only if a count
// carries out of it; every count it gives is exact. It
// can pause, so that several orders can take turns and the best goes on
// where it was.
class cFrontierRun {
 public:
  enum class Outcome { kCounted, kPaused, kFailed };

  cFrontierRun(PairTable graph, const FrontierLimits& limits);
  ~cFrontierRun();
  cFrontierRun(const cFrontierRun&) = delete;
  cFrontierRun& operator=(const cFrontierRun&) = delete;

  // Goes on until the count is done, a limit passed, or the visits reached
  // pause_at (checked between decisions). A failed run keeps no memory.
  Outcome Run(double pause_at = HUGE_VAL);
  // All the visits the run projects, as far as its states tell so far, and
  // those it made.
  double ProjectedVisits() const;
  double Visits() const;
  // The count, once counted.
  CycleCount Count() const;
  // The memory at the peak so far (of the last counter made).
  FrontierMemory Memory() const;

  struct Body;

 private:
  PairTable graph_;
  FrontierLimits limits_;
  std::unique_ptr<Body> body_;
};

// The counter behind a run (frontier_counter.h makes them).
struct cFrontierRun::Body {
  virtual ~Body() = default;
  virtual Outcome Run(double pause_at) = 0;
  virtual double ProjectedVisits() const = 0;
  virtual double Visits() const = 0;
  virtual CycleCount Result() const = 0;
  virtual bool Overflowed() const = 0;  // failed for a count too wide
  virtual FrontierMemory Memory() const = 0;
};

// A whole run: the count, or false (and the count not set) when it failed.
bool CountByFrontier(const PairTable& graph, const FrontierLimits& limits, CycleCount* count);
