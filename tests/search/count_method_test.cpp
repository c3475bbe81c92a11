// The method choice: the same choice with and without a runner of the walk
// sums, the threads it plans for, the runner's failure, and each method
// asked for alone: the same count as the choice, or declined.
#include "search/count_method.h"

#include <gtest/gtest.h>

#include "search/enumerator.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_sums.h"
#include "support/workers.h"
#include "tests/search/count_words.h"

namespace {

uint32_t SecondPartnerOfZero(const PairTable& graph) {
  uint32_t partners = 0;
  for (uint32_t v = graph.size - 1; v >= 1; --v) {
    if (graph.Linked(0, v) && ++partners == 2) return v;
  }
  return 0;
}

// Walk sums that count where the choice runs them and say how often they ran,
// as the ranks of an MPI job would, or fail as a lost rank would.
class cRecordingRunner final : public cWalkSumsRunner {
 public:
  cRecordingRunner(double threads, bool fails) : threads_(threads), fails_(fails) {}
  double Threads() const override { return threads_; }
  bool Count(const PairTable& graph, CycleCount* count) override {
    ++calls;
    if (fails_) return false;
    *count = CountByWalks(graph, 2);
    return true;
  }
  bool FailureReported() const override { return fails_; }
  int calls = 0;

 private:
  double threads_;
  bool fails_;
};

struct Counted {
  CycleCount count;
  CountMethod method;
};

Counted CountWith(uint32_t L, int32_t offset, PairPredicate predicate, cWalkSumsRunner* runner) {
  PairTable graph;
  BuildPairTable(L, offset, predicate, &graph);
  Counted counted{};
  EXPECT_EQ(CountByChosenMethod(graph, SecondPartnerOfZero(graph), runner, MethodRequest::kAuto,
                                &counted.count, &counted.method),
            CountOutcome::kCounted);
  return counted;
}

TEST(CountMethod, ARunnerOfTheWalkSumsChangesNeitherTheMethodNorTheCount) {
  struct Case {
    uint32_t L;
    int32_t offset;
    PairPredicate predicate;
    CountMethod method;
  };
  // Prime sums: odd lengths at offset 0 through the odd link 0-2; dense
  // coprime tables fall to the walk sums.
  const Case cases[] = {
      {26, 1, PairSumPrime, CountMethod::kFrontier},
      {27, 0, PairSumPrime, CountMethod::kFrontier},
      {14, 1, PairCoprimes, CountMethod::kWalkSums},
  };
  for (const Case& c : cases) {
    const Counted here = CountWith(c.L, c.offset, c.predicate, nullptr);
    // One process of a job of one rank plans for the threads this one has.
    cRecordingRunner one_rank(ThreadsAtOnce(WorkerCount()), false);
    const Counted spread = CountWith(c.L, c.offset, c.predicate, &one_rank);
    EXPECT_EQ(here.method, c.method) << c.L;
    EXPECT_EQ(spread.method, here.method) << c.L;
    EXPECT_TRUE(spread.count == here.count) << c.L;
    EXPECT_EQ(one_rank.calls, c.method == CountMethod::kWalkSums ? 1 : 0) << c.L;
  }
}

TEST(CountMethod, PlansForTheThreadsThatRunAtOnce) {
  const double cores = ThreadsAtOnce(kMaxWorkers);
  EXPECT_GE(cores, 1.0);
  EXPECT_LE(ThreadsAtOnce(64), cores);
  EXPECT_EQ(ThreadsAtOnce(1), 1.0);
  // Asking for more threads than there are keeps the frontier's budget.
  SetWorkerCount(64);
  const Counted many = CountWith(30, 1, PairSumPrime, nullptr);
  SetWorkerCount(0);
  EXPECT_EQ(many.method, CountMethod::kFrontier);
  EXPECT_TRUE(WordOf(many.count) == 127854811616691u);
}

// On one thread (the same decisions on every machine), tables where the
// method measured fastest is two to twenty times faster than the other: the
// model's constants keep each on it. The walk sums of the shortest tables
// count at once, with no limit of visits weighed for the frontier.
TEST(CountMethod, TheChoiceTakesTheMethodMeasuredFastest) {
  struct Case {
    const char* table;
    uint32_t L;
    int32_t offset;
    PairPredicate predicate;
    PairParameters parameters;
    CountMethod method;
    bool frontier_weighed;
  };
  const Case cases[] = {
      {"all pairs", 12, 0, PairAny, {}, CountMethod::kClosedForm, false},
      {"differences of 2 or more", 16, 1, PairDifMin, {2, 0}, CountMethod::kComplement, false},
      {"extended Gray, short", 16, 0, PairExtendedGray, {}, CountMethod::kWalkSums, false},
      {"prime differences", 20, 0, PairDifPrime, {}, CountMethod::kWalkSums, true},
      {"differences a power of 2", 20, 1, PairDifBasePower, {2, 0}, CountMethod::kFrontier, true},
      {"difference and sum not coprime",
       20,
       0,
       PairDifSumNotCoprime,
       {},
       CountMethod::kFrontier,
       true},
      {"difference and sum not coprime",
       20,
       1,
       PairDifSumNotCoprime,
       {},
       CountMethod::kFrontier,
       true},
      {"prime sums", 22, 0, PairSumPrime, {}, CountMethod::kFrontier, true},
  };
  SetWorkerCount(1);
  for (const Case& c : cases) {
    PropertyParameters = c.parameters;
    TakeChoiceFigures();
    const Counted counted = CountWith(c.L, c.offset, c.predicate, nullptr);
    const ChoiceFigures figures = TakeChoiceFigures();
    EXPECT_EQ(counted.method, c.method) << c.table << " L " << c.L << " offset " << c.offset;
    EXPECT_EQ(figures.made, c.method != CountMethod::kClosedForm) << c.table;
    if (figures.made) {
      EXPECT_EQ(figures.threads, 1.0) << c.table;
    }
    EXPECT_EQ(figures.frontier_visits > 0, c.frontier_weighed) << c.table << " L " << c.L;
  }
  PropertyParameters = {};
  SetWorkerCount(0);
}

// The estimates count the threads that run at once, or the runner's; the
// frontier's limit of visits is the same on any number of them, so that it
// is never below one thread's.
TEST(CountMethod, TheFiguresOfTheChoiceOnAnyNumberOfThreads) {
  PairTable graph;
  BuildPairTable(22, 1, PairDifSumNotCoprime, &graph);
  auto figures_with = [&](uint32_t workers, cWalkSumsRunner* runner) {
    SetWorkerCount(workers);
    CycleCount count;
    EXPECT_EQ(CountByChosenMethod(graph, SecondPartnerOfZero(graph), runner, MethodRequest::kAuto,
                                  &count),
              CountOutcome::kCounted);
    SetWorkerCount(0);
    return TakeChoiceFigures();
  };
  const ChoiceFigures one = figures_with(1, nullptr);
  EXPECT_TRUE(one.made);
  EXPECT_EQ(one.threads, 1.0);
  EXPECT_GT(one.frontier_visits, 0.0);
  // The frontier's limit is the walk sums' time less what the order search
  // spent, which on this table is something.
  EXPECT_LT(one.frontier_visits * kCostModel.frontier_visit_ns, EstimateWalkCost(graph));
  for (uint32_t workers : {2u, 64u, 1024u}) {
    const ChoiceFigures many = figures_with(workers, nullptr);
    EXPECT_EQ(many.threads, ThreadsAtOnce(workers)) << workers;
    EXPECT_LE(many.threads, ThreadsAtOnce(kMaxWorkers)) << workers;
    EXPECT_EQ(many.frontier_visits, one.frontier_visits) << workers;
  }
  cRecordingRunner ranks(48, false);
  const ChoiceFigures spread = figures_with(2, &ranks);
  EXPECT_EQ(spread.threads, 48.0);
  EXPECT_EQ(spread.frontier_visits, one.frontier_visits);
  // Taken once: a second take finds none, and a method asked for alone
  // makes no choice.
  EXPECT_FALSE(TakeChoiceFigures().made);
  CycleCount count;
  EXPECT_EQ(CountByChosenMethod(graph, SecondPartnerOfZero(graph), nullptr,
                                MethodRequest::kFrontier, &count),
            CountOutcome::kCounted);
  EXPECT_FALSE(TakeChoiceFigures().made);
}

TEST(CountMethod, AFailedRunnerFailsTheCount) {
  cRecordingRunner lost(4, true);
  CycleCount count;
  EXPECT_FALSE(CountCyclesExactly(14, 1, PairCoprimes, &count, &lost));
  EXPECT_EQ(lost.calls, 1);
}

// Each method alone, on tables it can count and on those it cannot: where it
// counts, the count of the choice; where not, declined with nothing set.
TEST(CountMethod, AMethodAskedForAloneCountsAsTheChoiceOrDeclines) {
  constexpr CountOutcome kCounts = CountOutcome::kCounted;
  constexpr CountOutcome kDeclines = CountOutcome::kDeclined;
  struct Case {
    uint32_t L;
    int32_t offset;
    PairPredicate predicate;
    MethodRequest request;
    CountOutcome outcome;
    CountMethod method;  // where it counts
  };
  const Case cases[] = {
      {12, 0, PairAny, MethodRequest::kClosedForm, kCounts, CountMethod::kClosedForm},
      {12, 1, PairSumPrime, MethodRequest::kClosedForm, kDeclines, CountMethod::kClosedForm},
      {14, 1, PairDifMin, MethodRequest::kComplement, kCounts, CountMethod::kComplement},
      {14, 1, PairSumPrime, MethodRequest::kComplement, kDeclines, CountMethod::kComplement},
      {14, 1, PairCoprimes, MethodRequest::kFrontier, kCounts, CountMethod::kFrontier},
      {20, 1, PairSumPrime, MethodRequest::kFrontier, kCounts, CountMethod::kFrontier},
      {70, 1, PairCoprimes, MethodRequest::kFrontier, kDeclines, CountMethod::kFrontier},
      {14, 1, PairSumPrime, MethodRequest::kWalkSums, kCounts, CountMethod::kWalkSums},
      {70, 0, PairAny, MethodRequest::kWalkSums, kDeclines, CountMethod::kWalkSums},
      {14, 1, PairCoprimes, MethodRequest::kSearch, kCounts, CountMethod::kSearchOneByOne},
      {12, 0, PairDifMin, MethodRequest::kSearch, kCounts, CountMethod::kSearchOneByOne},
  };
  PropertyParameters = {3, 0};
  for (const Case& c : cases) {
    PairTable graph;
    BuildPairTable(c.L, c.offset, c.predicate, &graph);
    CycleCount chosen;
    if (c.outcome == kCounts) {
      ASSERT_TRUE(CountCyclesExactly(c.L, c.offset, c.predicate, &chosen)) << c.L;
    }
    CycleCount alone = ExactCount(12345);
    CountMethod method = CountMethod::kNoCycle;
    EXPECT_EQ(
        CountByChosenMethod(graph, SecondPartnerOfZero(graph), nullptr, c.request, &alone, &method),
        c.outcome)
        << c.L << " " << MethodRequestNameOf(c.request);
    EXPECT_EQ(method, c.method) << c.L << " " << MethodRequestNameOf(c.request);
    if (c.outcome == kCounts) {
      EXPECT_TRUE(alone == chosen) << c.L << " " << MethodRequestNameOf(c.request);
      EXPECT_FALSE(WordOf(alone) == 12345u);
    } else {
      EXPECT_TRUE(WordOf(alone) == 12345u) << c.L << " " << MethodRequestNameOf(c.request);
    }
    // Through the enumerator the same.
    CycleCount through;
    EXPECT_EQ(CountCyclesExactly(c.L, c.offset, c.predicate, c.request, &through), c.outcome);
    if (c.outcome == kCounts) {
      EXPECT_TRUE(through == chosen) << c.L;
    }
  }
  PropertyParameters = {};
}

// A complete table of differences counts by the closed form without its
// table where that is asked for, and a table without a cycle counts 0 under
// every request.
TEST(CountMethod, TablesDecidedBeforeTheMethodsCountTheSameUnderEveryRequest) {
  CycleCount count;
  for (const MethodRequestName& row : kMethodRequestNames) {
    count = ExactCount(1);
    EXPECT_EQ(CountCyclesExactly(31, 1, PairSumPrime, row.request, &count), CountOutcome::kCounted);
    EXPECT_TRUE(WordOf(count) == 0u) << row.name;
  }
  EXPECT_EQ(CountCyclesExactly(200, 0, PairAny, MethodRequest::kClosedForm, &count),
            CountOutcome::kCounted);
  EXPECT_EQ(CountCyclesExactly(200, 0, PairAny, MethodRequest::kWalkSums, &count),
            CountOutcome::kDeclined);
}

}  // namespace
