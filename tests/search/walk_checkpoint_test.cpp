// The walk sums' checkpoint: a count goes on from the slices another run
// finished, in that run's slicing, to the same count; the sums read are the
// ones counted on; the file keeps the sums in every modulus; a checkpoint of
// another table, count or kind is not taken, and a file cut short or changed
// is not whole; a write that fails is reported once and the count goes on.
#include "search/walk_checkpoint.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "search/frontier_checkpoint.h"
#include "search/pair_table.h"
#include "search/properties.h"
#include "search/walk_sums.h"

namespace {

// Slices of the count that CountByWalks would not choose on any number of
// workers, so that a count going on from them must take the checkpoint's.
constexpr uint64_t kSlices = 37;

class WalkCheckpointTest : public testing::Test {
 protected:
  void SetUp() override {
    // One file per test and process, since the tests may run at once, here
    // and in other builds on the same machine.
    path_ = testing::TempDir() + "krv_walk_checkpoint_" + std::to_string(std::random_device{}()) +
            "_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".ckp";
    RemoveCheckpoint(path_);
    SetFrontierCheckpoint({path_, "test count", 0.0});
    BuildPairTable(20, 1, PairSumPrime, &graph_);
    SetFrontierCheckpoint({});
    whole_ = CountByWalks(graph_, 3);
    SetFrontierCheckpoint({path_, "test count", 0.0});
  }
  void TearDown() override {
    SetFrontierCheckpoint({});
    RemoveCheckpoint(path_);
  }

  // The checkpoint of a run of the table that finished the given slices,
  // each with its sum times `times`.
  void CheckpointOf(const PairTable& graph, const std::vector<uint64_t>& slices,
                    uint32_t times = 1) {
    RemoveCheckpoint(path_);
    cWalkLedger ledger(graph, kSlices, WalkSumResidues(graph));
    for (const uint64_t slice : slices) {
      const ModularSum part = WalkSumSlice(graph, slice, kSlices);
      ModularSum sum = ModularZero(part.residues);
      for (uint32_t i = 0; i < times; ++i) sum = AddModular(sum, part);
      ledger.Add(&slice, 1, sum);
    }
    WalkCheckpoint read;
    ASSERT_EQ(ReadWalkCheckpoint(path_, &read), CheckpointVerdict::kWhole);
    ASSERT_EQ(read.slices, kSlices);
  }

  std::vector<char> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  void Store(const std::vector<char>& bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  }

  std::string path_;
  PairTable graph_;
  CycleCount whole_;
};

TEST_F(WalkCheckpointTest, ACountGoesOnFromTheSlicesDoneInAnother) {
  ASSERT_GT(whole_.value, 0u);
  const std::vector<std::vector<uint64_t>> done = {
      {0}, {3, 4, 5, 30}, {1, 2, 6, 7, 8, 9, 10, 11, 12, 20, 36}};
  for (const std::vector<uint64_t>& slices : done) {
    SCOPED_TRACE(slices.size());
    CheckpointOf(graph_, slices);
    EXPECT_TRUE(CountByWalks(graph_, 3) == whole_);
    WalkCheckpoint last;
    ASSERT_EQ(ReadWalkCheckpoint(path_, &last), CheckpointVerdict::kWhole);
    EXPECT_EQ(last.slices, kSlices);
    EXPECT_EQ(last.done, std::vector<bool>(kSlices, true));
  }
}

// Every slice done with twice its sum: the count taken from them alone is
// twice the count.
TEST_F(WalkCheckpointTest, TheSumsReadAreTheOnesCountedOn) {
  std::vector<uint64_t> all;
  for (uint64_t slice = 0; slice < kSlices; ++slice) all.push_back(slice);
  CheckpointOf(graph_, all, 2);
  EXPECT_EQ(CountByWalks(graph_, 3).value, whole_.value * 2);
}

TEST_F(WalkCheckpointTest, TheFileKeepsTheSumsInEveryModulus) {
  constexpr uint32_t kResidues = 3;
  cWalkLedger ledger(graph_, kSlices, kResidues);
  ModularSum expected = ModularZero(kResidues);
  // Slices 2 and 33 taken together, then 36.
  const std::vector<std::vector<uint64_t>> finished = {{2, 33}, {36}};
  for (const std::vector<uint64_t>& slices : finished) {
    ModularSum sums = ModularZero(kResidues);
    for (const uint64_t slice : slices) {
      const ModularSum part = WalkSumSlice(graph_, slice, kSlices, false, kResidues);
      ASSERT_EQ(part.residues, kResidues);
      sums = AddModular(sums, part);
    }
    expected = AddModular(expected, sums);
    ledger.Add(slices.data(), slices.size(), sums);
  }
  WalkCheckpoint read;
  ASSERT_EQ(ReadWalkCheckpoint(path_, &read), CheckpointVerdict::kWhole);
  EXPECT_EQ(read.count_name, "test count");
  EXPECT_EQ(read.length, 20u);
  EXPECT_EQ(read.table_hash, TableHash(graph_));
  EXPECT_TRUE(read.sum == expected);
  std::vector<bool> done(kSlices, false);
  done[2] = done[33] = done[36] = true;
  EXPECT_EQ(read.done, done);
  // A ledger of the same count goes on from it: the slices left are the others.
  const cWalkLedger again(graph_, 5, kResidues);
  EXPECT_EQ(again.Slices(), kSlices);
  EXPECT_EQ(again.SlicesLeft().size(), kSlices - 3);
  EXPECT_TRUE(again.Total() == expected);
}

TEST_F(WalkCheckpointTest, ACheckpointOfAnotherTableOrCountIsNotTaken) {
  PairTable other;
  BuildPairTable(20, 3, PairSumPrime, &other);
  CheckpointOf(other, {0, 1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(CountByWalks(graph_, 3) == whole_);
  CheckpointOf(graph_, {0, 1, 2, 3, 4, 5, 6}, 2);
  SetFrontierCheckpoint({path_, "another count", 0.0});
  EXPECT_TRUE(CountByWalks(graph_, 3) == whole_);
  // Nor one whose sums carry other residues than the count's.
  SetFrontierCheckpoint({path_, "test count", 0.0});
  CheckpointOf(graph_, {0, 1, 2, 3, 4, 5, 6}, 2);
  const cWalkLedger residues(graph_, 5, 1);
  EXPECT_EQ(residues.Slices(), 5u);
}

TEST_F(WalkCheckpointTest, AFileCutShortChangedOrOfTheFrontierIsNotWhole) {
  WalkCheckpoint read;
  EXPECT_EQ(ReadWalkCheckpoint(path_, &read), CheckpointVerdict::kAbsent);
  CheckpointOf(graph_, {1, 5, 9});
  const std::vector<char> bytes = Bytes();
  CheckpointHeader frontier;
  EXPECT_EQ(CheckCheckpoint(path_, &frontier), CheckpointVerdict::kDamaged);
  for (size_t at = 0; at < bytes.size(); at += 13) {
    SCOPED_TRACE(at);
    std::vector<char> changed = bytes;
    changed[at] ^= 0x04;
    Store(changed);
    EXPECT_EQ(ReadWalkCheckpoint(path_, &read), CheckpointVerdict::kDamaged);
  }
  for (const size_t size : {size_t{0}, size_t{7}, bytes.size() / 2, bytes.size() - 8}) {
    SCOPED_TRACE(size);
    Store(std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(ReadWalkCheckpoint(path_, &read), CheckpointVerdict::kDamaged);
  }
  std::vector<char> longer = bytes;
  longer.push_back(0);
  Store(longer);
  EXPECT_EQ(ReadWalkCheckpoint(path_, &read), CheckpointVerdict::kDamaged);
}

int failures = 0;
std::string failedPath;
void CountFailure(const std::string& path) {
  ++failures;
  failedPath = path;
}

TEST_F(WalkCheckpointTest, AFailedWriteIsReportedOnceAndTheCountGoesOn) {
  const std::string nowhere = testing::TempDir() + "krv_no_such_directory/count.ckp";
  failures = 0;
  SetFrontierCheckpoint({nowhere, "test count", 0.0, CountFailure});
  EXPECT_TRUE(CountByWalks(graph_, 3) == whole_);
  EXPECT_TRUE(CountByWalks(graph_, 1) == whole_);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(failedPath, nowhere);
  // Once again for a place set anew.
  SetFrontierCheckpoint({nowhere, "test count", 0.0, CountFailure});
  EXPECT_TRUE(CountByWalks(graph_, 2) == whole_);
  EXPECT_EQ(failures, 2);
}

}  // namespace
