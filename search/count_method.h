// The choice of a counting method for one pair table, and the count by it:
// the closed form of a complete table, the frontier in its orders, a short
// try of the pruned search on sparse tables, the walk sums, and the search
// one by one where nothing else can hold the count. krv and krv_mpi both
// count through here, so that a count takes the same method under both.
#pragma once

#include <cstdint>

#include "search/cycle_count.h"
#include "search/frontier_run.h"
#include "search/pair_table.h"
#include "support/workers.h"

// The cost model: every constant the choice weighs, in the walk sums' unit
// (EstimateWalkCost's nanoseconds on one thread), fitted to the methods'
// measured times (bench/choice_bench.py, krv_choice_probe; the figures are
// in bench/RESULTS-choice.md).
struct CostModel {
  double search_placement_ns = 30.0;  // one placed value of the pruned search
  // One state visit of the frontier, in the walk sums' unit: the time of a
  // visit over the time the walk sums take per nanosecond of their estimate.
  // The workers of both gain about alike (half their number and more), so
  // that the frontier's limit of visits is taken on one thread and is the
  // same whatever the threads.
  double frontier_visit_ns = 48.0;
  // The memory the frontier may take per second that the walk sums, which
  // need next to none, would take instead, and at the least: the dense
  // tables the frontier counts fastest take about this much.
  double frontier_bytes_per_walk_second = 384.0 * 1024 * 1024;
  double frontier_least_bytes = 88.0 * 1024 * 1024;
  // The walk sums' time (on the threads) below which the frontier's orders
  // are not searched: the search of a dense table's orders takes longer
  // than the walk sums, and what the frontier could gain is less.
  double orders_from_walk_ns = 2e6;
  // The frontier's order search and its turns, given the time their gain
  // may justify. A count in an order takes about frontier_work_ns per unit
  // of the order's finer work (on one thread), one measure of an order
  // order_measure_ns per value, or order_link_ns per link it sweeps where
  // that is more (past 4 links per value); the search for better orders
  // measures them while it has spent less than order_search_share of the
  // time the count in the best order so far projects. Orders taking turns
  // stop where the visits of all but the leading one pass turns_share of
  // the visits the leading one projects.
  double frontier_work_ns = 300.0;
  double order_measure_ns = 100.0;
  double order_link_ns = 24.0;
  double order_search_share = 0.025;
  double turns_share = 0.5;
  // The visits per unit of its first order's finer work that the frontier
  // is taken to make where it is tried: a frontier whose work times this
  // passes its limit of visits is not tried. A count makes 0.5 to 5; where
  // the frontier counts faster than the walk sums its limit is 3.6 times its
  // work and more, where they count faster at most about once (dense tables
  // of coprimes and prime differences), and a try there is lost time.
  double frontier_try_visits_per_work = 2.0;
  // The average number of partners up to which a table counts as sparse.
  uint32_t sparse_degree = 8;
  // The share of the walk sums' time a first try of the search may take.
  double search_share = 0.125;
  // The walk sums' time on one thread from which a count starts the helper
  // threads early: shorter counts seldom hand states to them, and would only
  // pay for their start.
  double workers_from_ns = 5e7;
  // Over the ranks of a job on several machines, the frontier runs in one
  // process only where its states project at most this many visits (a
  // fraction of a second on one thread); a count that projects more is
  // worth spreading.
  double frontier_spread_visits = 4e6;
};
inline constexpr CostModel kCostModel{};

// The frontier count spread over the ranks of an MPI job, each with its own
// budget and workers.
class cFrontierOverRanks {
 public:
  virtual ~cFrontierOverRanks() = default;
  virtual uint32_t Ranks() const = 0;
  // The visits a count may project to run in one process first.
  virtual double HereWithin() const { return kCostModel.frontier_spread_visits; }
  // The count of the table in its plain order over every rank, within the
  // limits (the budget each rank's); false when it passed one.
  virtual bool Count(const PairTable& table, const FrontierLimits& limits, CycleCount* count) = 0;
};

// Where the walk sums run, when the choice comes to them: on this process's
// workers (no runner), or spread further, over the ranks of an MPI job.
class cWalkSumsRunner {
 public:
  virtual ~cWalkSumsRunner() = default;
  // The threads the walk sums run on in all.
  virtual double Threads() const = 0;
  // The count by the walk sums; false when they failed.
  virtual bool Count(const PairTable& graph, CycleCount* count) = 0;
  // Whether the runner has said why it failed (else: no memory for them).
  virtual bool FailureReported() const { return false; }
  // Where the frontier can be spread too (none: it runs here alone).
  virtual cFrontierOverRanks* FrontierRanks() { return nullptr; }
};

// The walk sums on this process's workers; where the helper threads cannot
// all be had (their stacks past an address-space limit), on the calling
// thread alone, which needs a few vectors of L entries. False when even
// that fails for memory.
bool CountByWalksHere(const PairTable& graph, CycleCount* count);

// (L-1)!/2, the count of a complete table of L >= 3 values.
CycleCount CompleteTableCount(uint32_t L);

// The methods, as the choice reports the one that counted.
enum class CountMethod {
  kClosedForm,
  kComplement,
  kNoCycle,
  kFrontier,
  kSearch,
  kWalkSums,
  kSearchOneByOne
};

// The method a count is asked to take: the choice (auto), or one method
// alone, for experts and for measuring.
enum class MethodRequest { kAuto, kClosedForm, kComplement, kFrontier, kWalkSums, kSearch };

// The requests by their command-line names.
struct MethodRequestName {
  const char* name;
  MethodRequest request;
};
inline constexpr MethodRequestName kMethodRequestNames[] = {
    {"auto", MethodRequest::kAuto},
    {"closed", MethodRequest::kClosedForm},
    {"complement", MethodRequest::kComplement},
    {"frontier", MethodRequest::kFrontier},
    {"walks", MethodRequest::kWalkSums},
    {"search", MethodRequest::kSearch},
};

// The name of a request, as the command line takes it.
const char* MethodRequestNameOf(MethodRequest request);

// How a count ended: counted; failed (a runner's failure, or no memory even
// for one thread of the walk sums); or declined by a method asked for alone,
// which cannot count that table.
enum class CountOutcome { kCounted, kFailed, kDeclined };

// The number of cycles of a table of 3 or more values whose second entry is
// at most `bound`. By the choice (kAuto): a dense table whose missing pairs
// are few and narrow counts through them (search/complement_count.h) where
// that is quicker; each method is tried within the time the walk sums would
// take, so that the time of a count grows from one length to the next by no
// more than theirs (about 2), plus what the tries before them spent. A
// method asked for alone counts with no limit of visits and the whole memory
// budget, and declines where it cannot: the closed form on a table that is
// not complete, the complement where its frontier is too wide, the frontier
// where its states pass the budget, the walk sums where they do not fit.
// Failed when the walk sums failed; throws std::bad_alloc when the search's
// few arrays cannot be had. *method, where given, is set to the method that
// counted.
CountOutcome CountByChosenMethod(const PairTable& graph, uint32_t bound, cWalkSumsRunner* runner,
                                 MethodRequest request, CycleCount* count,
                                 CountMethod* method = nullptr);

// The figures the choice (kAuto) weighed: the threads its estimates count on
// and the frontier's limit of visits (0 where it gave the frontier none, as
// where the walk sums count at once).
struct ChoiceFigures {
  bool made = false;  // a choice was made since the figures were last taken
  double threads = 0;
  double frontier_visits = 0;
};

// The figures of the last choice made on this thread, once: taking them
// clears them, so that a count decided before any choice shows none.
ChoiceFigures TakeChoiceFigures();
