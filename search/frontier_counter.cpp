// The frontier counter. Each decision reads one table of states and writes
// the next, which is sized beforehand for the states the decision is
// expected to make (or, while small, for every state it can make): the
// workers insert into it at once and meet only between decisions, or where
// it fills, to grow it. States
// with equal records are merged and their counts added; a state is dropped
// as soon as a value can no longer reach two links with the links left
// undecided.
#include "search/frontier_counter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "search/count_progress.h"
#include "search/frontier_barrier.h"
#include "search/frontier_cells.h"
#include "search/frontier_checkpoint.h"
#include "search/frontier_decide.h"
#include "search/frontier_plan.h"
#include "search/frontier_ranks.h"
#include "search/frontier_record.h"
#include "search/frontier_sizing.h"
#include "search/frontier_table.h"
#include "support/workers.h"

namespace frontier {
namespace {

// Below this many states one thread takes the decisions: workers would cost
// more than they save.
constexpr size_t kStatesForWorkers = size_t{1} << 10;
// Entries a worker takes at a time, at the least, and the share of what is
// left that it takes: one in this many per worker.
constexpr size_t kLeastRunEntries = 256;
constexpr size_t kRunsPerWorker = 8;
// Where the next table may fill, the most entries of a run, and the most
// records it may claim: the records the runs under way may claim are held
// in reserve.
constexpr size_t kLeanRunEntries = 4096;
constexpr size_t kLeanRunRecords = 4 * kLeanRunEntries;
// Entries put back at a time into a table that grew.
constexpr size_t kMovedRunEntries = 4096;

// What names the count in a checkpoint beside the job's name: the length and
// the table in its order.
struct CountIdentity {
  uint32_t length;
  uint64_t table_hash;
  std::vector<uint32_t> order;
};

template <uint32_t kKeyWords, typename Cells>
class cFrontierCounter final : public cFrontierRun::Body {
  using Count = typename Cells::Count;
  using Table = StateTable<kKeyWords, Cells::kFixedWords>;

 public:
  // Counts in cells of cell_words. With watch_carries, a count carrying out
  // of its words fails the run (Overflowed); without, the counts are taken
  // modulo 2^(64 cell_words).
  cFrontierCounter(FrontierPlan&& plan, const FrontierLimits& limits, uint32_t workers,
                   uint32_t cell_words, bool watch_carries, const CountIdentity& identity)
      : plan_(std::move(plan)),
        identity_(identity),
        budget_(limits.memory_budget),
        sizing_(limits.memory_budget, limits.lean_tables_from, limits.expected_scale),
        max_visits_(limits.max_visits),
        workers_(workers),
        watch_carries_(watch_carries),
        cells_(cell_words),
        current_(cell_words),
        next_(cell_words),
        tallies_(workers, Tally(cell_words)),
        total_(cell_words) {
    if (limits.ranks != nullptr) {
      spread_ = std::make_unique<cSpreadRecords>(limits.ranks, workers, kKeyWords, cell_words,
                                                 limits.memory_budget);
    }
  }

  cFrontierRun::Outcome Run(double pause_at) override {
    pause_at_ = pause_at;
    if (!started_) {
      started_ = true;
      Start();
    }
    while (!failed_ && !done_) {
      if (checkpoint_due_) {
        checkpoint_due_ = false;
        WriteCheckpoint();
      }
      if (pausing_) {
        if (visits_ >= pause_at_) return cFrontierRun::Outcome::kPaused;
        pausing_ = false;
      }
      stop_ = false;
      if (hand_over_) {
        hand_over_ = false;
        handed_over_ = true;
      }
      if (!handed_over_) {
        barrier_.SetParties(1);
        Drive(0, 1);
        continue;
      }
      // No worker may meet the others while the barrier counts fewer than
      // there are: it counts all asked for until each sets the number that
      // came (fewer when no more threads could be had).
      barrier_.SetParties(workers_);
      RunTogether(workers_, [&](uint32_t worker, uint32_t workers) {
        barrier_.SetParties(workers);
        Drive(worker, workers);
      });
    }
    return failed_ ? cFrontierRun::Outcome::kFailed : cFrontierRun::Outcome::kCounted;
  }

  double ProjectedVisits() const override { return std::max(projected_visits_, visits_); }
  double Visits() const override { return visits_; }

  // The sum of the closed cycles' counts, modulo 2^(64 words) where the
  // cells were taken so (the single words of a watched run carry into the
  // sum's second word).
  CycleCount Result() const override {
    return ExactCount(total_.Value(watch_carries_ ? 2 : cells_.Words()));
  }

  bool Overflowed() const override { return overflowed_.load(std::memory_order_relaxed); }

  FrontierMemory Memory() const override { return memory_; }

 private:
  // What a worker found in one decision, added up between decisions.
  struct alignas(64) Tally {
    explicit Tally(uint32_t cell_words) : closed(cell_words) {}
    size_t claimed = 0;               // new records
    size_t bound = 0;                 // the most records the next decision can make of them
    uint64_t linked[kKeyWords] = {};  // the slots that have a link in some of them
    size_t between = 0;  // records made by the first link of a pair, or met within a group
    size_t passed = 0;   // of those, the records the lookahead passed over links they cannot take
    cCountSum closed;    // cycles closed
  };

  // Children waiting to be put into the next table, their entries fetched
  // ahead so that the waits for memory overlap. Once the batch is full, each
  // child staged puts the oldest, so that as many fetches are under way all
  // the time, not only at the start of a batch.
  struct Staged {
    uint64_t stored[kKeyWords];  // the record, complemented
    size_t slot;
    Count count;
  };
  static constexpr uint32_t kBatch = 16;
  struct Batch {
    Staged staged[kBatch];
    uint32_t size = 0;
    uint32_t oldest = 0;  // of a full batch, the next to be put
  };

  // Makes the table room for `states` records (SizeTable), its new pages
  // zeroed at once on one thread, or left to the workers to touch together.
  // The budget holds the other table and the workers' bytes beside it. It
  // hashes otherwise than the other (see SeedOfNext).
  bool Prepare(Table* table, const Table& other, size_t states, size_t also_held = 0) {
    size_t from = 0, to = 0;
    const size_t beside = also_held + BesideTables();
    if (!SizeTable(table, other, states, budget_, beside, &from, &to)) return false;
    if (from == to) return true;
    // Workers meeting fresh pages at random while they insert wait for the
    // kernel far longer than when they touch them in runs beforehand.
    if (handed_over_) {
      untouched_.Set(table->words.get(), from, to);
    } else {
      std::memset(reinterpret_cast<unsigned char*>(table->words.get()) + from, 0, to - from);
    }
    return true;
  }

  void Put(const uint64_t* key, const Count& count, Batch* batch, Tally* tally) {
    if (spread_ != nullptr && !spread_->Owns(key)) {
      spread_->Stage(static_cast<uint32_t>(tally - tallies_.data()), key, Cells::WordsOf(count));
      return;
    }
    Staged staged;
    for (uint32_t k = 0; k < kKeyWords; ++k) staged.stored[k] = ~key[k];
    staged.slot = next_.Home(key);
    staged.count = count;
    __builtin_prefetch(next_.Entry(staged.slot), 1);
    if (batch->size < kBatch) {
      batch->staged[batch->size++] = staged;
      return;
    }
    Staged& oldest = batch->staged[batch->oldest];
    Insert(oldest, tally);
    oldest = staged;
    batch->oldest = (batch->oldest + 1) % kBatch;
  }

  void Flush(Batch* batch, Tally* tally) {
    for (uint32_t i = 0; i < batch->size; ++i) Insert(batch->staged[i], tally);
    batch->size = 0;
    batch->oldest = 0;
  }

  // Adds the count to the record in the next table; a worker that claims a
  // new entry tallies it and what the decision after the next can make of it.
  // Until the run is handed to the workers, one thread alone writes the
  // tables, without atomics.
  void Insert(const Staged& staged, Tally* tally) {
    bool claimed = false;
    uint64_t* entry = next_.FindOrClaim(staged.stored, staged.slot, &claimed, handed_over_);
    if (AddCount(entry + kKeyWords, Cells::WordsOf(staged.count), cells_.Words(), handed_over_) &&
        watch_carries_) {
      overflowed_.store(true, std::memory_order_relaxed);
      failed_.store(true, std::memory_order_relaxed);
    }
    if (!claimed) return;
    ++tally->claimed;
    uint64_t key[kKeyWords];
    for (uint32_t k = 0; k < kKeyWords; ++k) {
      key[k] = ~staged.stored[k];
      tally->linked[k] |= key[k];
    }
    if (following_ != nullptr) tally->bound += following_bounds_.Of(*following_, key);
  }

  // Decides the link in the states of one run of entries, or both links of
  // a pair.
  void Link(const Decision& decision, size_t begin, size_t end, Batch* batch, Tally* tally) {
    uint64_t record[kKeyWords];
    bool fits = true;  // no record needs more labels than there are
    auto close = [&](const Count& count) {
      tally->closed.Add(Cells::WordsOf(count), cells_.Words());
    };
    auto emit = [&](const uint64_t* made, const Count& count) {
      Emit(decision, made, count, batch, tally);
    };
    auto second = [&](const uint64_t* made, const Count& count) {
      ++tally->between;
      fits = DecideLink<kKeyWords, false>(decision, made, count, emit, close) && fits;
    };
    // The records of a group of links are made at its last, where values
    // leave.
    const Decision& last = (&decision)[decision.links_after];
    auto emit_last = [&](const uint64_t* made, const Count& count) {
      Emit(last, made, count, batch, tally);
    };
    for (size_t i = begin; i < end && fits; ++i) {
      const uint64_t* entry = current_.Entry(i);
      if (entry[0] == 0) continue;
      for (uint32_t k = 0; k < kKeyWords; ++k) record[k] = ~entry[k];
      const Count count = Cells::Load(entry + kKeyWords);
      if (decision.links_after != 0) {
        fits = DecideGroup<kKeyWords>(&decision, record, count, emit_last, close, &tally->between,
                                      &tally->passed);
      } else if (decision.pair) {
        fits = DecideLink<kKeyWords, true>(decision, record, count, second, close) && fits;
      } else {
        fits = DecideLink<kKeyWords, false>(decision, record, count, emit, close);
      }
    }
    if (!fits) failed_.store(true, std::memory_order_relaxed);
  }

  // Puts a record a link made, once the values that leave after it are gone.
  void Emit(const Decision& decision, const uint64_t* key, const Count& count, Batch* batch,
            Tally* tally) {
    if (!decision.leave) {
      Put(key, count, batch, tally);
      return;
    }
    uint64_t made[kKeyWords];
    if (Leave<kKeyWords>(decision, key, made)) Put(made, count, batch, tally);
  }

  // The values leave the states of one run of entries.
  void LeaveIn(const Decision& decision, size_t begin, size_t end, Batch* batch, Tally* tally) {
    uint64_t key[kKeyWords], made[kKeyWords];
    for (size_t i = begin; i < end; ++i) {
      const uint64_t* entry = current_.Entry(i);
      if (entry[0] == 0) continue;
      for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = ~entry[k];
      if (Leave<kKeyWords>(decision, key, made)) {
        Put(made, Cells::Load(entry + kKeyWords), batch, tally);
      }
    }
  }

  // Takes runs of entries of the current table until none is left, each
  // emptied once its states are decided. The runs shrink with what is left,
  // so that the workers come to the end of the pass close together.
  void Pass(uint32_t worker, uint32_t workers) {
    const Decision& decision = plan_.decisions[decision_];
    Tally* tally = &tallies_[worker];
    Batch batch;
    const size_t slots = current_.slots;
    const size_t most = room_ == kNoRoomLimit ? 0 : MostChildren(decision);
    for (size_t begin = next_entry_.load(std::memory_order_relaxed);
         begin < slots && !ExchangeDue();) {
      size_t run = std::max(kLeastRunEntries, (slots - begin) / (kRunsPerWorker * workers));
      if (most != 0) run = std::min(run, LeanRunEntries(decision));
      const size_t end = std::min(slots, begin + run);
      const size_t promise = most * (end - begin);
      if (!Promise(promise)) break;
      if (!next_entry_.compare_exchange_weak(begin, end, std::memory_order_relaxed)) {
        Settle(promise, 0);
        continue;
      }
      const size_t claimed_before = tally->claimed;
      if (decision.link) {
        Link(decision, begin, end, &batch, tally);
      } else {
        LeaveIn(decision, begin, end, &batch, tally);
      }
      // Wide counts are read where they stand: every record made of these
      // entries is put before they are emptied. Where the next table may
      // fill, they are put before the run's reserve is given back.
      if (Cells::kFixedWords == 0 || most != 0) Flush(&batch, tally);
      std::memset(current_.Entry(begin), 0, (end - begin) * current_.EntryBytes());
      Settle(promise, tally->claimed - claimed_before);
      if (spread_ != nullptr && spread_->StagedFull(worker)) {
        exchange_due_.store(true, std::memory_order_relaxed);
      }
      begin = next_entry_.load(std::memory_order_relaxed);
    }
    Flush(&batch, tally);
  }

  // Whether a worker has staged as many records for other ranks as its
  // share of the buffers takes: the pass stops for an exchange, and goes on
  // after it.
  bool ExchangeDue() const { return exchange_due_.load(std::memory_order_relaxed); }

  // The most records the decision makes of one record: a group of k links
  // to one value gives it none, one or two of them.
  static size_t MostChildren(const Decision& decision) {
    if (decision.links_after != 0) {
      const size_t links = size_t{decision.links_after} + 1;
      return 1 + links + links * (links - 1) / 2;
    }
    return !decision.link ? 1 : decision.pair ? 4 : 2;
  }

  // Reserves room in the next table for the records a run may claim; false,
  // asking for the table to grow, where it has not that much left.
  bool Promise(size_t records) {
    if (records == 0) return true;
    if (grow_.load(std::memory_order_relaxed)) return false;
    if (promised_.fetch_add(records, std::memory_order_relaxed) + records <= room_) return true;
    promised_.fetch_sub(records, std::memory_order_relaxed);
    grow_.store(true, std::memory_order_relaxed);
    return false;
  }
  // Gives back what a run reserved and did not claim.
  void Settle(size_t records, size_t claimed) {
    if (records != 0) promised_.fetch_sub(records - claimed, std::memory_order_relaxed);
  }

  void Drive(uint32_t worker, uint32_t workers) {
    for (;;) {
      SettleTable();
      Pass(worker, workers);
      // The records of the other ranks come in rounds; each worker reads
      // whether another follows before any can arrive for it. Where the
      // table is short of room for them it grows on this rank alone, and
      // the workers go on putting them.
      for (bool more = spread_ != nullptr; more; more = spread_->More()) {
        barrier_.Arrive([&] { ExchangeRecords(); });
        for (;;) {
          PutReceived(worker);
          barrier_.Arrive([&] {
            grew_ = grow_.load(std::memory_order_relaxed) && !failed_;
            if (grew_) Grow();
          });
          if (!grew_) break;
          SettleTable();
        }
      }
      barrier_.Arrive([&] {
        Finish();
        following_bounds_.Set(following_);
      });
      if (stop_) return;
      if (worker == 0) ReportProgress();
    }
  }

  // The workers touch the new pages of a table made room for, and put back
  // the records of one that grew.
  void SettleTable() {
    if (untouched_.Pending()) {
      untouched_.Touch();
      barrier_.Arrive([&] { untouched_.Clear(); });
    }
    if (moved_count_ != 0) {
      PutMovedBack();
      barrier_.Arrive([&] {
        moved_ = cPageBlock();
        moved_count_ = 0;
      });
    }
  }

  // The start: one state of no value with count 1, or the states of this
  // count's checkpoint.
  bool Start() {
    CheckpointCountStarts(CheckpointKind::kFrontier, identity_.length);
    CheckpointHeader found;
    if (!plan_.decisions.empty() && Resumable(&found)) return Resume(found);
    if (plan_.decisions.empty()) {
      failed_ = true;
      return false;
    }
    Tally tally(cells_.Words());
    if (Prepare(&current_, next_, 1)) {
      const uint64_t none[kKeyWords] = {};
      std::swap(current_, next_);
      Batch batch;
      following_ = &plan_.decisions[0];
      if (spread_ == nullptr || spread_->Owns(none)) Put(none, cells_.One(), &batch, &tally);
      Flush(&batch, &tally);
      std::swap(current_, next_);
      current_.size = tally.claimed;
      std::copy(tally.linked, tally.linked + kKeyWords, linked_);
    } else {
      // A spread count goes on to the ranks' agreement, which fails them all:
      // the others wait in it.
      failed_ = true;
      if (spread_ == nullptr) return false;
    }
    RankTallies over_ranks{tally.claimed, tally.bound};
    AgreeOverRanks(&over_ranks);
    states_ = over_ranks.states;
    return Begin(tally.bound, over_ranks.bound);
  }

  uint32_t Rank() const { return spread_ != nullptr ? spread_->Rank() : 0; }
  uint32_t Ranks() const { return spread_ != nullptr ? spread_->Ranks() : 1; }

  // The header of a checkpoint taken now, between decisions: of this rank's
  // part, where the count is spread.
  CheckpointHeader HeaderNow() const {
    CheckpointHeader header;
    header.count_name = FrontierCheckpoint().count_name;
    header.length = identity_.length;
    header.table_hash = identity_.table_hash;
    header.order = identity_.order;
    header.key_words = kKeyWords;
    header.cell_words = cells_.Words();
    header.decision = decision_;
    // Begin counted the visits of the decision about to be taken, those of
    // the states of every rank.
    header.visits =
        visits_ - (plan_.decisions[decision_].link ? static_cast<double>(states_) : 0.0);
    header.projected_visits = projected_visits_;
    header.closed = total_.Words();
    header.shares = sizing_.Shares();
    header.states = current_.size;
    header.ranks = Ranks();
    header.generation = part_generation_;
    return header;
  }

  bool Resumes(const CheckpointHeader& header) const {
    return header.count_name == FrontierCheckpoint().count_name &&
           header.length == identity_.length && header.table_hash == identity_.table_hash &&
           header.key_words == kKeyWords && header.cell_words == cells_.Words() &&
           header.decision < plan_.decisions.size() &&
           header.closed.size() == total_.Words().size();
  }

  // Whether the count goes on from the checkpoint of its place, whose file
  // gives the header: spread over ranks, every rank goes on from the one
  // rank 0 found, or none does. The next checkpoint's parts take the
  // generation the file does not name. A run whose visits the checkpoint
  // passed (one that gives way early, as the one tried in one process
  // before the ranks) would give way at once: it neither reads the
  // checkpoint nor writes over it.
  bool Resumable(CheckpointHeader* header) {
    bool found = false;
    if (!FrontierCheckpoint().path.empty()) {
      CheckpointReader reader;
      found = reader.Open(FrontierCheckpoint().path, header) && Resumes(*header);
      if (found) part_generation_ = 1 - header->generation;
      leaves_checkpoint_ = found && header->visits > max_visits_;
      found = found && !leaves_checkpoint_;
    }
    if (spread_ == nullptr) return found;
    std::vector<uint64_t> position = {found, found ? header->decision : 0,
                                      found ? header->ranks : 0, found ? header->generation : 0};
    const std::vector<uint64_t> mine = position;
    RankTallies differs;
    differs.failed = !spread_->FromRankZero(&position) || position != mine || !found;
    return spread_->Agree(&differs) && !differs.failed;
  }

  // Whether to write a checkpoint before the decision just set up. Every
  // rank of a spread count has the same checkpoint, or none; rank 0 decides
  // for every rank and names the generation of the parts.
  bool CheckpointDueOverRanks() {
    if (FrontierCheckpoint().path.empty()) return false;
    const bool due = (spread_ == nullptr || Rank() == 0) && !leaves_checkpoint_ && CheckpointDue();
    if (spread_ == nullptr) return due;
    std::vector<uint64_t> words = {due, part_generation_};
    if (!spread_->FromRankZero(&words)) return false;
    part_generation_ = static_cast<uint32_t>(words[1]);
    return words[0] != 0;
  }

  // The states of the current table, between decisions: a write that fails
  // leaves the last checkpoint as it was, and the count goes on. Spread over
  // ranks, each rank writes its part, and rank 0's, the file itself, goes in
  // place only once every other part is: the file names whole parts at every
  // moment, and the parts it names are not written over until it names the
  // next generation.
  void WriteCheckpoint() {
    const CheckpointHeader header = HeaderNow();
    CheckpointWriter writer;
    bool written = writer.Open(
        CheckpointPartPath(FrontierCheckpoint().path, Rank(), header.ranks, header.generation),
        CheckpointHeaderWords(header));
    for (size_t slot = 0; slot < current_.slots && written; ++slot) {
      const uint64_t* entry = current_.Entry(slot);
      if (entry[0] != 0) written = writer.Write(entry, current_.Stride());
    }
    if (spread_ == nullptr) {
      if (written) writer.Commit();
      return;
    }
    NoteCheckpointParts(header.ranks);
    RankTallies parts;
    parts.failed = !written || (Rank() != 0 && !writer.Commit());
    if (!spread_->Agree(&parts)) parts.failed = true;
    if (Rank() == 0 && !parts.failed && writer.Commit()) part_generation_ = 1 - header.generation;
  }

  // Opens part `part` of the checkpoint that `first` heads.
  bool OpenPart(const CheckpointHeader& first, uint32_t part, CheckpointReader* reader,
                CheckpointHeader* header) const {
    const std::string path =
        CheckpointPartPath(FrontierCheckpoint().path, part, first.ranks, first.generation);
    return reader->Open(path, header) && PartsOfOneCheckpoint(first, *header);
  }

  // Reads the states of a part and counts those this rank holds into
  // *held, putting them with the batch where one is given.
  bool ReadStates(CheckpointReader* reader, uint64_t states, Batch* batch, Tally* tally,
                  size_t* held) {
    constexpr size_t kChunk = 4096;
    const size_t stride = current_.Stride();
    std::vector<uint64_t> words(kChunk * stride);
    for (uint64_t done = 0; done < states;) {
      const auto take = static_cast<size_t>(std::min<uint64_t>(kChunk, states - done));
      if (!reader->Read(words.data(), take * stride)) return false;
      for (size_t i = 0; i < take; ++i) {
        uint64_t key[kKeyWords];
        for (uint32_t k = 0; k < kKeyWords; ++k) key[k] = ~words[i * stride + k];
        if (spread_ != nullptr && !spread_->Owns(key)) continue;
        ++*held;
        if (batch != nullptr) Put(key, Cells::Load(&words[i * stride + kKeyWords]), batch, tally);
      }
      if (batch != nullptr) Flush(batch, tally);  // wide counts are read where they stand
      done += take;
    }
    return true;
  }

  // Puts the checkpoint's states that this rank holds into the table as the
  // decision before its position would have, and sets up the decision at
  // its position. Of as many parts as there are ranks, each rank takes its
  // own part; of another number, each reads every part and keeps the
  // records that hash to it, counted first to size its table. Each part's
  // closed cycles are added on one rank.
  bool Resume(const CheckpointHeader& first) {
    NoteCheckpointParts(first.ranks);
    const bool own_part = first.ranks == Ranks();
    const bool keeps_all = spread_ == nullptr || own_part;
    std::vector<uint32_t> parts;
    for (uint32_t part = 0; part < first.ranks; ++part) {
      if (!own_part || part == Rank()) parts.push_back(part);
    }
    size_t states = 0;
    for (const uint32_t part : parts) {
      CheckpointReader reader;
      CheckpointHeader header;
      if (!OpenPart(first, part, &reader, &header) ||
          (!keeps_all && !ReadStates(&reader, header.states, nullptr, nullptr, &states))) {
        failed_ = true;
      }
      if (keeps_all) states += static_cast<size_t>(header.states);
    }
    if (!failed_ && !Prepare(&next_, current_, std::max<size_t>(states, 1))) failed_ = true;
    decision_ = static_cast<size_t>(first.decision);
    following_ = &plan_.decisions[decision_];
    Tally tally(cells_.Words());
    Batch batch;
    for (const uint32_t part : parts) {
      CheckpointReader reader;
      CheckpointHeader header;
      size_t held = 0;
      if (failed_ || !OpenPart(first, part, &reader, &header) ||
          !ReadStates(&reader, header.states, &batch, &tally, &held)) {
        failed_ = true;
        break;
      }
      if (part % Ranks() == Rank()) {
        total_.Add(header.closed.data(), static_cast<uint32_t>(header.closed.size()));
      }
      if (part == (own_part ? Rank() : 0)) sizing_.SetShares(header.shares);
    }
    std::swap(current_, next_);
    current_.size = tally.claimed;
    visits_ = first.visits;
    projected_visits_ = first.projected_visits;
    std::copy(tally.linked, tally.linked + kKeyWords, linked_);
    RankTallies over_ranks{tally.claimed, tally.bound};
    AgreeOverRanks(&over_ranks);
    states_ = over_ranks.states;
    return Begin(tally.bound, over_ranks.bound);
  }

  // Between decisions, on one worker: adds up the tallies, makes the table
  // written the current one and sets up the next decision.
  void Finish() {
    if (spread_ != nullptr && !PassEndsOnEveryRank()) return;
    if (grow_.load(std::memory_order_relaxed) && !failed_) {
      Grow();
      return;
    }
    size_t claimed = 0, bound = 0;
    const bool merged = !MakesEveryRecordOnce();  // of the current table's links
    std::fill(linked_, linked_ + kKeyWords, 0);
    RankTallies over_ranks;
    for (Tally& tally : tallies_) {
      claimed += tally.claimed;
      bound += tally.bound;
      for (uint32_t k = 0; k < kKeyWords; ++k) linked_[k] |= std::exchange(tally.linked[k], 0);
      over_ranks.between += tally.between;
      memory_.passed_over += static_cast<double>(tally.passed);
      total_.Add(tally.closed);
      tally.claimed = tally.bound = tally.between = tally.passed = 0;
      tally.closed.Clear();
    }
    if (merged) sizing_.NoteMade(SharePlace(plan_, decision_), bound_ / Ranks(), claimed);
    if (claimed >= memory_.at_peak.written_states) {
      memory_.at_peak = {HeldBytes(),   current_.Bytes(), current_.size,
                         next_.Bytes(), claimed,          StagedBytes()};
    }
    std::swap(current_, next_);
    current_.size = claimed;
    memory_.peak_states = std::max(memory_.peak_states, claimed);
    memory_.states_made += static_cast<double>(claimed);
    decision_ += 1 + plan_.decisions[decision_].links_after;
    over_ranks.states = claimed;
    over_ranks.bound = bound;
    AgreeOverRanks(&over_ranks);
    states_ = over_ranks.states;
    visits_ += static_cast<double>(over_ranks.between);
    if (failed_ || decision_ == plan_.decisions.size() || states_ == 0) {
      done_ = !failed_;
      // The closed cycles of every rank, added up with their carries.
      if (done_ && spread_ != nullptr && !spread_->AddOverRanks(&total_)) done_ = false;
      failed_ = !done_;
      stop_ = true;
      return;
    }
    Begin(bound, over_ranks.bound);
  }

  // Whether the pass is over on every rank, after its exchange: a rank
  // whose table grew before the pass was over goes on with it, and every
  // rank takes another exchange with it. A failure of any rank fails all.
  bool PassEndsOnEveryRank() {
    RankTallies unfinished;
    unfinished.states = next_entry_.load(std::memory_order_relaxed) < current_.slots ? 1 : 0;
    AgreeOverRanks(&unfinished);
    if (failed_) stop_ = true;
    return !failed_ && unfinished.states == 0;
  }

  // A round of the records sent to this rank, for its next table.
  void ExchangeRecords() {
    exchange_due_.store(false, std::memory_order_relaxed);
    if (!spread_->Exchange()) failed_ = true;
  }

  // Puts runs of the records received, each reserved in the next table
  // first, until none is left or the table is short of room.
  void PutReceived(uint32_t worker) {
    if (failed_) return;
    Tally* tally = &tallies_[worker];
    Batch batch;
    const size_t run = room_ == kNoRoomLimit ? 0 : cSpreadRecords::kReceivedRun;
    size_t begin = 0, end = 0;
    while (Promise(run)) {
      if (!spread_->TakeReceived(&begin, &end)) {
        Settle(run, 0);
        break;
      }
      const size_t claimed_before = tally->claimed;
      for (size_t i = begin; i < end; ++i) {
        const uint64_t* entry = spread_->ReceivedEntry(i);
        Put(entry, Cells::Load(entry + kKeyWords), &batch, tally);
      }
      Flush(&batch, tally);
      Settle(run, tally->claimed - claimed_before);
    }
  }

  // The tallies added over all ranks (this rank's where it is alone), and
  // a failure of any rank this rank's.
  void AgreeOverRanks(RankTallies* tallies) {
    if (spread_ == nullptr) return;
    tallies->failed = failed_;
    tallies->overflowed = overflowed_;
    if (!spread_->Agree(tallies)) tallies->failed = true;
    if (tallies->overflowed) overflowed_.store(true, std::memory_order_relaxed);
    if (tallies->failed) failed_.store(true, std::memory_order_relaxed);
  }

  // Sets up the decision about to be taken, the next table made room for
  // the `bound` records this rank's states can make, of `bound_all` over
  // the ranks.
  bool Begin(size_t bound, size_t bound_all) {
    const Decision& decision = plan_.decisions[decision_];
    const size_t following = decision_ + 1 + decision.links_after;
    following_ = following < plan_.decisions.size() ? &plan_.decisions[following] : nullptr;
    if (decision.first_of_value && !WithinLimits(decision.value)) failed_ = true;
    if (decision.link) visits_ += static_cast<double>(states_);
    bound_ = spread_ != nullptr ? bound_all : bound;
    promised_.store(0, std::memory_order_relaxed);
    grow_.store(false, std::memory_order_relaxed);
    size_t expected = ExpectedRecords(decision);
    if (visits_ > max_visits_) failed_ = true;
    // Compacting the table read costs a pass on one thread: it is taken
    // where memory is short, where the table as it stands would take the
    // run past the most it held so far and past half the budget.
    const size_t held =
        current_.Bytes() + Table::SlotsFor(expected) * next_.EntryBytes() + BesideTables();
    if (held > memory_.peak_bytes && held > budget_ / 2) current_.Compact();
    if (!failed_ && !Prepare(&next_, current_, expected)) {
      // Expected past the budget, a table that may grow takes what the
      // budget leaves, and fails only once its records fill that.
      expected = RecordsWithin(budget_, current_.Bytes() + BesideTables(), next_.EntryBytes());
      if (expected < LeastRecords(decision) || !Prepare(&next_, current_, expected)) {
        failed_ = true;
      }
    }
    RankTallies failures;  // of the tables' room on any rank
    AgreeOverRanks(&failures);
    if (failed_) {
      stop_ = true;
      return false;
    }
    SetRoom(expected);
    memory_.peak_bytes = std::max(memory_.peak_bytes, HeldBytes());
    memory_.peak_states = std::max(memory_.peak_states, current_.size);
    next_entry_.store(0, std::memory_order_relaxed);
    if (!handed_over_ && !hand_over_ && workers_ > 1 && current_.size >= kStatesForWorkers) {
      hand_over_ = true;  // worth handing to the workers
      stop_ = true;
    }
    if (visits_ >= pause_at_) {
      pausing_ = true;
      stop_ = true;
    }
    if (CheckpointDueOverRanks()) {
      checkpoint_due_ = true;
      stop_ = true;
    }
    return true;
  }

  // The records the next table is sized for (cTableSizing), at the least
  // room for the runs that may be under way.
  size_t ExpectedRecords(const Decision& decision) const {
    return sizing_.ExpectedRecords(bound_, Ranks(), SharePlace(plan_, decision_),
                                   next_.EntryBytes(), MakesEveryRecordOnce(),
                                   LeastRecords(decision));
  }

  bool MakesEveryRecordOnce() const {
    return frontier::MakesEveryRecordOnce(plan_.decisions[decision_], linked_);
  }

  // Room for every worker's run at once, so that a table that grew takes
  // at least one run more of each.
  size_t LeastRecords(const Decision& decision) const {
    return workers_ * MostChildren(decision) * LeanRunEntries(decision);
  }

  // The entries of a run where the next table may fill.
  static size_t LeanRunEntries(const Decision& decision) {
    return std::min(kLeanRunEntries, kLeanRunRecords / MostChildren(decision));
  }

  void SetRoom(size_t expected) { room_ = TableRoom(expected, bound_, next_.slots); }

  // Between passes, where the next table is short of room: its records go
  // out, it is sized anew for the records the decision now projects
  // (cTableSizing::GrownRecords), and the workers put them back before the
  // pass goes on. The entries of the current table already decided are
  // empty and stay so for the rest of the pass: where the records fit there
  // they take no memory of their own, else a block.
  void Grow() {
    grow_.store(false, std::memory_order_relaxed);
    const Decision& decision = plan_.decisions[decision_];
    const size_t held = promised_.load(std::memory_order_relaxed);  // every run settled
    const size_t decided = next_entry_.load(std::memory_order_relaxed);
    moved_in_current_ = std::min(held, decided);
    // The records moved out, the current table and the table sized anew must
    // all fit the budget at once: past it, the table takes what it leaves.
    const size_t moved_bytes = (held - moved_in_current_) * next_.EntryBytes();
    const size_t within =
        RecordsWithin(budget_, current_.Bytes() + BesideTables() + moved_bytes, next_.EntryBytes());
    const size_t least = LeastRecords(decision);
    const size_t to_come = spread_ != nullptr ? spread_->ToCome() : 0;
    const size_t grown =
        cTableSizing::GrownRecords(bound_, held, decided, current_.slots, to_come, least);
    const size_t expected = std::min(within, grown);
    if (expected < std::min(grown, held + least) ||  // no room for a run more of each worker
        cTableSizing::GrowthPassesBudget(bound_, held, decided, current_.slots, to_come, within)) {
      failed_ = true;
      stop_ = true;
      return;
    }
    moved_ = cPageBlock((held - moved_in_current_) * next_.Stride());
    if (held > moved_in_current_ && moved_.Words() == nullptr) {
      failed_ = true;
      stop_ = true;
      return;
    }
    moved_count_ =
        held != 0 ? next_.MoveOut(current_.Entry(0), moved_in_current_, moved_.Words()) : 0;
    next_moved_.store(0, std::memory_order_relaxed);
    if (!Prepare(&next_, current_, expected, moved_.Bytes())) {
      moved_ = cPageBlock();
      moved_count_ = 0;
      failed_ = true;
      stop_ = true;
      return;
    }
    SetRoom(expected);
    memory_.peak_bytes = std::max(memory_.peak_bytes, HeldBytes() + moved_.Bytes());
    ++memory_.growths;
  }

  // Each worker puts back runs of the records moved out until none is left,
  // emptying them again where they were in the current table.
  void PutMovedBack() {
    const size_t stride = next_.Stride();
    for (;;) {
      const size_t begin = next_moved_.fetch_add(kMovedRunEntries, std::memory_order_relaxed);
      if (begin >= moved_count_) return;
      const size_t end = std::min(moved_count_, begin + kMovedRunEntries);
      for (size_t i = begin; i < end; ++i) {
        const uint64_t* entry = i < moved_in_current_
                                    ? current_.Entry(i)
                                    : moved_.Words() + (i - moved_in_current_) * stride;
        next_.PutAbsent(entry, handed_over_);
      }
      if (begin < moved_in_current_) {
        const size_t in_current_end = std::min(end, moved_in_current_);
        std::memset(current_.Entry(begin), 0, (in_current_end - begin) * next_.EntryBytes());
      }
    }
  }

  // Whether the run, seen from the states at v's entry, stays within its
  // limits: the visits (states met at a link decision) so far and ahead, and
  // the memory of the largest set ahead. The visits ahead also tell how far
  // the count has come.
  bool WithinLimits(uint32_t v) {
    const auto states = static_cast<double>(states_);
    projected_visits_ = visits_ + ProjectedVisitsFrom(plan_, v, states);
    if (states_ < kProjectFrom) return visits_ <= max_visits_;
    const double peak = ProjectedPeakFrom(plan_, v, states);
    memory_.projected_peak_states = std::max(memory_.projected_peak_states, peak);
    return projected_visits_ <= max_visits_ &&
           sizing_.PeakFits(peak, current_.EntryBytes(), Ranks());
  }

  // The workers' tallies and staging batches, held beside the tables.
  size_t WorkerBytes() const { return workers_ * (sizeof(Tally) + sizeof(Batch)); }
  // The budget beside the tables: the workers' bytes, and the share the
  // buffers of a spread count take.
  size_t BesideTables() const {
    return WorkerBytes() + (spread_ != nullptr ? spread_->BudgetBytes() : 0);
  }
  // Every worker's children staged for other ranks, and those received.
  size_t StagedBytes() const { return spread_ != nullptr ? spread_->Bytes() : 0; }
  // The tables' committed bytes, the workers' and the staged records.
  size_t HeldBytes() const {
    return current_.Bytes() + next_.Bytes() + WorkerBytes() + StagedBytes();
  }

  void ReportProgress() const {
    // Projections of a hopeless run pass 2^64; the share done is what shows.
    const double total = std::min(std::max(projected_visits_, visits_ + 1.0), 0x1p63);
    ReportCountProgress(static_cast<uint64_t>(std::min(visits_, total)),
                        static_cast<uint64_t>(total));
  }

  const FrontierPlan plan_;
  const CountIdentity identity_;
  const size_t budget_;  // for the two tables and what is held beside them
  cTableSizing sizing_;
  const double max_visits_;
  const uint32_t workers_;
  const bool watch_carries_;
  const Cells cells_;
  double pause_at_ = HUGE_VAL;
  double visits_ = 0.0;
  double projected_visits_ = 0.0;  // all visits, as last projected
  size_t decision_ = 0;
  size_t states_ = 0;                    // of the current tables of all ranks
  const Decision* following_ = nullptr;  // the decision after the current one
  cGroupBounds following_bounds_;        // of the records it can make
  Table current_, next_;
  std::vector<Tally> tallies_;
  cCountSum total_;
  FrontierMemory memory_;
  cDecisionBarrier barrier_;
  std::atomic<size_t> next_entry_{0};  // the first entry no worker has taken
  cNewPages untouched_;                // of a table, for the workers to touch
  size_t bound_ = 0;                   // the most records the decision under way makes
  uint64_t linked_[kKeyWords] = {};    // the slots with a link in some record of the current table
  // The records claimed in the next table and those the runs under way may
  // still claim, and the most it takes before it grows.
  std::atomic<size_t> promised_{0};
  size_t room_ = kNoRoomLimit;
  std::atomic<bool> grow_{false};          // a worker found the next table short of room
  bool grew_ = false;                      // the next table grew for the records received
  std::atomic<bool> exchange_due_{false};  // a worker's staged records fill its share
  // The records of a table that grew, for the workers to put back.
  // The first moved_in_current_ of them go to the decided entries of the
  // current table, the rest to moved_.
  cPageBlock moved_;
  size_t moved_in_current_ = 0;
  size_t moved_count_ = 0;
  std::atomic<size_t> next_moved_{0};
  std::unique_ptr<cSpreadRecords> spread_;  // the other ranks', where the count is spread
  // Written only between decisions; read by every worker after them.
  std::atomic<bool> failed_{false};  // a limit passed, no memory, or too many paths
  std::atomic<bool> overflowed_{false};
  bool stop_ = false;       // the workers return
  bool started_ = false;    // the first state is in
  bool done_ = false;       // counted
  bool pausing_ = false;    // stopped at the visits asked for
  bool hand_over_ = false;  // one thread stopped to hand the run to the workers
  bool handed_over_ = false;
  bool checkpoint_due_ = false;  // stopped to write the checkpoint
  // The generation of the parts of other ranks the next checkpoint writes
  // (rank 0's, told the others).
  uint32_t part_generation_ = 0;
  bool leaves_checkpoint_ = false;  // found one past its visits
};

template <uint32_t kKeyWords>
std::unique_ptr<cFrontierRun::Body> CounterOfWidth(FrontierPlan&& plan,
                                                   const FrontierLimits& limits, uint32_t workers,
                                                   uint32_t cell_words, bool watch_carries,
                                                   const CountIdentity& identity) {
  switch (cell_words) {
    case 1:
      return std::make_unique<cFrontierCounter<kKeyWords, FixedCountCells<1>>>(
          std::move(plan), limits, workers, cell_words, watch_carries, identity);
    case 2:
      return std::make_unique<cFrontierCounter<kKeyWords, FixedCountCells<2>>>(
          std::move(plan), limits, workers, cell_words, watch_carries, identity);
    default:
      return std::make_unique<cFrontierCounter<kKeyWords, cWideCountCells>>(
          std::move(plan), limits, workers, cell_words, watch_carries, identity);
  }
}

}  // namespace

std::unique_ptr<cFrontierRun::Body> MakeCounter(const PairTable& graph,
                                                const FrontierLimits& limits, bool wide_counts) {
  FrontierPlan plan;
  if (!MakeFrontierPlan(graph, limits.plan, &plan)) return nullptr;
  const uint32_t workers = limits.workers != 0 ? limits.workers : WorkerCount();
  // The bound is on the directed cycles, twice the count, which leaves a bit
  // to spare for its rounding.
  const double bound = DirectedCycleBoundLog2(graph);
  const uint32_t words_for_bound = static_cast<uint32_t>(std::floor(bound / 64.0)) + 1;
  const uint32_t cell_words = wide_counts ? words_for_bound : 1;
  const bool watch_carries = words_for_bound > cell_words;
  const CountIdentity identity{graph.size, TableHash(graph), limits.order};
  if (plan.widest <= kSlotsPerWord) {
    return CounterOfWidth<1>(std::move(plan), limits, workers, cell_words, watch_carries, identity);
  }
  return CounterOfWidth<2>(std::move(plan), limits, workers, cell_words, watch_carries, identity);
}

}  // namespace frontier
