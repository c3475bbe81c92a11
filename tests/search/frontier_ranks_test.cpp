// The frontier count spread over ranks, simulated by threads of one process:
// the records reach their owners and the tallies add up; every rank gives
// the count of one process, on any number of ranks and workers, in one
// count word and in several, with one record word and two; and the memory of
// the ranks adds up.
#include "search/frontier_ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "search/big_count.h"
#include "search/cycle_count.h"
#include "search/frontier_cells.h"
#include "search/frontier_count.h"
#include "search/frontier_plan.h"
#include "search/frontier_record.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "tests/search/count_checks.h"

namespace {

// Runs body(rank) for every rank of a group, each on a thread of its own.
template <typename Body>
void OnEveryRank(uint32_t ranks, Body&& body) {
  std::vector<std::thread> threads;
  for (uint32_t rank = 0; rank < ranks; ++rank) threads.emplace_back(body, rank);
  for (std::thread& thread : threads) thread.join();
}

struct RankRun {
  bool counted = false;
  CycleCount count;
  FrontierMemory memory;
};

// The count of the table on every rank of a group, where given with a rank
// that has memory for only `room` words of an exchange.
std::vector<RankRun> CountOnRanks(const PairTable& graph, uint32_t ranks, FrontierLimits limits,
                                  uint32_t limited_rank = UINT32_MAX, size_t room = 0) {
  cLocalRanks group(ranks);
  if (limited_rank < ranks) group.LimitRoom(limited_rank, room);
  std::vector<RankRun> runs(ranks);
  OnEveryRank(ranks, [&](uint32_t rank) {
    FrontierLimits mine = limits;
    mine.ranks = &group.Rank(rank);
    cFrontierRun run(graph, mine);
    runs[rank].counted = run.Run() == cFrontierRun::Outcome::kCounted;
    runs[rank].count = run.Count();
    runs[rank].memory = run.Memory();
  });
  return runs;
}

// Records of one rank for another, past one round of the exchange: each
// owner receives exactly its records, with their counts, over the rounds.
TEST(FrontierRanks, RecordsReachTheirOwnersAndTalliesAddUp) {
  constexpr uint32_t kRanks = 3, kWorkers = 2, kKeyWords = 2, kCellWords = 1;
  constexpr uint64_t kRecords = 1000000;
  using Entry = std::array<uint64_t, kKeyWords + kCellWords>;
  cLocalRanks group(kRanks);
  std::vector<std::vector<Entry>> received(kRanks);
  std::vector<uint64_t> rounds(kRanks, 0);
  std::vector<frontier::RankTallies> tallies(kRanks);
  std::vector<std::vector<uint64_t>> sums(kRanks);
  OnEveryRank(kRanks, [&](uint32_t rank) {
    frontier::cSpreadRecords spread(&group.Rank(rank), kWorkers, kKeyWords, kCellWords);
    // Rank r stages the records (r, i) with count 7 i + r, on both workers.
    for (uint64_t i = 0; i < kRecords; ++i) {
      const uint64_t key[kKeyWords] = {rank, i}, count[kCellWords] = {7 * i + rank};
      if (!spread.Owns(key)) spread.Stage(static_cast<uint32_t>(i % kWorkers), key, count);
    }
    do {
      EXPECT_TRUE(spread.Exchange());
      ++rounds[rank];
      size_t begin = 0, end = 0;
      while (spread.TakeReceived(&begin, &end)) {
        for (size_t i = begin; i < end; ++i) {
          const uint64_t* entry = spread.ReceivedEntry(i);
          received[rank].push_back({entry[0], entry[1], entry[2]});
        }
      }
    } while (spread.More());
    tallies[rank] = {rank + 1, 10, 2, rank == 1, false};
    EXPECT_TRUE(spread.Agree(&tallies[rank]));
    frontier::cCountSum sum(1);
    const uint64_t all_ones[] = {~uint64_t{0}};
    sum.Add(all_ones, 1);
    EXPECT_TRUE(spread.AddOverRanks(&sum));
    sums[rank] = sum.Words();
  });
  for (uint32_t rank = 0; rank < kRanks; ++rank) {
    SCOPED_TRACE("rank " + std::to_string(rank));
    std::vector<Entry> expected;
    for (uint64_t from = 0; from < kRanks; ++from) {
      for (uint64_t i = 0; i < kRecords; ++i) {
        const uint64_t key[kKeyWords] = {from, i};
        if (from != rank && frontier::OwnerOf(key, kKeyWords, kRanks) == rank) {
          expected.push_back({from, i, 7 * i + from});
        }
      }
    }
    // The hash spreads the records, past what one round takes.
    EXPECT_GT(expected.size() * 3, kRecords);
    EXPECT_GT(rounds[rank], 1u);
    std::sort(received[rank].begin(), received[rank].end());
    EXPECT_TRUE(received[rank] == expected);
    EXPECT_EQ(tallies[rank].states, 6u);
    EXPECT_EQ(tallies[rank].bound, 30u);
    EXPECT_EQ(tallies[rank].between, 6u);
    EXPECT_TRUE(tallies[rank].failed);
    EXPECT_FALSE(tallies[rank].overflowed);
    // Three times 2^64 - 1, carried into the second word.
    EXPECT_EQ(sums[rank], (std::vector<uint64_t>{~uint64_t{0} - 2, 2}));
  }
  EXPECT_EQ(std::count(rounds.begin(), rounds.end(), rounds[0]), kRanks);
}

// A rank with no memory for what it receives: every rank's exchange fails
// in the same round, they take the same rounds, and a count fails on every
// rank; none is left waiting (the test ends).
TEST(FrontierRanks, ARankWithNoMemoryForAnExchangeFailsEveryRankAtOnce) {
  constexpr uint32_t kRanks = 3, kKeyWords = 1, kCellWords = 1;
  for (uint32_t limited = 0; limited < kRanks; ++limited) {
    SCOPED_TRACE("rank " + std::to_string(limited) + " limited");
    cLocalRanks group(kRanks);
    group.LimitRoom(limited, 1000);
    std::vector<std::vector<bool>> exchanged(kRanks);
    OnEveryRank(kRanks, [&](uint32_t rank) {
      frontier::cSpreadRecords spread(&group.Rank(rank), 1, kKeyWords, kCellWords);
      for (uint64_t i = 0; i < 1200000; ++i) {
        const uint64_t key[kKeyWords] = {i * kRanks + rank}, count[kCellWords] = {1};
        if (!spread.Owns(key)) spread.Stage(0, key, count);
      }
      do {
        exchanged[rank].push_back(spread.Exchange());
      } while (spread.More());
    });
    for (uint32_t rank = 0; rank < kRanks; ++rank) {
      EXPECT_EQ(exchanged[rank], exchanged[0]);
    }
    ASSERT_GT(exchanged[0].size(), 1u);
    EXPECT_FALSE(exchanged[0][0]);
  }
  PropertyParameters = {0, 0};
  PairTable plain;
  BuildPairTable(22, 1, PairSumPrime, &plain);
  const PairTable graph = InFrontierOrder(plain);
  FrontierLimits limits;
  limits.workers = 2;
  for (const RankRun& run : CountOnRanks(graph, 3, limits, 1, 1000)) EXPECT_FALSE(run.counted);
  for (const RankRun& run : CountOnRanks(graph, 3, limits)) EXPECT_TRUE(run.counted);
  // A rank with no memory for its first table fails every rank, at the start.
  for (uint32_t limited = 0; limited < 3; ++limited) {
    SCOPED_TRACE("rank " + std::to_string(limited) + " without memory");
    cLocalRanks group(3);
    std::vector<bool> counted(3);
    OnEveryRank(3, [&](uint32_t rank) {
      FrontierLimits mine = limits;
      mine.ranks = &group.Rank(rank);
      if (rank == limited) mine.memory_budget = 1;
      cFrontierRun run(graph, mine);
      counted[rank] = run.Run() == cFrontierRun::Outcome::kCounted;
    });
    EXPECT_EQ(counted, std::vector<bool>(3, false));
  }
}

// The counts of one process on 1 to 4 ranks: prime-sum rings in an order
// of the search and in the plain order, wider than one record word, and a
// band whose counts pass 2^128 (the run restarts with wider cells on every
// rank at once).
TEST(FrontierRanks, EveryRankCountsWhatOneProcessCounts) {
  struct Case {
    const char* name;
    PairTable graph;
    CycleCount expected;
    bool grows = false;  // its lean tables grow on every rank, however many workers
  };
  std::vector<Case> cases;
  PropertyParameters = {0, 0};
  PairTable plain;
  BuildPairTable(22, 1, PairSumPrime, &plain);
  cases.push_back({"prime-sum rings", InFrontierOrder(plain), ExactCount(106906168)});
  // In the plain order the prime-sum table keeps more values open than one
  // record word holds.
  PairTable plain_order;
  BuildPairTable(20, 1, PairSumPrime, &plain_order);
  frontier::FrontierPlan plan;
  ASSERT_TRUE(frontier::MakeFrontierPlan(plain_order, {}, &plan));
  ASSERT_GT(plan.widest, frontier::kSlotsPerWord);
  cases.push_back({"prime-sum rings in the plain order", plain_order, ExactCount(3154650), true});
  PropertyParameters = {4, 0};
  cases.push_back({"differences up to 4", {}, {}});
  BuildPairTable(110, 1, PairDifMax, &cases.back().graph);
  ASSERT_TRUE(CountByFrontier(cases.back().graph, FrontierLimits{}, &cases.back().expected));
  ASSERT_GT(BigCountBits(cases.back().expected.value), 128u);
  for (const Case& c : cases) {
    // One worker on some ranks, several on others (the exchange then runs on
    // whichever worker ends the pass); tables sized as they are, and sized
    // for a twentieth of the records expected, so that those large enough
    // grow on the ranks, in their passes and for the records received, each
    // rank at steps of its own.
    for (const auto& [ranks, workers] :
         {std::pair{1u, 3u}, {2u, 1u}, {3u, 3u}, {4u, 1u}, {4u, 3u}}) {
      for (const bool grow : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ranks) + " ranks, " +
                     std::to_string(workers) + " workers" + (grow ? ", tables grow" : ""));
        FrontierLimits limits;
        limits.workers = workers;
        if (grow) {
          limits.lean_tables_from = 0;
          limits.expected_scale = 0.05;
        }
        size_t growths = 0;
        for (const RankRun& run : CountOnRanks(c.graph, ranks, limits)) {
          ASSERT_TRUE(run.counted);
          EXPECT_TRUE(run.count == c.expected);
          growths += run.memory.growths;
        }
        EXPECT_TRUE(!grow || !c.grows || growths >= ranks) << growths << " growths";
      }
    }
  }
}

// A count that needs more than one budget: refused by one process with two
// fifths of the memory it holds where the budget is ample (its tables then
// take what the budget leaves, and the records of its peak fill them),
// counted on four ranks each with a quarter of that memory, each holding no
// more than its budget (its tables, the records staged for the others and
// those received), and refused by them with an eighth.
TEST(FrontierRanks, TheMemoryOfTheRanksAddsUp) {
  PropertyParameters = {0, 0};
  PairTable plain;
  BuildPairTable(30, 1, PairSumPrime, &plain);
  const PairTable graph = InFrontierOrder(plain);
  FrontierLimits limits;
  limits.workers = 2;
  cFrontierRun whole(graph, limits);
  ASSERT_EQ(whole.Run(), cFrontierRun::Outcome::kCounted);
  const FrontierMemory peak = whole.Memory();
  ASSERT_GT(peak.peak_states, size_t{1} << 16);

  FrontierLimits part = limits;
  part.memory_budget = peak.peak_bytes / 5 * 2;
  cFrontierRun alone(graph, part);
  EXPECT_EQ(alone.Run(), cFrontierRun::Outcome::kFailed);
  part.memory_budget = peak.peak_bytes / 4;
  for (const RankRun& run : CountOnRanks(graph, 4, part)) {
    ASSERT_TRUE(run.counted);
    EXPECT_TRUE(run.count == whole.Count());
    EXPECT_LE(run.memory.peak_bytes, part.memory_budget);
    EXPECT_GT(run.memory.at_peak.staged_bytes, 0u);
  }
  part.memory_budget = peak.peak_bytes / 8;
  for (const RankRun& run : CountOnRanks(graph, 4, part)) EXPECT_FALSE(run.counted);
}

}  // namespace
