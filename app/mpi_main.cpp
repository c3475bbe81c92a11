// krv_mpi, the MPI program: the command line of krv, with every count of one
// length that is worth it spread over the ranks of the job (each on its own
// worker threads) as slices of the walk sums, added on rank 0. Only rank 0
// writes: the result lines, the a-file and every message. Any rank that
// fails makes the job end without a count and with a non-zero status.
#include <mpi.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/job.h"
#include "app/progress_line.h"
#include "app/run_driver.h"
#include "app/slice_records.h"
#include "search/engine_count.h"
#include "search/engine_graph.h"
#include "search/engine_walks.h"
#include "search/walk_slices.h"
#include "support/platform.h"
#include "support/workers.h"

namespace {

constexpr char kName[] = "krv_mpi";

// Below this estimated single-thread cost (about 10 ms) a count is not worth
// a round of messages; a frontier this narrow counts faster than the walk sums.
constexpr double kSpreadCost = 1e7;
constexpr uint32_t kNarrowWidth = 10;
// The frontier's cost of one state visit in the walk sums' unit.
constexpr double kFrontierVisitCost = 100.0;

int rank = 0;
int ranks = 1;

// What a rank sends to rank 0 after its slice: a status and the sum's halves.
enum SliceStatus : uint64_t { kSliceDone = 0, kSliceNoMemory = 1, kSliceFailed = 2 };

int Broadcast(int value) {
  MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return value;
}

// Whether the count of this table goes to the ranks; decided on rank 0.
bool WorthSpreading(const PairGraph& graph) {
  if (graph.size < 3 || !CanCutIntoSlices(graph) || RulesOutCycles(graph) || IsComplete(graph)) {
    return false;
  }
  uint32_t width = 0;
  ChooseFrontierOrder(graph, &width);
  return width > kNarrowWidth && EstimateWalkCost(graph) >= kSpreadCost;
}

// Rank 0 first tries the frontier, within the time the ranks' walk sums
// would take: where it wins (some tables of a few hundred thousand states)
// it beats them all, as the plain program also prefers it.
bool CountByFrontierFirst(const PairGraph& graph, CycleCount* count) {
  try {
    uint32_t width = 0;
    const std::vector<uint32_t> order = ChooseFrontierOrder(graph, &width);
    PairGraph reordered;
    ReorderPairGraph(graph, order, &reordered);
    FrontierLimits limits;
    // The frontier runs on this rank's workers.
    limits.max_visits = EstimateWalkCost(graph) / (static_cast<double>(ranks) * WorkerCount()) *
                        FrontierWorkerGain() / kFrontierVisitCost;
    return CountByFrontier(reordered, limits, count);
  } catch (const std::bad_alloc&) {
    return false;  // the walk sums need next to no memory
  }
}

// Every rank's slice of the count, added on rank 0 into the count line.
// Returns the job status (the same on every rank).
int CountAcrossRanks(const PairGraph& graph, uint32_t L) {
  uint64_t mine[3] = {kSliceDone, 0, 0};
  try {
    const CountWord sum =
        SliceSum(graph, static_cast<uint64_t>(rank), static_cast<uint64_t>(ranks), WorkerCount());
    mine[1] = static_cast<uint64_t>(sum);
    mine[2] = static_cast<uint64_t>(sum >> 64);
  } catch (const std::bad_alloc&) {
    mine[0] = kSliceNoMemory;
  } catch (const std::exception&) {
    mine[0] = kSliceFailed;
  }
  std::vector<uint64_t> all(rank == 0 ? 3 * static_cast<size_t>(ranks) : 0);
  MPI_Gather(mine, 3, MPI_UINT64_T, all.data(), 3, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  int status = kExitDone;
  if (rank == 0) {
    CountWord total = 0;
    for (int r = 0; r < ranks && status == kExitDone; ++r) {
      const uint64_t* part = &all[3 * static_cast<size_t>(r)];
      if (part[0] != kSliceDone) {
        ReportJobError("rank " + std::to_string(r) + " failed on length " + std::to_string(L) +
                       (part[0] == kSliceNoMemory ? ": not enough memory" : "") +
                       "; no count is written");
        status = kExitRunFailed;
      }
      total += (CountWord{part[2]} << 64) | part[1];
    }
    CycleCount count;
    if (status == kExitDone && !CountFromSliceSums(total, &count)) {
      ReportJobError("the ranks' sums for length " + std::to_string(L) + " add up to no count");
      status = kExitRunFailed;
    }
    if (status == kExitDone) WriteCountLine(L, count);
  }
  return Broadcast(status);
}

// One length of mode 3: spread over the ranks, or counted on rank 0 alone.
int CountLength(const JobOptions& options, PairPredicate predicate, uint32_t L) {
  PairGraph graph;
  bool built = true;
  try {
    if (L >= 3) BuildPairGraph(L, options.offset, predicate, &graph);
  } catch (const std::bad_alloc&) {
    built = false;
  }
  enum Way : int { kOnRankZero, kSpread, kCounted };
  int way = kOnRankZero;
  if (rank == 0 && built && WorthSpreading(graph)) {
    CycleCount count;
    way = kSpread;
    if (CountByFrontierFirst(graph, &count)) {
      WriteCountLine(L, count);
      way = kCounted;
    }
  }
  int allBuilt = built ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &allBuilt, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  way = Broadcast(way);
  if (way == kCounted) return kExitDone;
  if (way == kSpread && allBuilt != 0) return CountAcrossRanks(graph, L);
  int status = kExitDone;
  if (rank == 0 && RunModes(3, L, L, options.offset, predicate) != 0) status = kExitRunFailed;
  return Broadcast(status);
}

int RunJob(const JobOptions& options) {
  const PairPredicate predicate = PrepareJob(kName, options);
  const bool opened = rank == 0 ? OpenJobAFile(options) : true;
  int status = kExitDone;
  if (options.mode == 3) {
    for (uint32_t L = options.first; L <= options.last && status == kExitDone; ++L) {
      status = CountLength(options, predicate, L);
    }
  } else if (rank == 0 &&
             RunModes(options.mode, options.first, options.last, options.offset, predicate) != 0) {
    status = kExitRunFailed;
  }
  if (rank == 0) status = EndJob(status, opened);
  return Broadcast(status);
}

// What every rank of one job must agree on: the build, and the options
// that decide the result lines in their normal form (not the threads, which
// are each rank's own, nor the a-file, which rank 0 alone writes).
std::string JobFingerprint(const JobOptions& options) {
  std::string fingerprint = std::string(kName) + " " + kProgramVersion + " (" + __VERSION__ + ", " +
                            std::to_string(8 * sizeof(void*)) + "-bit): ";
  if (options.help || options.version || options.addSlices || options.property < 0) {
    return fingerprint + (options.help ? "--help" : options.version ? "--version" : "--add-slices");
  }
  // The name of a count gives the property, its parameters and the offset.
  JobOptions firstLength = options;
  firstLength.last = firstLength.first;
  return fingerprint + JobCountName(firstLength) + ".." + std::to_string(options.last) +
         " mode=" + std::to_string(options.mode) + " slice=" + std::to_string(options.slice) + "/" +
         std::to_string(options.slices);
}

// Rank 0's text on every rank.
std::string BroadcastText(std::string text) {
  int size = Broadcast(static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(size));
  MPI_Bcast(text.data(), size, MPI_CHAR, 0, MPI_COMM_WORLD);
  return text;
}

// The ranks whose job is not rank 0's, named in one message on rank 0;
// false when there are any.
bool RanksAgree(const std::string& fingerprint) {
  const int same = BroadcastText(fingerprint) == fingerprint ? 1 : 0;
  std::vector<int> all(rank == 0 ? static_cast<size_t>(ranks) : 0);
  MPI_Gather(&same, 1, MPI_INT, all.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  int agree = 1;
  if (rank == 0) {
    std::string differing;
    int count = 0;
    for (int r = 0; r < ranks; ++r) {
      if (all[static_cast<size_t>(r)] != 0) continue;
      differing += (count++ == 0 ? " " : ", ") + std::to_string(r);
    }
    if (count != 0) {
      ReportJobError((count == 1 ? "rank" + differing + " runs" : "ranks" + differing + " run") +
                     " other options or another build than rank 0; nothing is counted");
      agree = 0;
    }
  }
  return Broadcast(agree) != 0;
}

// Reads the options on every rank; rank 0 alone prints the help or the
// refusal. Every rank must run rank 0's job. -1: run the job.
int ReadOptions(int argc, char** argv, JobOptions* options) {
  int status = -1;
  std::string refusal;
  if (rank == 0) {
    status = ReadJobOptions(kName, argc, argv, options);
    if (status < 0 && (options->addSlices || options->slices != 0)) {
      ReportJobError(std::string(options->addSlices ? "--add-slices" : "--slice") +
                     ": not taken by krv_mpi, which spreads whole counts; run it with krv");
      status = kExitRefused;
    }
  } else if (!ParseCommandLine(argc, argv, options, &refusal)) {
    refusal = "refused: " + refusal;
  }
  status = Broadcast(status);
  if (status >= 0) return status;
  return RanksAgree(refusal.empty() ? JobFingerprint(*options) : refusal) ? -1 : kExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // The worker threads never call MPI; only the main thread does.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  PlatformStartup();
  TakeBackProgressLineOnEndingSignals();
  JobOptions options;
  int status = ReadOptions(argc, argv, &options);
  if (status < 0) status = RunJob(options);
  FlushConsole();  // every line out before the status
  MPI_Finalize();
  return status;
}
