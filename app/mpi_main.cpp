// krv_mpi, the MPI program: the command line of krv, each count of one length
// taking the method krv takes, and where that is the walk sums and they are
// worth it, spread over the ranks of the job (each on its own worker threads)
// as slices, added on rank 0 (with --checkpoint in rounds, so that rank 0
// can checkpoint the slices done); where it is the frontier and it passes
// one rank's budget or is long, its states spread over the ranks. Only rank
// 0 writes: the result lines, the a-file, the checkpoint and every message.
// Any rank that fails makes the job end without a count and with a non-zero
// status.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/job.h"
#include "app/mpi_frontier.h"
#include "app/progress_line.h"
#include "app/run_driver.h"
#include "app/slice_records.h"
#include "search/count_method.h"
#include "search/count_progress.h"
#include "search/frontier_checkpoint.h"
#include "search/pair_table.h"
#include "search/walk_checkpoint.h"
#include "search/walk_slices.h"
#include "search/walk_sums.h"
#include "support/console.h"
#include "support/platform.h"
#include "support/whole_number.h"
#include "support/workers.h"

namespace {

constexpr char kName[] = "krv_mpi";

// Below this estimated single-thread cost (about 10 ms) the walk sums are
// not worth a round of messages.
constexpr double kSpreadCost = 1e7;

int rank = 0;
int ranks = 1;
int machines = 1;  // that the ranks run on

// The machines of the job: the groups of ranks that share memory.
int CountMachines() {
  MPI_Comm shared;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &shared);
  int shared_rank = 0;
  MPI_Comm_rank(shared, &shared_rank);
  MPI_Comm_free(&shared);
  int first = shared_rank == 0 ? 1 : 0, count = 0;
  MPI_Allreduce(&first, &count, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return count;
}

// What a rank sends to rank 0 after its slice: a status and its sums
// (SliceSumsToWords).
enum SliceStatus : uint64_t { kSliceDone = 0, kSliceNoMemory = 1, kSliceFailed = 2 };
constexpr size_t kSliceMessageWords = 1 + kSliceSumWords;

// What rank 0 tells the others while it counts one length: spread the walk
// sums of the table over the ranks, at once or in checkpointed rounds, or
// the frontier count of a table it sends, or the length is done.
enum LengthStep : int {
  kLengthDone = 0,
  kSpreadWalkSums = 1,
  kSpreadWalkRounds = 2,
  kSpreadFrontier = 3
};

// With a checkpoint, each rank takes this many slices per worker of rank 0
// in a round, and a count from the start has this many rounds.
constexpr uint64_t kRoundSlicesPerWorker = 8;
constexpr uint64_t kRoundsPerCount = 32;

int Broadcast(int value) {
  MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return value;
}

// Rank 0's words on every rank.
std::vector<uint64_t> BroadcastWords(std::vector<uint64_t> words) {
  uint64_t size = words.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  words.resize(static_cast<size_t>(size));
  MPI_Bcast(words.data(), static_cast<int>(size), MPI_UINT64_T, 0, MPI_COMM_WORLD);
  return words;
}

// The sums a rank sends to rank 0 (a status, then SliceSumsToWords), and on
// rank 0 those of every rank.
std::vector<uint64_t> GatherSums(const PairTable* graph, const auto& sum) {
  uint64_t mine[kSliceMessageWords] = {kSliceDone};
  if (graph == nullptr) {
    mine[0] = kSliceNoMemory;
  } else {
    try {
      SliceSumsToWords(sum(*graph), mine + 1);
    } catch (const std::bad_alloc&) {
      mine[0] = kSliceNoMemory;
    } catch (const std::exception&) {
      mine[0] = kSliceFailed;
    }
  }
  std::vector<uint64_t> all(rank == 0 ? kSliceMessageWords * static_cast<size_t>(ranks) : 0);
  MPI_Gather(mine, kSliceMessageWords, MPI_UINT64_T, all.data(), kSliceMessageWords, MPI_UINT64_T,
             0, MPI_COMM_WORLD);
  return all;
}

// On rank 0, the sums rank r sent, or false after the message of its failure.
bool RankSums(const std::vector<uint64_t>& all, int r, uint32_t L, uint32_t residues,
              ModularSum* sums) {
  const uint64_t* part = &all[kSliceMessageWords * static_cast<size_t>(r)];
  if (part[0] != kSliceDone) {
    ReportJobError("rank " + std::to_string(r) + " failed on length " + std::to_string(L) +
                   (part[0] == kSliceNoMemory ? ": not enough memory" : "") +
                   "; no count is written");
    return false;
  }
  if (!SliceSumsFromWords(part + 1, sums) || sums->residues != residues) {
    ReportJobError("rank " + std::to_string(r) + " sent no sums for length " + std::to_string(L) +
                   "; no count is written");
    return false;
  }
  return true;
}

bool CountFromRanks(const ModularSum& total, uint32_t L, CycleCount* count) {
  if (CountFromSliceSums(total, count)) return true;
  ReportJobError("the ranks' sums for length " + std::to_string(L) + " add up to no count");
  return false;
}

// Every rank's slice of the walk sums, added on rank 0. True on rank 0 with
// the count; false after a rank failed, which rank 0 has reported.
bool SumOverRanks(const PairTable* graph, uint32_t L, CycleCount* count) {
  const std::vector<uint64_t> all = GatherSums(graph, [](const PairTable& table) {
    return SliceSums(table, static_cast<uint64_t>(rank), static_cast<uint64_t>(ranks),
                     WorkerCount());
  });
  if (rank != 0) return false;
  const uint32_t residues = WalkSumResidues(*graph);
  ModularSum total = ModularZero(residues);
  for (int r = 0; r < ranks; ++r) {
    ModularSum sums;
    if (!RankSums(all, r, L, residues, &sums)) return false;
    total = AddModular(total, sums);
  }
  return CountFromRanks(total, L, count);
}

// The same in rounds, for a count with a checkpoint: rank 0 keeps the
// ledger of the slices (search/walk_checkpoint.h), which goes on from the
// checkpoint of the same count (of krv too: the slices are the same), hands
// out a round of the slices left, every rank taking every ranks-th of them,
// and adds what the ranks send, writing the checkpoint when due. An empty
// round ends the count.
bool SumInRounds(const PairTable* graph, uint32_t L, CycleCount* count) {
  const uint64_t round_size = kRoundSlicesPerWorker * WorkerCount() * static_cast<uint64_t>(ranks);
  std::unique_ptr<cWalkLedger> ledger;
  std::vector<uint64_t> left;
  if (rank == 0) {
    ledger = std::make_unique<cWalkLedger>(*graph, round_size * kRoundsPerCount,
                                           WalkSumResidues(*graph));
    left = ledger->SlicesLeft();
  }
  const uint64_t slices = BroadcastWords({rank == 0 ? ledger->Slices() : 0})[0];
  bool failed = false;
  for (size_t next = 0;;) {
    std::vector<uint64_t> round;
    if (!failed) {
      const size_t end = static_cast<size_t>(std::min<uint64_t>(left.size(), next + round_size));
      round.assign(left.begin() + static_cast<std::ptrdiff_t>(next),
                   left.begin() + static_cast<std::ptrdiff_t>(end));
      next = end;
    }
    round = BroadcastWords(std::move(round));
    if (round.empty()) break;
    const auto share = [&](int r) {
      std::vector<uint64_t> taken;
      for (size_t i = static_cast<size_t>(r); i < round.size(); i += static_cast<size_t>(ranks)) {
        taken.push_back(round[i]);
      }
      return taken;
    };
    const std::vector<uint64_t> all = GatherSums(graph, [&](const PairTable& table) {
      return ListedSliceSums(table, share(rank), slices, WorkerCount());
    });
    for (int r = 0; rank == 0 && r < ranks && !failed; ++r) {
      ModularSum sums;
      const std::vector<uint64_t> taken = share(r);
      failed = !RankSums(all, r, L, ledger->Total().residues, &sums);
      if (!failed) ledger->Add(taken.data(), taken.size(), sums);
    }
    if (rank == 0) ReportCountProgress(slices - left.size() + next, slices);
  }
  return rank == 0 && !failed && CountFromRanks(ledger->Total(), L, count);
}

// Rank 0's side of the frontier over the ranks.
class cRanksFrontier final : public cFrontierOverRanks {
 public:
  uint32_t Ranks() const override { return static_cast<uint32_t>(ranks); }
  // KRV_SPREAD_VISITS, for tests, a whole number of visits (0: every
  // frontier count goes over the ranks); else the cost model's where the
  // ranks run on several machines. Ranks of one machine share its cores,
  // and the exchange only adds to the work: there the frontier spreads only
  // where it needs their memory.
  double HereWithin() const override {
    constexpr uint64_t kMostVisits = 999999999999999;  // 15 digits, exact as a double
    uint64_t visits = 0;
    if (!ParseWholeNumber(std::getenv("KRV_SPREAD_VISITS"), kMostVisits, &visits)) {
      return machines > 1 ? cFrontierOverRanks::HereWithin() : HUGE_VAL;
    }
    return static_cast<double>(visits);
  }
  bool Count(const PairTable& table, const FrontierLimits& limits, CycleCount* count) override {
    Broadcast(kSpreadFrontier);
    return CountFrontierOverRanks(&table, &limits, count);
  }
};

// Rank 0's walk sums: spread over the ranks, each on its own workers, where
// they are worth a round of messages; here otherwise. The frontier spreads
// where the library lets the workers make the calls between its decisions.
class cRanksWalkSums final : public cWalkSumsRunner {
 public:
  explicit cRanksWalkSums(uint32_t L) : L_(L) {}

  cFrontierOverRanks* FrontierRanks() override {
    return FrontierOverRanksPossible() ? &frontier_ : nullptr;
  }

  double Threads() const override { return ThreadsAtOnce(WorkerCount()) * ranks; }

  bool Count(const PairTable& graph, CycleCount* count) override {
    if (ranks == 1 || !CanCutIntoSlices(graph) || EstimateWalkCost(graph) < kSpreadCost) {
      return CountByWalksHere(graph, count);
    }
    if (FrontierCheckpoint().path.empty()) {
      Broadcast(kSpreadWalkSums);
      failure_reported_ = !SumOverRanks(&graph, L_, count);
    } else {
      Broadcast(kSpreadWalkRounds);
      failure_reported_ = !SumInRounds(&graph, L_, count);
    }
    return !failure_reported_;
  }

  bool FailureReported() const override { return failure_reported_; }

 private:
  uint32_t L_;
  bool failure_reported_ = false;
  cRanksFrontier frontier_;
};

// One length of mode 3: rank 0 counts it by the method the program chooses,
// and the other ranks take their slices of the walk sums or their states of
// the frontier when it spreads them.
int CountLength(const JobOptions& options, PairPredicate predicate, uint32_t L) {
  int status = kExitDone;
  if (rank == 0) {
    cRanksWalkSums walk_sums(L);
    const int32_t result = RunModes(3, L, L, options.offset, predicate, &walk_sums, options.method);
    if (result != 0) status = result == 2 ? kExitRefused : kExitRunFailed;
    Broadcast(kLengthDone);
  } else {
    for (int step; (step = Broadcast(kLengthDone)) != kLengthDone;) {
      CycleCount ignored;
      if (step == kSpreadFrontier) {
        CountFrontierOverRanks(nullptr, nullptr, &ignored);
        continue;
      }
      PairTable graph;
      bool built = true;
      try {
        BuildPairTable(L, options.offset, predicate, &graph);
      } catch (const std::bad_alloc&) {
        built = false;
      }
      const PairTable* table = built ? &graph : nullptr;
      step == kSpreadWalkRounds ? SumInRounds(table, L, &ignored)
                                : SumOverRanks(table, L, &ignored);
    }
  }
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

// What every rank of one job must agree on: the build, the options that
// decide the result lines in their normal form (not the threads, which are
// each rank's own, nor the a-file, which rank 0 alone writes), and the
// checkpoint, whose parts every rank writes beside rank 0's file.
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
         std::to_string(options.slices) + " checkpoint=" + options.checkpoint;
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
  // Between the frontier's decisions the worker that ends one makes the
  // calls, while the others wait: one thread at a time.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  SetFrontierOverRanksPossible(ranks > 1 && provided >= MPI_THREAD_SERIALIZED);
  machines = CountMachines();
  PlatformStartup();
  TakeBackProgressLineOnEndingSignals();
  JobOptions options;
  int status = ReadOptions(argc, argv, &options);
  if (status < 0) status = RunJob(options);
  FlushConsole();  // every line out before the status
  MPI_Finalize();
  return status;
}
