// Times the cycle enumerator against the plain reference search on a fixed
// set of workloads and prints, for each, both times, their ratio and the
// engine's peak memory. Every run happens in a child process of its own, so
// that its peak memory is its own and a slow reference run can be cut off.
//
// Usage: krv_bench [--limit SECONDS] [--cliff-limit SECONDS] [--cliff-keys KEYS]
//                  [workload names...]
// (--limit cuts the plain search, --cliff-limit ends each series of W14, and
// --cliff-keys, menu keys such as "19a", chooses its properties).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/ka_file.h"
#include "search/pair_table.h"
#include "search/walk_sums.h"
#include "search/enumerator.h"
#include "search/properties.h"
#include "support/console.h"
#include "support/workers.h"
#include "tests/search/reference_enumerator.h"

namespace {

using Enumerator = double (*)(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                              CyclePrinter printer);

// kSecondsAlone: a time goal where the plain search would run for hours, so
// it is not run at all.
enum class Goal { kFasterBy, kSecondsBelow, kPlainLoopWithin, kSecondsAlone };

// The exact count of the last CountWithWalkSums, for the rows that print it.
CountWord lastWalkCount = 0;

// Mode 3 by the walk sums alone, on WorkerCount() threads.
double CountWithWalkSums(uint32_t L, uint32_t, int32_t offset, PairPredicate predicate,
                         CyclePrinter) {
  PairTable graph;
  BuildPairTable(L, offset, predicate, &graph);
  if (!WalkSumsFit(graph)) return -1.0;
  const CycleCount count = CountByWalks(graph);
  if (!CountFitsWord(count, &lastWalkCount)) lastWalkCount = 0;
  return count.approx;
}

struct Workload {
  const char* name;
  const char* what;
  PairPredicate predicate;
  PairParameters parameters;
  int32_t offset;
  uint32_t first, last;  // lengths
  uint32_t mode;
  bool afile;  // mode 2 writes the lines to the console and an a-file
  Goal goal;
  double goal_value;
  // Rows that time one method or the threads: the engine (the program's
  // enumerator unless set), its worker count (0: the machine's), and the
  // baseline run in place of the plain search: the same engine on this many
  // threads (0: the plain search for the program's enumerator, else none).
  Enumerator engine = EnumerateCyclesTo;
  uint32_t threads = 0;
  uint32_t baseline_threads = 0;
  bool console_to_file = false;  // standard output goes to a file, not /dev/null
};

// A row of the thread scaling: the prime-sum rings at offset 1 and length L
// by the engine on 15 threads, against the same engine on one.
Workload ThreadScaling(const char* name, const char* what, uint32_t L, Enumerator engine) {
  return {name, what, PairSumPrime, {0, 0}, 1, L, L, 3, false, Goal::kFasterBy, 10, engine, 15, 1};
}

const Workload kWorkloads[] = {
    {"W1",
     "key 8 Sum prime, offset 1, L 2..20",
     PairSumPrime,
     {0, 0},
     1,
     2,
     20,
     3,
     false,
     Goal::kFasterBy,
     100},
    {"W2",
     "key 8 Sum prime, offset 1, L 22",
     PairSumPrime,
     {0, 0},
     1,
     22,
     22,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W3",
     "key 0 Void, offset 0, L 13",
     PairAny,
     {0, 0},
     0,
     13,
     13,
     3,
     false,
     Goal::kSecondsBelow,
     0.1},
    {"W4",
     "key 1 Extended Gray, offset 0, L 32",
     PairExtendedGray,
     {0, 0},
     0,
     32,
     32,
     3,
     false,
     Goal::kSecondsBelow,
     10},
    {"W5",
     "key 6 Dif<=2, offset 0, L 40",
     PairDifMax,
     {2, 0},
     0,
     40,
     40,
     3,
     false,
     Goal::kSecondsBelow,
     0.01},
    {"W6",
     "key 3 base 2 kmin 0, offset 0, L 16",
     PairDifBasePower,
     {2, 0},
     0,
     16,
     16,
     3,
     false,
     Goal::kFasterBy,
     20},
    {"W7",
     "key 2 Coprimes, offset 1, L 16",
     PairCoprimes,
     {0, 0},
     1,
     16,
     16,
     3,
     false,
     Goal::kFasterBy,
     20},
    {"W8",
     "key a Dif 2..5, offset 0, L 30",
     PairDifMinMax,
     {2, 5},
     0,
     30,
     30,
     3,
     false,
     Goal::kFasterBy,
     100},
    {"W9",
     "key 0 Void, mode 2 with a-file, offset 0, L 11",
     PairAny,
     {0, 0},
     0,
     11,
     11,
     2,
     true,
     Goal::kPlainLoopWithin,
     1.1},
    {"W10",
     "key 6 Dif<=2, mode 1, offset 0, L 10000",
     PairDifMax,
     {2, 0},
     0,
     10000,
     10000,
     1,
     false,
     Goal::kSecondsBelow,
     1},
    {"W15",
     "key 0 Void, offset 0, L 2..10000",
     PairAny,
     {0, 0},
     0,
     2,
     10000,
     3,
     false,
     Goal::kSecondsBelow,
     1},
    {"W16a",
     "key 9 Sum&dif primes, offset 0, L 30",
     PairSumDifPrimes,
     {0, 0},
     0,
     30,
     30,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W16b",
     "key 9 Sum&dif primes, offset 0, L 32",
     PairSumDifPrimes,
     {0, 0},
     0,
     32,
     32,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W16c",
     "key 9 Sum&dif primes, offset 2, L 34",
     PairSumDifPrimes,
     {0, 0},
     2,
     34,
     34,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W16d",
     "key 1 Extended Gray, offset 3, L 36",
     PairExtendedGray,
     {0, 0},
     3,
     36,
     36,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W16e",
     "key 7 Dif prime, offset 0, L 23",
     PairDifPrime,
     {0, 0},
     0,
     23,
     23,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W16f",
     "key 2 Coprimes, offset 1, L 23",
     PairCoprimes,
     {0, 0},
     1,
     23,
     23,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W16g",
     "key e Dif&sum coprime, offset 1, L 26",
     PairDifSumCoprime,
     {0, 0},
     1,
     26,
     26,
     3,
     false,
     Goal::kSecondsBelow,
     2},
    {"W11a",
     "key 8 walk sums, offset 1, L 24",
     PairSumPrime,
     {0, 0},
     1,
     24,
     24,
     3,
     false,
     Goal::kSecondsBelow,
     1,
     CountWithWalkSums},
    {"W11b",
     "key 8 walk sums, offset 1, L 26",
     PairSumPrime,
     {0, 0},
     1,
     26,
     26,
     3,
     false,
     Goal::kSecondsBelow,
     4,
     CountWithWalkSums},
    {"W11c",
     "key 8 walk sums, offset 1, L 28",
     PairSumPrime,
     {0, 0},
     1,
     28,
     28,
     3,
     false,
     Goal::kSecondsBelow,
     12,
     CountWithWalkSums},
    {"W11d",
     "key 8 walk sums, offset 1, L 30",
     PairSumPrime,
     {0, 0},
     1,
     30,
     30,
     3,
     false,
     Goal::kSecondsBelow,
     45,
     CountWithWalkSums},
    {"W12",
     "key 8 walk sums, offset 1, L 32",
     PairSumPrime,
     {0, 0},
     1,
     32,
     32,
     3,
     false,
     Goal::kSecondsBelow,
     240,
     CountWithWalkSums},
    ThreadScaling("W13a", "key 8 walk sums, L 28: 15 threads vs 1", 28, CountWithWalkSums),
    ThreadScaling("W13b", "W2 (key 8, offset 1, L 22): 15 threads vs 1", 22, EnumerateCyclesTo),
    ThreadScaling("W13c", "W11 (key 8, offset 1, L 28): 15 threads vs 1", 28, EnumerateCyclesTo),
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 36",
     PairExtendedGray,
     {0, 0},
     0,
     36,
     36,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 70",
     PairExtendedGray,
     {0, 0},
     0,
     70,
     70,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 100",
     PairExtendedGray,
     {0, 0},
     0,
     100,
     100,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 1000",
     PairExtendedGray,
     {0, 0},
     0,
     1000,
     1000,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 1024",
     PairExtendedGray,
     {0, 0},
     0,
     1024,
     1024,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 4096",
     PairExtendedGray,
     {0, 0},
     0,
     4096,
     4096,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 1 Extended Gray, mode 1, offset 0, L 10000",
     PairExtendedGray,
     {0, 0},
     0,
     10000,
     10000,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 9 Sum and dif primes, mode 1, offset 0, L 36",
     PairSumDifPrimes,
     {0, 0},
     0,
     36,
     36,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 9 Sum and dif primes, mode 1, offset 0, L 40",
     PairSumDifPrimes,
     {0, 0},
     0,
     40,
     40,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 9 Sum and dif primes, mode 1, offset 0, L 60",
     PairSumDifPrimes,
     {0, 0},
     0,
     60,
     60,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 9 Sum and dif primes, mode 1, offset 0, L 100",
     PairSumDifPrimes,
     {0, 0},
     0,
     100,
     100,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 2 Coprimes, mode 1, offset 2, L 19",
     PairCoprimes,
     {0, 0},
     2,
     19,
     19,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 2 Coprimes, mode 1, offset 2, L 25",
     PairCoprimes,
     {0, 0},
     2,
     25,
     25,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W17",
     "key 2 Coprimes, mode 1, offset 2, L 101",
     PairCoprimes,
     {0, 0},
     2,
     101,
     101,
     1,
     false,
     Goal::kSecondsAlone,
     10},
    {"W18",
     "key 2 Coprimes, offset 2, L 23",
     PairCoprimes,
     {0, 0},
     2,
     23,
     23,
     3,
     false,
     Goal::kSecondsAlone,
     0.1},
    {"W18",
     "key 2 Coprimes, offset 2, L 25",
     PairCoprimes,
     {0, 0},
     2,
     25,
     25,
     3,
     false,
     Goal::kSecondsAlone,
     0.1},
    {"W19",
     "key 0 Void, mode 2, console to a file, L 11",
     PairAny,
     {0, 0},
     0,
     11,
     11,
     2,
     false,
     Goal::kPlainLoopWithin,
     1.1,
     EnumerateCyclesTo,
     0,
     0,
     true},
};

const char16_t kAFileName[] = u"krv_bench_afile";
const char kConsoleFileName[] = "krv_bench_console.txt";

struct Measure {
  double seconds = 0.0;
  double count = 0.0;   // summed over the lengths
  char exact[48] = "";  // the last exact count of the walk sums
  long peak_kib = 0;    // peak resident memory of the child
  long lines = 0;       // for the plain loop: lines written
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool OpenAFile() {
  AFile.ResolvePath(kAFileName, u"txt");
  if (!AFile.OpenOrCreate(nullptr)) return false;
  return AFile.Truncate() != 0;
}

// The cycles of W9, gathered before the plain loop is timed.
std::vector<uint32_t> gathered;

void Gather(uint32_t L, const uint32_t* cycle, double, uint32_t, int32_t) {
  gathered.insert(gathered.end(), cycle, cycle + L);
}

// One run of the workload by the enumerator, inside the child.
Measure RunWorkload(const Workload& w, Enumerator enumerate) {
  PropertyParameters = w.parameters;
  if (w.afile && !OpenAFile()) std::exit(3);
  Measure m;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t L = w.first; L <= w.last; ++L) {
    m.count += enumerate(L, w.mode, w.offset, w.predicate, PrintCycleLine);
  }
  if (enumerate == CountWithWalkSums) FormatCountWord(lastWalkCount, m.exact);
  FlushConsole();
  if (w.afile) AFile.Close();
  m.seconds = Seconds(start);
  return m;
}

// The lines of the workload written by a plain loop over cycles found
// beforehand: printf piece by piece to the console, or, with an a-file, each
// line formatted once into a buffer that goes to the console and, with CR LF,
// to the a-file in one write.
Measure RunPlainLoop(const Workload& w) {
  PropertyParameters = w.parameters;
  EnumerateCyclesTo(w.first, w.mode, w.offset, w.predicate, Gather);
  if (w.afile && !OpenAFile()) std::exit(3);
  Measure m;
  const uint32_t L = w.first;
  std::vector<char> line(64 + 12 * size_t{L});
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i * L < gathered.size(); ++i) {
    const uint32_t* cycle = &gathered[i * L];
    const double count = static_cast<double>(i + 1);
    if (!w.afile) {
      std::printf(" cyclen = %3li; count = %10.0f: ", static_cast<long>(L), count);
      for (uint32_t j = 0; j < L; ++j)
        std::printf(" %lld", static_cast<long long>(cycle[j]) + w.offset);
      std::fputs("\n ", stdout);
      continue;
    }
    int length = std::snprintf(line.data(), line.size(),
                               "cyclen = %3li; count = %10.0f: ", static_cast<long>(L), count);
    for (uint32_t j = 0; j < L; ++j) {
      length += std::snprintf(line.data() + length, line.size() - static_cast<size_t>(length),
                              " %lld", static_cast<long long>(cycle[j]) + w.offset);
    }
    std::printf(" %s\n ", line.data());
    std::memcpy(line.data() + length, "\r\n", 2);
    AFile.WriteData(line.data(), static_cast<uint32_t>(length + 2));
  }
  std::fflush(stdout);
  if (w.afile) AFile.Close();
  m.seconds = Seconds(start);
  m.lines = static_cast<long>(gathered.size() / L);
  return m;
}

enum class Runner { kEngine, kReference, kPlainLoop };

// Runs one measurement in a child with standard output sent to /dev/null;
// false when it did not finish within the limit (the child is then killed).
bool Measured(const Workload& w, Runner runner, double limit, Measure* m) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    if (std::freopen(w.console_to_file ? kConsoleFileName : "/dev/null", "w", stdout) == nullptr) {
      _exit(2);
    }
    ConsoleStartup();  // the console as the program sets it up
    Measure result;
    switch (runner) {
      case Runner::kEngine:
        SetWorkerCount(w.threads);
        result = RunWorkload(w, w.engine);
        break;
      case Runner::kReference:
        SetWorkerCount(w.baseline_threads);
        result = RunWorkload(w, w.baseline_threads != 0 ? w.engine : ReferenceEnumerateCycles);
        break;
      case Runner::kPlainLoop:
        result = RunPlainLoop(w);
        break;
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    result.peak_kib = usage.ru_maxrss;
    const ssize_t written = write(fds[1], &result, sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 2);
  }
  close(fds[1]);
  pollfd ready = {fds[0], POLLIN, 0};
  const bool finished = poll(&ready, 1, static_cast<int>(limit * 1000)) > 0 &&
                        read(fds[0], m, sizeof *m) == static_cast<ssize_t>(sizeof *m);
  if (!finished) kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(fds[0]);
  return finished;
}

// The best of up to `runs` measurements; short runs are repeated to steady
// the figures against noise.
bool BestOf(const Workload& w, Runner runner, double limit, int runs, Measure* best) {
  if (!Measured(w, runner, limit, best)) return false;
  for (int i = 1; i < runs || (i < 3 && best->seconds < 2.0); ++i) {
    Measure again;
    if (!Measured(w, runner, limit, &again)) break;
    if (again.seconds < best->seconds) *best = again;
  }
  return true;
}

std::string Time(double seconds) {
  char text[32];
  if (seconds < 1.0) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

// W14, no cliff: every property with the parameters of the table above (key 5:
// minimum 2), offsets 0 and 1, mode 3 one length at a time from L 10 until a
// length takes longer than the limit, where it is cut (or L passes
// kNoCliffLongest). A step is the time of a length over the largest time of
// the two lengths before it and of every length back to the last one with
// cycles (properties whose odd lengths have no cycle alternate), both floored
// at kNoiseSeconds; the count's own growth is shown beside the largest step.
struct Series {
  const char* key;
  PairPredicate predicate;
  PairParameters parameters;
};

const Series kNoCliffSeries[] = {
    {"0", PairAny, {0, 0}},
    {"1", PairExtendedGray, {0, 0}},
    {"2", PairCoprimes, {0, 0}},
    {"3 (2, 0)", PairDifBasePower, {2, 0}},
    {"4", PairDifPerfectPower, {0, 0}},
    {"5 (2)", PairDifMin, {2, 0}},
    {"6 (2)", PairDifMax, {2, 0}},
    {"7", PairDifPrime, {0, 0}},
    {"8", PairSumPrime, {0, 0}},
    {"9", PairSumDifPrimes, {0, 0}},
    {"a (2, 5)", PairDifMinMax, {2, 5}},
    {"b", PairDifDividesSum, {0, 0}},
    {"c", PairDifProperDivisor, {0, 0}},
    {"d", PairDifProperDivisorAbove1, {0, 0}},
    {"e", PairDifSumCoprime, {0, 0}},
    {"f", PairDifSumNotCoprime, {0, 0}},
};

constexpr uint32_t kNoCliffShortest = 10;
constexpr uint32_t kNoCliffLongest = 100;
constexpr double kNoiseSeconds = 0.01;
constexpr double kCliff = 10.0;

// Runs the series; returns the number of cliffs found (steps above kCliff
// where the count grew by less).
int RunNoCliff(double limit, const std::string& keys) {
  std::printf("\nW14 no cliff: mode 3 per length from L %u, until a length takes over %s\n",
              kNoCliffShortest, Time(limit).c_str());
  std::printf("%-9s %6s %9s %12s %20s %12s %12s  %s\n", "key", "offset", "lengths", "last ended",
              "largest step", "count grew", "step to cut", "");
  int cliffs = 0;
  for (const Series& series : kNoCliffSeries) {
    if (!keys.empty() && keys.find(series.key[0]) == std::string::npos) continue;
    for (int32_t offset = 0; offset <= 1; ++offset) {
      std::vector<Measure> measures;
      bool past_limit = false;
      uint32_t L = kNoCliffShortest;
      for (; L <= kNoCliffLongest && !past_limit; ++L) {
        const Workload w = {"W14",
                            "",
                            series.predicate,
                            series.parameters,
                            offset,
                            L,
                            L,
                            3,
                            false,
                            Goal::kSecondsBelow,
                            limit};
        Measure m;
        if (!Measured(w, Runner::kEngine, limit, &m)) m.seconds = HUGE_VAL;
        measures.push_back(m);
        past_limit = m.seconds > limit;
      }
      // The largest step between lengths that ended, with the count's growth
      // there, and the step to the length cut off at the limit, whose count
      // (and so whose growth) is unknown.
      double largest = 0.0, count_growth = 0.0, cut_step = 0.0;
      uint32_t step_to = 0;
      for (size_t i = 1; i < measures.size(); ++i) {
        // Before: the slower of the two lengths before, and of every length
        // back to the last one with cycles (lengths without cycles are ruled
        // out at once, and some properties have runs of them).
        double before = measures[i - 1].seconds, count_before = measures[i - 1].count;
        bool cycles_met = measures[i - 1].count != 0;
        for (size_t j = i - 1; j-- > 0;) {
          if (j + 2 < i && cycles_met) break;
          cycles_met = cycles_met || measures[j].count != 0;
          if (measures[j].seconds > before) {
            before = measures[j].seconds;
            count_before = measures[j].count;
          }
        }
        before = std::max(before, kNoiseSeconds);
        if (std::isinf(measures[i].seconds)) {
          cut_step = limit / before;
          continue;
        }
        const double step = std::max(measures[i].seconds, kNoiseSeconds) / before;
        if (step > largest) {
          largest = step;
          step_to = kNoCliffShortest + static_cast<uint32_t>(i);
          // From no cycle to some the count grows without bound; from none
          // to none it does not grow.
          count_growth = count_before == 0 ? (measures[i].count > 0 ? HUGE_VAL : 1.0)
                                           : measures[i].count / count_before;
        }
      }
      // The step to the length cut off is a cliff when even its least size is
      // one, its count being unknown.
      const bool cliff = (largest > kCliff && count_growth < largest) || cut_step > kCliff;
      cliffs += cliff ? 1 : 0;
      char lengths[32], step[48], growth[32], cut[32];
      std::snprintf(lengths, sizeof lengths, "%u..%u", kNoCliffShortest, L - 1);
      std::snprintf(step, sizeof step, "%.2fx to L %u", largest, step_to);
      std::snprintf(growth, sizeof growth, std::isinf(count_growth) ? "from 0" : "%.3gx",
                    count_growth);
      std::snprintf(cut, sizeof cut, cut_step > 0 ? ">= %.2fx" : "-", cut_step);
      size_t last = measures.size();
      while (last > 0 && std::isinf(measures[last - 1].seconds)) --last;
      std::printf("%-9s %6d %9s %12s %20s %12s %12s  %s\n", series.key, offset, lengths,
                  last == 0 ? "-" : Time(measures[last - 1].seconds).c_str(),
                  step_to == 0 ? "-" : step, step_to == 0 ? "-" : growth, cut,
                  cliff ? "CLIFF" : "");
      std::fflush(stdout);
    }
  }
  return cliffs;
}

}  // namespace

// Deletes the a-file the runs wrote. Its path is plain ASCII in the build
// tree, kept with the program's backslash separators.
void RemoveAFile() {
  AFile.ResolvePath(kAFileName, u"txt");
  if (AFile.path == nullptr) return;
  std::string path;
  for (const char16_t* c = AFile.path; *c != 0; ++c) {
    path += *c == u'\\' ? '/' : static_cast<char>(*c);
  }
  std::remove(path.c_str());
}

int main(int argc, char** argv) {
  double limit = 60.0;
  double cliff_limit = 60.0;
  std::string cliff_keys;  // empty: every property
  std::vector<std::string> chosen;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
      limit = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--cliff-limit") == 0 && i + 1 < argc) {
      cliff_limit = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--cliff-keys") == 0 && i + 1 < argc) {
      cliff_keys = argv[++i];
    } else {
      chosen.push_back(argv[i]);
    }
  }
  std::printf("%-4s %-48s %12s %12s %10s %10s  %s\n", "", "workload", "engine", "reference",
              "ratio", "peak mem", "goal");
  int missed = 0;
  for (const Workload& w : kWorkloads) {
    if (!chosen.empty()) {
      bool wanted = false;
      for (const std::string& name : chosen) wanted = wanted || name == w.name;
      if (!wanted) continue;
    }
    Measure engine, reference, plain;
    const int runs = w.mode == 2 ? 3 : 1;  // output-bound: steady the figures
    const bool reference_run = w.goal != Goal::kSecondsAlone;
    // Alone, the engine has its goal and a margin; beside the plain search, ten times its limit.
    const double engine_limit = reference_run ? 10 * limit : w.goal_value + 5;
    if (!BestOf(w, Runner::kEngine, engine_limit, runs, &engine)) {
      std::printf("%-4s %-48s engine did not finish\n", w.name, w.what);
      ++missed;
      continue;
    }
    const bool no_reference =
        !reference_run || (w.engine != EnumerateCyclesTo && w.baseline_threads == 0);
    const bool reference_done =
        !no_reference && BestOf(w, Runner::kReference, w.baseline_threads != 0 ? 10 * limit : limit,
                                runs, &reference);
    const double ratio =
        reference_done ? reference.seconds / engine.seconds : limit / engine.seconds;
    char ratio_text[32];
    std::snprintf(ratio_text, sizeof ratio_text, ratio < 10 ? "%s%.2fx" : "%s%.0fx",
                  reference_done ? "" : ">= ", ratio);
    if (!reference_run) std::snprintf(ratio_text, sizeof ratio_text, "-");
    char memory[32];
    std::snprintf(memory, sizeof memory, "%.1f MiB", engine.peak_kib / 1024.0);
    bool met = false;
    std::string goal;
    char text[96];
    switch (w.goal) {
      case Goal::kFasterBy:
        met = ratio >= w.goal_value;
        std::snprintf(text, sizeof text, ">= %.0fx faster", w.goal_value);
        break;
      case Goal::kSecondsBelow:
      case Goal::kSecondsAlone:
        met = engine.seconds < w.goal_value;
        std::snprintf(text, sizeof text, "< %s", Time(w.goal_value).c_str());
        break;
      case Goal::kPlainLoopWithin:
        if (BestOf(w, Runner::kPlainLoop, limit, runs, &plain)) {
          met = engine.seconds <= w.goal_value * plain.seconds;
          std::snprintf(text, sizeof text, "<= %.1fx plain loop (%s for %ld lines: %.2fx)",
                        w.goal_value, Time(plain.seconds).c_str(), plain.lines,
                        engine.seconds / plain.seconds);
        } else {
          std::snprintf(text, sizeof text, "plain loop did not finish");
        }
        break;
    }
    goal = text;
    // Nothing may be slower than the reference; where both only write the
    // same lines (bound by output), within 5 % of noise.
    const double slack = w.goal == Goal::kPlainLoopWithin ? 1.05 : 1.0;
    if (reference_done && reference.seconds * slack < engine.seconds) met = false;
    const bool same = !reference_done || reference.count == engine.count;
    if (!met || !same) ++missed;
    std::printf("%-4s %-48s %12s %12s %10s %10s  %s %s%s; count %.0f%s%s\n", w.name, w.what,
                Time(engine.seconds).c_str(),
                reference_done ? Time(reference.seconds).c_str()
                : no_reference ? "-"
                               : (">= " + Time(limit)).c_str(),
                no_reference ? "-" : ratio_text, memory, goal.c_str(), met ? "met" : "MISSED",
                same ? "" : " COUNTS DIFFER", engine.count, engine.exact[0] ? ", exactly " : "",
                engine.exact);
    std::fflush(stdout);
  }
  bool cliffs_wanted = chosen.empty();
  for (const std::string& name : chosen) cliffs_wanted = cliffs_wanted || name == "W14";
  if (cliffs_wanted) missed += RunNoCliff(cliff_limit, cliff_keys);
  RemoveAFile();
  std::remove(kConsoleFileName);
  return missed == 0 ? 0 : 1;
}
