// The frontier's checkpoint: a run paused part way leaves its states, from
// which another run of the same table goes on to the same count; the states
// read are the ones counted on (doubled in the file, the count doubles); a
// checkpoint of another table is not taken; a file cut short or changed is
// not whole. A count spread over ranks leaves a part per rank, whole only
// together, and goes on under any number of ranks or in one process.
#include "search/frontier_checkpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/big_count.h"
#include "search/frontier_count.h"
#include "search/frontier_ranks.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_checkpoint.h"
#include "tests/search/count_checks.h"

namespace {

class FrontierCheckpointTest : public testing::Test {
 protected:
  void SetUp() override {
    // One file per test and process, since the tests may run at once, here
    // and in other builds on the same machine.
    path_ = testing::TempDir() + "krv_frontier_checkpoint_" +
            std::to_string(std::random_device{}()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".ckp";
    RemoveCheckpoint(path_);
    SetFrontierCheckpoint({path_, "test count", 0.0});
    BuildPairTable(26, 1, PairSumPrime, &graph_);
    uint32_t width = 0;
    ReorderPairTable(graph_, ChooseFrontierOrder(graph_, &width), &ordered_);
  }
  void TearDown() override {
    SetFrontierCheckpoint({});
    RemoveCheckpoint(path_);
  }

  // The checkpoint of a run of the table paused at `visits`, the table put
  // in `order` beforehand where one is given.
  void CheckpointAt(const PairTable& graph, double visits,
                    const std::vector<uint32_t>& order = {}) {
    RemoveCheckpoint(path_);
    FrontierLimits limits;
    limits.order = order;
    PairTable reordered;
    if (!order.empty()) ReorderPairTable(graph, order, &reordered);
    cFrontierRun paused(order.empty() ? graph : reordered, limits);
    ASSERT_EQ(paused.Run(visits), cFrontierRun::Outcome::kPaused);
    CheckpointHeader header;
    ASSERT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
    EXPECT_GT(header.visits, 0.0);
    EXPECT_GT(header.states, 0u);
  }

  std::vector<char> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  void Store(const std::vector<char>& bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  }

  CycleCount WholeCount(const PairTable& graph) {
    const FrontierCheckpointPlace place = FrontierCheckpoint();
    SetFrontierCheckpoint({});
    CycleCount count;
    EXPECT_TRUE(CountByFrontier(graph, FrontierLimits{}, &count));
    SetFrontierCheckpoint(place);
    return count;
  }

  // The table counted on `ranks` ranks of one group (threads of this
  // process), each run until `visits` where that is given; true where every
  // rank's run ended so, with the count of rank 0.
  bool RunOnRanks(uint32_t ranks, double visits, CycleCount* count = nullptr) {
    cLocalRanks group(ranks);
    std::vector<cFrontierRun::Outcome> outcomes(ranks);
    std::vector<CycleCount> counts(ranks);
    std::vector<std::thread> threads;
    for (uint32_t rank = 0; rank < ranks; ++rank) {
      threads.emplace_back([&, rank] {
        FrontierLimits limits;
        limits.workers = 2;
        limits.ranks = &group.Rank(rank);
        cFrontierRun run(ordered_, limits);
        outcomes[rank] = run.Run(visits);
        counts[rank] = run.Count();
      });
    }
    for (std::thread& thread : threads) thread.join();
    const cFrontierRun::Outcome expected =
        count != nullptr ? cFrontierRun::Outcome::kCounted : cFrontierRun::Outcome::kPaused;
    if (count != nullptr) *count = counts[0];
    return std::all_of(outcomes.begin(), outcomes.end(),
                       [&](cFrontierRun::Outcome outcome) { return outcome == expected; });
  }

  std::string PartPath(uint32_t rank, uint32_t ranks, uint32_t generation) const {
    return CheckpointPartPath(path_, rank, ranks, generation);
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }

  std::string path_;
  PairTable graph_, ordered_;
};

TEST_F(FrontierCheckpointTest, ARunGoesOnFromTheStatesOfAnother) {
  const CycleCount whole = WholeCount(ordered_);
  for (const double visits : {2e3, 1e5, 3e5}) {
    SCOPED_TRACE(visits);
    CheckpointAt(ordered_, visits);
    CycleCount resumed;
    ASSERT_TRUE(CountByFrontier(ordered_, FrontierLimits{}, &resumed));
    EXPECT_TRUE(resumed == whole);
  }
}

// Every count word of the states and of the closed sum doubled: the count
// that goes on from them is twice the count.
TEST_F(FrontierCheckpointTest, TheStatesReadAreTheOnesCountedOn) {
  const CycleCount whole = WholeCount(ordered_);
  CheckpointAt(ordered_, 3e5);
  CheckpointHeader header;
  ASSERT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
  ASSERT_EQ(header.key_words, 1u);
  ASSERT_EQ(header.cell_words, 1u);
  std::vector<char> bytes = Bytes();
  std::vector<uint64_t> words(bytes.size() / 8);
  std::memcpy(words.data(), bytes.data(), words.size() * 8);
  const size_t closed_at = 2 + (header.count_name.size() + 7) / 8 + 1 + header.order.size() + 8;
  const size_t states_at = closed_at + header.closed.size() + 1 + header.shares.size() + 3;
  ASSERT_EQ(words.size(), states_at + 2 * header.states + 1);
  ASSERT_LT(header.closed[0], uint64_t{1} << 62);
  ASSERT_EQ(header.closed[1], 0u);
  words[closed_at] *= 2;
  for (size_t i = 0; i < header.states; ++i) words[states_at + 2 * i + 1] *= 2;
  std::memcpy(bytes.data(), words.data(), words.size() * 8);
  Store(bytes);
  CycleCount resumed;
  ASSERT_TRUE(CountByFrontier(ordered_, FrontierLimits{}, &resumed));
  EXPECT_TRUE(resumed.value == whole.value * 2);
}

TEST_F(FrontierCheckpointTest, ACheckpointOfAnotherTableOrCountIsNotTaken) {
  const PairTable reordered = PrimeSumsInFrontierOrder(26, 3);
  CheckpointAt(reordered, 1e5);
  CycleCount count;
  ASSERT_TRUE(CountByFrontier(ordered_, FrontierLimits{}, &count));
  EXPECT_TRUE(count == WholeCount(ordered_));
  CheckpointAt(ordered_, 3e5);
  SetFrontierCheckpoint({path_, "another count", 0.0});
  ASSERT_TRUE(CountByFrontier(ordered_, FrontierLimits{}, &count));
  EXPECT_TRUE(count == WholeCount(ordered_));
}

// The count of a table with a checkpoint of its own takes the checkpoint's
// order and no other, and goes on to the same count; on a table with a value
// added in place of a link (ReduceByOddLink), the order comes without it.
TEST_F(FrontierCheckpointTest, ACountGoesOnInTheOrderOfItsCheckpointAlone) {
  PairTable odd, reduced;
  BuildPairTable(25, 0, PairSumPrime, &odd);
  ASSERT_TRUE(ReduceByOddLink(odd, &reduced));
  ASSERT_EQ(reduced.size, odd.size + 1);
  struct Case {
    const PairTable& graph;
    const PairTable& counted;
  };
  for (const Case& c : {Case{graph_, graph_}, Case{odd, reduced}}) {
    SCOPED_TRACE(c.graph.size);
    SetFrontierCheckpoint({path_, "test count", 0.0});
    RemoveCheckpoint(path_);
    uint32_t width = 0;
    const std::vector<std::vector<uint32_t>> searched = FrontierOrders(c.graph, &width);
    ASSERT_GT(searched.size(), 1u);
    std::vector<uint32_t> order = searched.back();
    if (c.counted.size > c.graph.size) order.insert(order.begin() + 3, c.graph.size);
    CycleCount whole;
    {
      PairTable reordered;
      ReorderPairTable(c.counted, order, &reordered);
      whole = WholeCount(reordered);
    }
    CheckpointAt(c.counted, 2e3, order);
    uint32_t resumed_width = 0;
    const std::vector<std::vector<uint32_t>> resumed = FrontierOrders(c.graph, &resumed_width);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed.front(), searched.back());
    EXPECT_GT(resumed_width, 0u);
    CycleCount count;
    ASSERT_TRUE(CountByFrontierInOrders(c.counted, {order}, FrontierLimits{}, &count));
    EXPECT_TRUE(count == whole);
    // Of another count, or of this count in another table, the orders are
    // searched.
    CheckpointAt(c.counted, 2e3, order);
    SetFrontierCheckpoint({path_, "another count", 0.0});
    EXPECT_EQ(FrontierOrders(c.graph, &width), searched);
    PairTable other;
    BuildPairTable(c.graph.size, 3, PairSumPrime, &other);
    SetFrontierCheckpoint({});
    const std::vector<std::vector<uint32_t>> other_orders = FrontierOrders(other, &width);
    SetFrontierCheckpoint({path_, "test count", 0.0});
    EXPECT_EQ(FrontierOrders(other, &width), other_orders);
  }
}

// While orders take turns none writes the checkpoint (a resumed count goes
// on in its order alone, and the turns may leave that order later); a run
// that goes on alone does.
TEST_F(FrontierCheckpointTest, OnlyARunGoingOnAloneWritesTheCheckpoint) {
  uint32_t width = 0;
  const std::vector<std::vector<uint32_t>> orders = FrontierOrders(graph_, &width);
  ASSERT_GT(orders.size(), 1u);
  FrontierTurns turns;  // the orders take turns to the end, never cut
  turns.first_turn = 1e3;
  turns.alone_within = 0;
  turns.least_for_turns = 0;
  turns.first_cut = HUGE_VAL;
  const CycleCount whole = WholeCount(ordered_);
  for (const size_t given : {orders.size(), size_t{1}}) {
    SCOPED_TRACE(given);
    RemoveCheckpoint(path_);
    const std::vector<std::vector<uint32_t>> taken(orders.begin(), orders.begin() + given);
    CycleCount count;
    ASSERT_TRUE(CountByFrontierInOrders(graph_, taken, FrontierLimits{}, &count, turns));
    EXPECT_TRUE(count == whole);
    CheckpointHeader header;
    EXPECT_EQ(CheckCheckpoint(path_, &header),
              given == 1 ? CheckpointVerdict::kWhole : CheckpointVerdict::kAbsent);
  }
}

// A checkpoint found at the start is kept from the counts of another length
// or kind (a shorter length of a range, the frontier tried before the walk
// sums) until a count of its own starts, which goes on writing.
TEST_F(FrontierCheckpointTest, ACheckpointFoundIsKeptUntilItsOwnCountStarts) {
  struct Case {
    CheckpointKind kind;
    uint32_t length;
    bool walks_start;  // before the frontier runs again
    bool written_over;
  };
  const Case cases[] = {
      {CheckpointKind::kNone, 0, false, true},       {CheckpointKind::kFrontier, 26, false, true},
      {CheckpointKind::kFrontier, 28, false, false}, {CheckpointKind::kWalks, 26, false, false},
      {CheckpointKind::kWalks, 28, true, false},     {CheckpointKind::kWalks, 26, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.length);
    SetFrontierCheckpoint({path_, "test count", 0.0});
    CheckpointAt(ordered_, 1e5);
    const std::vector<char> found = Bytes();
    SetFrontierCheckpoint({path_, "test count", 0.0, nullptr, c.kind, c.length});
    if (c.walks_start) const cWalkLedger ledger(graph_, 4, 3);
    cFrontierRun run(ordered_, FrontierLimits{});
    ASSERT_EQ(run.Run(3e5), cFrontierRun::Outcome::kPaused);
    EXPECT_EQ(Bytes() != found, c.written_over);
  }
}

// A run that gives way at fewer visits than the checkpoint's (as the one
// tried in one process before the ranks take the count) neither goes on
// from it nor writes over it: the run after it does.
TEST_F(FrontierCheckpointTest, ARunThatGivesWayBeforeTheCheckpointLeavesIt) {
  CheckpointAt(ordered_, 3e5);
  const std::vector<char> found = Bytes();
  FrontierLimits limits;
  limits.max_visits = 1e5;
  cFrontierRun short_run(ordered_, limits);
  EXPECT_EQ(short_run.Run(), cFrontierRun::Outcome::kFailed);
  EXPECT_EQ(Bytes(), found);
  CycleCount count;
  ASSERT_TRUE(CountByFrontier(ordered_, FrontierLimits{}, &count));
  EXPECT_TRUE(count == WholeCount(ordered_));
}

// A checkpoint of a spread count, taken on some number of ranks (1: one
// process), goes on to the same count on as many, on another number, and in
// one process; a completed job removes every part.
TEST_F(FrontierCheckpointTest, ASpreadCountGoesOnUnderAnyNumberOfRanks) {
  const CycleCount whole = WholeCount(ordered_);
  struct Case {
    uint32_t written_on, resumed_on;  // ranks
  };
  for (const Case c : {Case{3, 3}, Case{3, 2}, Case{2, 4}, Case{1, 3}, Case{3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.written_on << " ranks, then " << c.resumed_on);
    RemoveCheckpoint(path_);
    if (c.written_on == 1) {
      CheckpointAt(ordered_, 1e5);
    } else {
      ASSERT_TRUE(RunOnRanks(c.written_on, 1e5));
    }
    CheckpointHeader header;
    ASSERT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
    EXPECT_EQ(header.ranks, c.written_on);
    EXPECT_GT(header.visits, 0.0);
    CycleCount count;
    if (c.resumed_on == 1) {
      ASSERT_TRUE(CountByFrontier(ordered_, FrontierLimits{}, &count));
    } else {
      ASSERT_TRUE(RunOnRanks(c.resumed_on, HUGE_VAL, &count));
    }
    EXPECT_TRUE(count == whole);
    RemoveCheckpoint(path_);
    for (uint32_t rank = 0; rank < std::max(c.written_on, c.resumed_on); ++rank) {
      for (const uint32_t ranks : {c.written_on, c.resumed_on}) {
        EXPECT_FALSE(Exists(PartPath(rank, ranks, 0)) || Exists(PartPath(rank, ranks, 1)));
      }
    }
  }
}

// The file names the generation of the other parts: those of the other
// generation (half written when a run ended) do not matter, and a part of
// its own damaged, missing or of another position makes it no whole one.
TEST_F(FrontierCheckpointTest, ASpreadCheckpointIsWholeOnlyWithEveryPartItNames) {
  constexpr uint32_t kRanks = 3;
  ASSERT_TRUE(RunOnRanks(kRanks, 1e5));
  CheckpointHeader header;
  ASSERT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
  const uint32_t named = header.generation;
  const uint32_t other = 1 - named;
  // Every decision wrote a checkpoint, so both generations are there.
  ASSERT_TRUE(Exists(PartPath(2, kRanks, other)));
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const auto store = [](const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  };
  const std::vector<char> part = read(PartPath(2, kRanks, named));
  const std::vector<char> older = read(PartPath(2, kRanks, other));
  store(PartPath(2, kRanks, other), std::vector<char>(older.begin(), older.begin() + 40));
  EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
  store(PartPath(2, kRanks, other), older);
  struct Case {
    const char* what;
    std::vector<char> bytes;  // of the part of rank 2 that the file names
  };
  std::vector<char> changed = part;
  changed[changed.size() / 2] ^= 0x10;
  const Case cases[] = {{"changed", changed},
                        {"cut short", std::vector<char>(part.begin(), part.end() - 8)},
                        {"of the position before", older}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(PartPath(2, kRanks, named), c.bytes);
    EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kDamaged);
  }
  std::remove(PartPath(2, kRanks, named).c_str());
  EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kDamaged);
  store(PartPath(2, kRanks, named), part);
  EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
  // Resumed from it, the count is the whole one.
  CycleCount count;
  ASSERT_TRUE(RunOnRanks(kRanks, HUGE_VAL, &count));
  EXPECT_TRUE(count == WholeCount(ordered_));
}

TEST_F(FrontierCheckpointTest, AFileCutShortOrChangedIsNotWhole) {
  CheckpointHeader header;
  EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kAbsent);
  CheckpointAt(ordered_, 1e5);
  const std::vector<char> bytes = Bytes();
  ASSERT_GT(bytes.size(), 1024u);
  for (const size_t at : {size_t{0}, size_t{20}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(at);
    std::vector<char> changed = bytes;
    changed[at] ^= 0x10;
    Store(changed);
    EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kDamaged);
  }
  for (const size_t size : {size_t{0}, size_t{12}, bytes.size() - 8, bytes.size() - 1}) {
    SCOPED_TRACE(size);
    Store(std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kDamaged);
  }
  std::vector<char> longer = bytes;
  longer.push_back(0);
  Store(longer);
  EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kDamaged);
  Store(bytes);
  EXPECT_EQ(CheckCheckpoint(path_, &header), CheckpointVerdict::kWhole);
}

}  // namespace
