// The method choice: the same choice with and without a runner of the walk
// sums, the threads it plans for, and the runner's failure.
#include "search/count_method.h"

#include <gtest/gtest.h>

#include "search/pair_table.h"
#include "search/walk_sums.h"
#include "search/enumerator.h"
#include "search/properties.h"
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
  EXPECT_TRUE(CountByChosenMethod(graph, SecondPartnerOfZero(graph), runner, &counted.count,
                                  &counted.method));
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

TEST(CountMethod, AFailedRunnerFailsTheCount) {
  cRecordingRunner lost(4, true);
  CycleCount count;
  EXPECT_FALSE(CountCyclesExactly(14, 1, PairCoprimes, &count, &lost));
  EXPECT_EQ(lost.calls, 1);
}

}  // namespace
