// The ranks of one frontier count spread over several processes: each holds
// the states whose record hashes to it, hands the records it makes for the
// others over at the end of each decision, and adds its tallies to theirs.
// The counter sees only this interface; the MPI program gives the ranks of
// its job, and cLocalRanks gives ranks within one process (for the tests).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// One rank's view of the others. Every rank calls the same steps in the
// same order, on one thread at a time; a step returns false when the ranks
// can no longer agree (the job ends).
class cFrontierRanks {
 public:
  virtual ~cFrontierRanks() = default;
  virtual uint32_t Rank() const = 0;
  virtual uint32_t Ranks() const = 0;
  // Every rank's `words` (as many on each), rank by rank, into *all.
  virtual bool AllGather(const std::vector<uint64_t>& words, std::vector<uint64_t>* all) = 0;
  // Sends buffer r of `outgoing` to rank r and appends the words the ranks
  // sent to this one, rank by rank, to *received. Where a rank has no memory
  // for what it sends or receives, every rank returns false at once, with
  // *received as it was: the ranks agree before and after the allocation, so
  // that none is left waiting for one that gave way.
  virtual bool Exchange(const std::vector<std::vector<uint64_t>>& outgoing,
                        std::vector<uint64_t>* received) = 0;
};

// Ranks within one process, each run on a thread of its own: the steps meet
// as the collectives of an MPI job do.
class cLocalRanks {
 public:
  explicit cLocalRanks(uint32_t ranks);
  ~cLocalRanks();
  cLocalRanks(const cLocalRanks&) = delete;
  cLocalRanks& operator=(const cLocalRanks&) = delete;

  cFrontierRanks& Rank(uint32_t rank);
  // For tests: the words the rank has memory for in one exchange, past
  // which it has none, as where an allocation fails.
  void LimitRoom(uint32_t rank, size_t words);

 private:
  class cMember;
  friend class cMember;

  // Waits until every rank has arrived.
  void Meet();

  const uint32_t ranks_;
  std::mutex mutex_;
  std::condition_variable met_;
  uint32_t arrived_ = 0;
  uint64_t generation_ = 0;
  // What each rank put down for the step under way.
  std::vector<const std::vector<uint64_t>*> gathered_;
  std::vector<const std::vector<std::vector<uint64_t>>*> sent_;
  std::vector<size_t> room_;       // words, per rank
  std::vector<uint8_t> has_room_;  // per rank, in the exchange under way
  std::vector<std::unique_ptr<cMember>> members_;
};

namespace frontier {

class cCountSum;

// The rank among `ranks` that holds a record of `key_words` words. A hash of
// its own, so that the records of one rank still spread over all the slots
// of its table.
inline uint32_t OwnerOf(const uint64_t* key, uint32_t key_words, uint32_t ranks) {
  uint64_t h = 0xD6E8FEB86659FD93u;
  for (uint32_t k = 0; k < key_words; ++k) {
    h = (h ^ key[k]) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
  }
  h *= 0xC4CEB9FE1A85EC53u;
  h ^= h >> 29;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(h) * ranks) >> 64);
}

// What the ranks add up between decisions: the states of the new tables,
// the bound of the decision after, the visits of the first links of pairs;
// and whether any rank failed, or failed for a count too wide.
struct RankTallies {
  uint64_t states = 0;
  uint64_t bound = 0;
  uint64_t between = 0;
  bool failed = false;
  bool overflowed = false;
};

// One rank's side of a spread count: the records its workers make for the
// other ranks, staged per worker and per owner; those the others sent it,
// which its workers take in runs; and its tallies added to the others'.
class cSpreadRecords {
 public:
  // The buffers take a sixteenth of the rank's `budget` (more where that
  // is below a few runs of entries): each worker stages its share of them,
  // then every rank exchanges what it staged.
  cSpreadRecords(cFrontierRanks* ranks, uint32_t workers, uint32_t key_words, uint32_t cell_words,
                 size_t budget = SIZE_MAX);

  uint32_t Rank() const { return ranks_->Rank(); }
  uint32_t Ranks() const { return ranks_->Ranks(); }
  bool Owns(const uint64_t* key) const {
    return OwnerOf(key, key_words_, ranks_->Ranks()) == ranks_->Rank();
  }
  // Whether the worker has staged its share of the records the buffers
  // take: its pass stops for an exchange.
  bool StagedFull(uint32_t worker) const {
    size_t words = 0;
    for (uint32_t r = 0; r < ranks_->Ranks(); ++r) {
      words += outgoing_[size_t{worker} * ranks_->Ranks() + r].size();
    }
    return words >= staged_words_;
  }
  // The bytes of the budget the buffers take, held beside the tables.
  size_t BudgetBytes() const { return budget_bytes_; }

  // Stages a record and its count for its owner, on the worker's buffers.
  // Where there is no memory for it, the exchange fails, once every rank
  // has taken part in it: a rank that left the others would leave them
  // waiting.
  void Stage(uint32_t worker, const uint64_t* key, const uint64_t* count) {
    std::vector<uint64_t>& buffer =
        outgoing_[size_t{worker} * ranks_->Ranks() + OwnerOf(key, key_words_, ranks_->Ranks())];
    const size_t staged = buffer.size();
    try {
      buffer.insert(buffer.end(), key, key + key_words_);
      buffer.insert(buffer.end(), count, count + (stride_ - key_words_));
    } catch (const std::bad_alloc&) {
      buffer.resize(staged);
      lost_.store(true, std::memory_order_relaxed);
    }
  }
  // Hands the staged records to their owners and receives this rank's, in
  // rounds of at most kPieceWords (less where the budget is small) from
  // one rank to another, so that what a
  // rank receives at once stays small: each call is one round, More() while
  // another follows (as many on every rank). Once the last is done the
  // staged buffers are empty. False where a record was lost or the round
  // failed.
  bool Exchange();
  bool More() const { return round_ < rounds_; }
  static constexpr size_t kPieceWords = size_t{1} << 19;
  size_t Received() const { return received_.size() / stride_; }
  // A run of received entries, at most kReceivedRun, for a worker to put;
  // false when none is left.
  static constexpr size_t kReceivedRun = 4096;
  bool TakeReceived(size_t* begin, size_t* end);
  const uint64_t* ReceivedEntry(size_t i) const { return received_.data() + i * stride_; }

  // The tallies over all ranks, the flags any rank's.
  bool Agree(RankTallies* tallies);
  // The sums of every rank, with their carries.
  bool AddOverRanks(cCountSum* sum);
  // Rank 0's words (as many on every rank) in place of each rank's.
  bool FromRankZero(std::vector<uint64_t>* words);
  // The records of this exchange not yet taken by a worker: the rest of
  // this round's and those of the rounds to come.
  size_t ToCome() const;
  // The bytes the buffers hold.
  size_t Bytes() const;

 private:
  cFrontierRanks* ranks_;
  uint32_t key_words_;
  size_t stride_;
  size_t staged_words_;  // the most one worker stages before an exchange
  size_t piece_words_;   // the most one rank sends another in a round, whole entries
  size_t budget_bytes_;
  std::vector<std::vector<uint64_t>> outgoing_;  // worker * ranks + owner
  // The round under way and the rounds of this exchange, and for each owner
  // the staged buffer and word its next piece starts at.
  uint64_t round_ = 0, rounds_ = 0;
  std::vector<size_t> from_buffer_, from_word_;
  std::vector<std::vector<uint64_t>> pieces_;  // one per owner
  std::vector<uint64_t> received_;
  size_t words_to_come_ = 0;  // sent to this rank in the rounds after this one
  std::atomic<size_t> next_received_{0};
  std::atomic<bool> lost_{false};  // a record had no room to be staged or sent
};

}  // namespace frontier
