// The frontier over the ranks of MPI_COMM_WORLD: the collectives behind
// cFrontierRanks, and the table and limits sent from rank 0.
#include "app/mpi_frontier.h"

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "search/count_method.h"
#include "search/frontier_ranks.h"
#include "support/workers.h"

namespace {

bool possible = false;

class cWorldRanks final : public cFrontierRanks {
 public:
  cWorldRanks() {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    rank_ = static_cast<uint32_t>(rank);
    ranks_ = static_cast<uint32_t>(ranks);
    send_counts_.resize(ranks_);
    send_at_.resize(ranks_);
    receive_counts_.resize(ranks_);
    receive_at_.resize(ranks_);
  }

  uint32_t Rank() const override { return rank_; }
  uint32_t Ranks() const override { return ranks_; }

  bool AllGather(const std::vector<uint64_t>& words, std::vector<uint64_t>* all) override {
    all->resize(words.size() * ranks_);
    return MPI_Allgather(words.data(), static_cast<int>(words.size()), MPI_UINT64_T, all->data(),
                         static_cast<int>(words.size()), MPI_UINT64_T,
                         MPI_COMM_WORLD) == MPI_SUCCESS;
  }

  // The counts first, then the words. A rank with no memory for what it
  // sends says so in its counts, which every rank receives; one with none for
  // what it receives, in a vote after them: every rank then gives way at the
  // same step instead of waiting for it.
  bool Exchange(const std::vector<std::vector<uint64_t>>& outgoing,
                std::vector<uint64_t>* received) override {
    constexpr int kNoMemory = -1;
    std::vector<uint64_t> sending;
    try {
      for (uint32_t r = 0; r < ranks_; ++r) {
        send_at_[r] = static_cast<int>(sending.size());
        send_counts_[r] = static_cast<int>(outgoing[r].size());
        sending.insert(sending.end(), outgoing[r].begin(), outgoing[r].end());
      }
    } catch (const std::bad_alloc&) {
      std::fill(send_counts_.begin(), send_counts_.end(), kNoMemory);
    }
    if (MPI_Alltoall(send_counts_.data(), 1, MPI_INT, receive_counts_.data(), 1, MPI_INT,
                     MPI_COMM_WORLD) != MPI_SUCCESS ||
        std::find(receive_counts_.begin(), receive_counts_.end(), kNoMemory) !=
            receive_counts_.end()) {
      return false;
    }
    const size_t before = received->size();
    size_t words = 0;
    for (uint32_t r = 0; r < ranks_; ++r) {
      receive_at_[r] = static_cast<int>(words);
      words += static_cast<size_t>(receive_counts_[r]);
    }
    int room = 1;
    try {
      received->resize(before + words);
    } catch (const std::bad_alloc&) {
      room = 0;
    }
    int all_have_room = 0;
    if (MPI_Allreduce(&room, &all_have_room, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD) != MPI_SUCCESS ||
        all_have_room == 0) {
      received->resize(before);
      return false;
    }
    return MPI_Alltoallv(sending.data(), send_counts_.data(), send_at_.data(), MPI_UINT64_T,
                         received->data() + before, receive_counts_.data(), receive_at_.data(),
                         MPI_UINT64_T, MPI_COMM_WORLD) == MPI_SUCCESS;
  }

 private:
  uint32_t rank_ = 0;
  uint32_t ranks_ = 1;
  // Of every exchange, made once so that an exchange allocates only its words.
  std::vector<int> send_counts_, send_at_, receive_counts_, receive_at_;
};

template <typename Word>
void BroadcastWords(std::vector<Word>* words, MPI_Datatype type) {
  uint64_t size = words->size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  words->resize(static_cast<size_t>(size));
  MPI_Bcast(words->data(), static_cast<int>(size), type, 0, MPI_COMM_WORLD);
}

// Rank 0's table on every rank.
void BroadcastTable(PairTable* table) {
  uint64_t shape[2] = {table->size, table->words};
  MPI_Bcast(shape, 2, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  table->size = static_cast<uint32_t>(shape[0]);
  table->words = static_cast<size_t>(shape[1]);
  BroadcastWords(&table->bits, MPI_UINT64_T);
  for (std::vector<uint32_t>* row :
       {&table->degree, &table->low_word, &table->high_word, &table->largest}) {
    BroadcastWords(row, MPI_UINT32_T);
  }
}

// Rank 0's limits on every rank, each rank on its own workers.
void BroadcastLimits(FrontierLimits* limits) {
  uint64_t budget = limits->memory_budget;
  double visits = limits->max_visits;
  int plan[2] = {limits->plan.forward ? 1 : 0, limits->plan.check_partners ? 1 : 0};
  MPI_Bcast(&budget, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  MPI_Bcast(&visits, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(plan, 2, MPI_INT, 0, MPI_COMM_WORLD);
  limits->memory_budget = static_cast<size_t>(budget);
  limits->max_visits = visits;
  limits->plan.forward = plan[0] != 0;
  limits->plan.check_partners = plan[1] != 0;
  limits->workers = static_cast<uint32_t>(ThreadsAtOnce(WorkerCount()));
}

}  // namespace

void SetFrontierOverRanksPossible(bool can) {
  possible = can;
}

bool FrontierOverRanksPossible() {
  return possible;
}

bool CountFrontierOverRanks(const PairTable* table, const FrontierLimits* limits,
                            CycleCount* count) {
  PairTable mine;
  FrontierLimits my_limits;
  if (table != nullptr) {
    mine = *table;
    my_limits = *limits;
  }
  BroadcastTable(&mine);
  BroadcastLimits(&my_limits);
  cWorldRanks ranks;
  my_limits.ranks = &ranks;
  cFrontierRun run(std::move(mine), my_limits);
  if (run.Run() != cFrontierRun::Outcome::kCounted) return false;
  *count = run.Count();
  return true;
}
