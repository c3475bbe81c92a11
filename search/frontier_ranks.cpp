// Ranks within one process: each step puts the rank's words down, waits for
// every rank, reads the others', and waits again before the words can change.
#include "search/frontier_ranks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "search/frontier_cells.h"

class cLocalRanks::cMember final : public cFrontierRanks {
 public:
  cMember(cLocalRanks* group, uint32_t rank) : group_(group), rank_(rank) {}

  uint32_t Rank() const override { return rank_; }
  uint32_t Ranks() const override { return group_->ranks_; }

  bool AllGather(const std::vector<uint64_t>& words, std::vector<uint64_t>* all) override {
    group_->gathered_[rank_] = &words;
    group_->Meet();
    all->clear();
    bool same_size = true;
    for (const std::vector<uint64_t>* theirs : group_->gathered_) {
      same_size = same_size && theirs->size() == words.size();
      all->insert(all->end(), theirs->begin(), theirs->end());
    }
    group_->Meet();
    return same_size;
  }

  bool Exchange(const std::vector<std::vector<uint64_t>>& outgoing,
                std::vector<uint64_t>* received) override {
    group_->sent_[rank_] = &outgoing;
    group_->Meet();
    size_t words = 0;
    for (const std::vector<std::vector<uint64_t>>* theirs : group_->sent_) {
      words += (*theirs)[rank_].size();
    }
    bool room = words <= group_->room_[rank_];
    try {
      if (room) received->reserve(received->size() + words);
    } catch (const std::bad_alloc&) {
      room = false;
    }
    group_->has_room_[rank_] = room;
    group_->Meet();
    const bool all_have_room =
        std::find(group_->has_room_.begin(), group_->has_room_.end(), 0) == group_->has_room_.end();
    if (all_have_room) {
      for (const std::vector<std::vector<uint64_t>>* theirs : group_->sent_) {
        received->insert(received->end(), (*theirs)[rank_].begin(), (*theirs)[rank_].end());
      }
    }
    group_->Meet();
    return all_have_room;
  }

 private:
  cLocalRanks* group_;
  uint32_t rank_;
};

cLocalRanks::cLocalRanks(uint32_t ranks)
    : ranks_(ranks),
      gathered_(ranks, nullptr),
      sent_(ranks, nullptr),
      room_(ranks, SIZE_MAX),
      has_room_(ranks, 1) {
  for (uint32_t rank = 0; rank < ranks; ++rank) {
    members_.push_back(std::make_unique<cMember>(this, rank));
  }
}

cLocalRanks::~cLocalRanks() = default;

cFrontierRanks& cLocalRanks::Rank(uint32_t rank) {
  return *members_[rank];
}

void cLocalRanks::LimitRoom(uint32_t rank, size_t words) {
  room_[rank] = words;
}

void cLocalRanks::Meet() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t generation = generation_;
  if (++arrived_ == ranks_) {
    arrived_ = 0;
    ++generation_;
    met_.notify_all();
    return;
  }
  met_.wait(lock, [&] { return generation_ != generation; });
}

namespace frontier {
namespace {

// The fewest entries a worker stages before an exchange, or a rank sends
// another in a round.
constexpr size_t kLeastEntries = 4096;
// The buffers take one in this many bytes of the budget.
constexpr size_t kBudgetShare = 16;

}  // namespace

cSpreadRecords::cSpreadRecords(cFrontierRanks* ranks, uint32_t workers, uint32_t key_words,
                               uint32_t cell_words, size_t budget)
    : ranks_(ranks),
      key_words_(key_words),
      stride_(size_t{key_words} + cell_words),
      outgoing_(size_t{workers} * ranks->Ranks()),
      from_buffer_(ranks->Ranks()),
      from_word_(ranks->Ranks()),
      pieces_(ranks->Ranks()) {
  // The staged records a quarter of the buffers' share over the workers,
  // the pieces an eighth over the ranks (and what a round brings as much),
  // at least a run of entries each; as much again for the vectors' slack
  // and the records of the runs under way past a full share.
  const size_t words = budget / kBudgetShare / sizeof(uint64_t), least = kLeastEntries * stride_;
  const uint32_t staging = std::max(workers, 1u);
  staged_words_ = std::max(words / 4 / staging, least);
  piece_words_ = std::max(std::min(kPieceWords, words / 8 / ranks->Ranks()), least);
  piece_words_ -= piece_words_ % stride_;
  const size_t held_words = staged_words_ * staging + 2 * piece_words_ * ranks->Ranks();
  budget_bytes_ = ranks->Ranks() > 1 ? 2 * held_words * sizeof(uint64_t) : 0;
}

bool cSpreadRecords::Exchange() {
  const uint32_t ranks = ranks_->Ranks();
  const size_t piece = std::max(piece_words_, stride_);
  bool exchanged = true;
  if (!More()) {
    // The first round: every rank learns the words each sends each other,
    // and takes as many rounds as the most of them needs.
    std::vector<uint64_t> words(ranks, 0);
    for (uint32_t r = 0; r < ranks; ++r) {
      for (size_t k = r; k < outgoing_.size(); k += ranks) words[r] += outgoing_[k].size();
      from_buffer_[r] = r;
      from_word_[r] = 0;
    }
    std::vector<uint64_t> all;
    exchanged = ranks_->AllGather(words, &all);
    round_ = 0;
    rounds_ = 1;
    words_to_come_ = 0;
    for (size_t at = 0; at < all.size(); ++at) {
      rounds_ = std::max<uint64_t>(rounds_, (all[at] + piece - 1) / piece);
      if (at % ranks == ranks_->Rank()) words_to_come_ += all[at];
    }
  }
  // A rank with no memory for its pieces still takes its part in the round,
  // sending nothing: the tallies after the decision fail the run on every
  // rank at once.
  try {
    for (uint32_t r = 0; r < ranks; ++r) {
      std::vector<uint64_t>& to = pieces_[r];
      to.clear();
      while (to.size() < piece && from_buffer_[r] < outgoing_.size()) {
        const std::vector<uint64_t>& from = outgoing_[from_buffer_[r]];
        const size_t take = std::min(piece - to.size(), from.size() - from_word_[r]);
        const auto begin = from.begin() + static_cast<std::ptrdiff_t>(from_word_[r]);
        to.insert(to.end(), begin, begin + static_cast<std::ptrdiff_t>(take));
        from_word_[r] += take;
        if (from_word_[r] == from.size()) {
          from_buffer_[r] += ranks;
          from_word_[r] = 0;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    for (std::vector<uint64_t>& to : pieces_) to.clear();
    lost_.store(true, std::memory_order_relaxed);
  }
  received_.clear();
  next_received_.store(0, std::memory_order_relaxed);
  exchanged = ranks_->Exchange(pieces_, &received_) && exchanged;
  words_to_come_ -= std::min(words_to_come_, received_.size());
  if (++round_ == rounds_) {
    for (std::vector<uint64_t>& buffer : outgoing_) buffer.clear();
  }
  return exchanged && received_.size() % stride_ == 0 && !lost_.load(std::memory_order_relaxed);
}

bool cSpreadRecords::TakeReceived(size_t* begin, size_t* end) {
  const size_t entries = Received();
  *begin = next_received_.fetch_add(kReceivedRun, std::memory_order_relaxed);
  if (*begin >= entries) return false;
  *end = std::min(entries, *begin + kReceivedRun);
  return true;
}

bool cSpreadRecords::Agree(RankTallies* tallies) {
  const std::vector<uint64_t> mine = {tallies->states, tallies->bound, tallies->between,
                                      tallies->failed ? 1u : 0u, tallies->overflowed ? 1u : 0u};
  std::vector<uint64_t> all;
  if (!ranks_->AllGather(mine, &all)) return false;
  *tallies = RankTallies{};
  for (size_t at = 0; at + mine.size() <= all.size(); at += mine.size()) {
    tallies->states += all[at];
    tallies->bound += all[at + 1];
    tallies->between += all[at + 2];
    tallies->failed = tallies->failed || all[at + 3] != 0;
    tallies->overflowed = tallies->overflowed || all[at + 4] != 0;
  }
  return true;
}

bool cSpreadRecords::AddOverRanks(cCountSum* sum) {
  const std::vector<uint64_t> mine = sum->Words();
  std::vector<uint64_t> all;
  if (!ranks_->AllGather(mine, &all)) return false;
  sum->Clear();
  for (size_t at = 0; at + mine.size() <= all.size(); at += mine.size()) {
    sum->Add(&all[at], static_cast<uint32_t>(mine.size()));
  }
  return true;
}

bool cSpreadRecords::FromRankZero(std::vector<uint64_t>* words) {
  std::vector<uint64_t> all;
  if (!ranks_->AllGather(*words, &all) || all.size() < words->size()) return false;
  words->assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(words->size()));
  return true;
}

size_t cSpreadRecords::ToCome() const {
  const size_t taken = std::min(Received(), next_received_.load(std::memory_order_relaxed));
  return Received() - taken + words_to_come_ / stride_;
}

size_t cSpreadRecords::Bytes() const {
  size_t words = received_.capacity();
  for (const std::vector<uint64_t>& buffer : outgoing_) words += buffer.capacity();
  for (const std::vector<uint64_t>& buffer : pieces_) words += buffer.capacity();
  return words * sizeof(uint64_t);
}

}  // namespace frontier
