// The checkpoint file: words in the machine's order (a checkpoint goes on
// only in the build that wrote it), a header, the states, and the sum.
#include "search/frontier_checkpoint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "support/platform.h"

namespace {

// Saves the position of a long count to a file and reads it back, every word of both ways passing
// through one running sum. A writer goes through Open, Write and Commit, and only Commit puts the
// new file under the real name. A reader's Open takes the header and stops at the first state
// without proving the sum, so CheckCheckpoint has to come first. The place, the clock, the hold
// flags and the noted part numbers are shared by the whole process; CheckpointDue reads the first
// three to decide when a count may write.
constexpr uint64_t kMagic = 0x31544E5246564B52u;  // "RKVFRNT1"
// Words a file is read and written in at a time.
constexpr size_t kBufferWords = size_t{1} << 17;
// The most words of a count name or a closed sum, and the most values of an
// order: far more than any has.
constexpr uint64_t kMostHeaderWords = 1024;
constexpr uint64_t kMostOrderValues = uint64_t{1} << 20;
// The most parts of a checkpoint, one per rank.
constexpr uint64_t kMostRanks = uint64_t{1} << 24;

// Has no lock of its own, so it must be set while no other thread reads it.
FrontierCheckpointPlace place;
// Guards lastWritten and timing.
std::mutex dueLock;
std::chrono::steady_clock::time_point lastWritten;
bool timing = false;
// Whether a failed write was reported since the place was set.
std::atomic<bool> failureReported{false};
// Whether the checkpoint found at the start still waits for its count, and
// whether the checkpoints are held back.
std::atomic<bool> foundWaits{false};
std::atomic<bool> held{false};
// The numbers of parts of the checkpoints written or found, whose parts a
// completed count removes.
std::mutex partsLock;
std::vector<uint32_t> partRanks;

// The sum depends on the order of the words. For a fixed word each step can be undone (the
// multiplier is odd), so two sums that differ stay different through equal words, and a single
// changed word always shows at the end.
uint64_t AddToSum(uint64_t sum, uint64_t word) {
  sum = (sum ^ word) * 0x9E3779B97F4A7C15u;
  return sum ^ (sum >> 29);
}

// The program's paths as 16-bit text: each byte widened as the platform
// layer narrows it back.
std::u16string WidePath(const std::string& path) {
  std::u16string wide;
  // Going through signed char gives the same result whether plain char is signed or not: the byte
  // 0xC3 becomes 0xFFC3.
  for (const char byte : path) wide += static_cast<char16_t>(static_cast<signed char>(byte));
  return wide;
}

// The bits are copied, not converted, so a double comes back from the file exactly as it was.
uint64_t BitsOf(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double DoubleOf(uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Reads count whole words; false at the end of the file or a failure.
bool ReadWords(void* file, uint64_t* words, size_t count, uint64_t* sum) {
  for (size_t done = 0; done < count;) {
    // At most 2^17 words, or 1 MiB, go into one call, so the byte count fits its 32 bits.
    const size_t take = std::min(count - done, kBufferWords);
    uint32_t read = 0;
    const auto bytes = static_cast<uint32_t>(take * sizeof(uint64_t));
    if (!Platform.readFile(file, words + done, bytes, &read) || read != bytes) return false;
    for (size_t i = done; i < done + take; ++i) *sum = AddToSum(*sum, words[i]);
    done += take;
  }
  return true;
}

// Takes the words in the order CheckpointHeaderWords puts them, so the two must change together.
// Each size is held to its limit before memory is taken for it, since the sum that would show a
// damaged size comes only at the end of the file. On false the header may be partly filled.
bool ReadHeader(CheckpointReader* reader, CheckpointHeader* header) {
  uint64_t magic = 0;
  uint64_t fields[8] = {};
  uint64_t order_size = 0;
  if (!reader->Read(&magic, 1) || magic != kMagic ||
      !reader->ReadText(&header->count_name, 8 * kMostHeaderWords) ||
      !reader->Read(&order_size, 1) || order_size > kMostOrderValues) {
    return false;
  }
  std::vector<uint64_t> order(order_size);
  if (!reader->Read(order.data(), order.size()) || !reader->Read(fields, 8) ||
      fields[7] > kMostHeaderWords) {
    return false;
  }
  header->order.clear();
  for (const uint64_t value : order) {
    // The values index a table of order_size values, so each must lie below it.
    if (value >= order_size) return false;
    header->order.push_back(static_cast<uint32_t>(value));
  }
  header->length = static_cast<uint32_t>(fields[0]);
  header->table_hash = fields[1];
  header->key_words = static_cast<uint32_t>(fields[2]);
  header->cell_words = static_cast<uint32_t>(fields[3]);
  header->decision = fields[4];
  header->visits = DoubleOf(fields[5]);
  header->projected_visits = DoubleOf(fields[6]);
  header->closed.assign(fields[7], 0);
  uint64_t shares = 0;
  if (!reader->Read(header->closed.data(), header->closed.size()) || !reader->Read(&shares, 1) ||
      shares > kMostHeaderWords) {
    return false;
  }
  std::vector<uint64_t> share_bits(shares);
  if (!reader->Read(share_bits.data(), share_bits.size())) return false;
  header->shares.clear();
  for (const uint64_t bits : share_bits) header->shares.push_back(DoubleOf(bits));
  // The number of ranks, at least 1, then the generation, 0 or 1.
  uint64_t parts[2] = {};
  if (!reader->Read(&header->states, 1) || !reader->Read(parts, 2) || parts[0] == 0 ||
      parts[0] > kMostRanks || parts[1] > 1) {
    return false;
  }
  header->ranks = static_cast<uint32_t>(parts[0]);
  header->generation = static_cast<uint32_t>(parts[1]);
  return header->key_words >= 1 && header->key_words <= 2 && header->cell_words >= 1 &&
         header->cell_words <= 64;
}

// One file: its header, and the sum over the whole of it.
CheckpointVerdict CheckFile(const std::string& path, CheckpointHeader* header) {
  CheckpointReader reader;
  const CheckpointVerdict opened = reader.OpenFile(path);
  if (opened != CheckpointVerdict::kWhole) return opened;
  if (!ReadHeader(&reader, header)) return CheckpointVerdict::kDamaged;
  std::vector<uint64_t> words(kBufferWords);
  const uint64_t stride = header->key_words + header->cell_words;
  // The states are read only to bring them into the sum. With 100000 states of 3 words, the 300000
  // words are taken as 131072, 131072 and 37856.
  for (uint64_t left = header->states * stride; left != 0;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, kBufferWords));
    if (!reader.Read(words.data(), take)) return CheckpointVerdict::kDamaged;
    left -= take;
  }
  return reader.ReadEnd() ? CheckpointVerdict::kWhole : CheckpointVerdict::kDamaged;
}

}  // namespace

// A new place may report a failure of its own again. The clock and the noted part numbers carry on
// from the old one.
void SetFrontierCheckpoint(const FrontierCheckpointPlace& given) {
  place = given;
  failureReported = false;
  foundWaits = !place.path.empty() && place.found_kind != CheckpointKind::kNone;
}

void CheckpointCountStarts(CheckpointKind kind, uint32_t length) {
  // With a frontier checkpoint of length 40 found, a start at length 38 changes nothing and
  // CheckpointDue stays false; the start at 40 ends the wait until a place is set again.
  if (kind == place.found_kind && length == place.found_length) foundWaits = false;
}

const FrontierCheckpointPlace& FrontierCheckpoint() {
  return place;
}

CheckpointVerdict CheckCheckpoint(const std::string& path, CheckpointHeader* header) {
  const CheckpointVerdict verdict = CheckFile(path, header);
  // Rank 0's file is checked first because it alone tells how many parts there are and of which
  // generation. Its own verdict is passed on, while a part that is absent or unreadable makes the
  // whole kDamaged.
  if (verdict != CheckpointVerdict::kWhole || header->ranks == 1) return verdict;
  // Noted before the parts are checked, so that RemoveCheckpoint finds them even when one is
  // damaged.
  NoteCheckpointParts(header->ranks);
  for (uint32_t rank = 1; rank < header->ranks; ++rank) {
    CheckpointHeader part;
    if (CheckFile(CheckpointPartPath(path, rank, header->ranks, header->generation), &part) !=
            CheckpointVerdict::kWhole ||
        !PartsOfOneCheckpoint(*header, part)) {
      return CheckpointVerdict::kDamaged;
    }
  }
  return CheckpointVerdict::kWhole;
}

// Rank 2 of 4 in generation 1 of "c" is "c.rank-2-of-4-b". With the number of ranks in the name,
// parts of differently spread counts never overwrite each other.
std::string CheckpointPartPath(const std::string& path, uint32_t rank, uint32_t ranks,
                               uint32_t generation) {
  if (rank == 0) return path;
  return path + ".rank-" + std::to_string(rank) + "-of-" + std::to_string(ranks) +
         (generation == 0 ? "-a" : "-b");
}

// Of the closed sums only the lengths must agree, since each rank has a sum of its own; the states
// and shares differ between parts too and are left out.
bool PartsOfOneCheckpoint(const CheckpointHeader& first, const CheckpointHeader& part) {
  return part.count_name == first.count_name && part.length == first.length &&
         part.table_hash == first.table_hash && part.key_words == first.key_words &&
         part.cell_words == first.cell_words && part.decision == first.decision &&
         part.closed.size() == first.closed.size() && part.ranks == first.ranks &&
         part.generation == first.generation;
}

uint64_t TableHash(const PairTable& graph) {
  uint64_t sum = AddToSum(0, graph.size);
  for (const uint64_t word : graph.bits) sum = AddToSum(sum, word);
  return sum;
}

bool ResumedFrontierOrder(const PairTable& graph, std::vector<uint32_t>* order) {
  if (place.path.empty()) return false;
  CheckpointReader reader;
  CheckpointHeader header;
  if (!reader.Open(place.path, &header) || header.count_name != place.count_name) return false;
  PairTable reduced;
  // The count may have run on the reduced table, so the stored order is compared with that one's
  // size and not with the size of graph.
  const PairTable& counted = ReduceByOddLink(graph, &reduced) ? reduced : graph;
  if (header.order.size() != counted.size) return false;
  PairTable reordered;
  ReorderPairTable(counted, header.order, &reordered);
  // The hash depends on the order, so it checks the pairs and the stored order together. Until it
  // agrees, *order is left alone.
  if (TableHash(reordered) != header.table_hash) return false;
  order->clear();
  for (const uint32_t value : header.order) {
    // Values from graph.size up were added by the reduction: with 9 values, a stored order of 3,
    // 9, 0 gives 3, 0.
    if (value < graph.size) order->push_back(value);
  }
  return true;
}

bool CheckpointDue() {
  // Tested before the clock is touched, so a first call made while waiting or held does not start
  // the period.
  if (foundWaits || held) return false;
  std::lock_guard<std::mutex> hold(dueLock);
  const auto now = std::chrono::steady_clock::now();
  if (!timing) {
    timing = true;
    lastWritten = now;
  }
  if (std::chrono::duration<double>(now - lastWritten).count() < place.period_seconds) return false;
  // Moved on at once, so that only one caller per period is told to write, and a write that fails
  // is tried again only a period later.
  lastWritten = now;
  return true;
}

std::vector<uint64_t> CheckpointHeaderWords(const CheckpointHeader& header) {
  std::vector<uint64_t> words = {kMagic};
  AppendCheckpointText(header.count_name, &words);
  words.push_back(header.order.size());
  words.insert(words.end(), header.order.begin(), header.order.end());
  // ReadHeader reads these eight as one block; the size of closed is the last, just ahead of its
  // words.
  words.insert(words.end(), {header.length, header.table_hash, header.key_words, header.cell_words,
                             header.decision, BitsOf(header.visits),
                             BitsOf(header.projected_visits), header.closed.size()});
  words.insert(words.end(), header.closed.begin(), header.closed.end());
  words.push_back(header.shares.size());
  for (const double share : header.shares) words.push_back(BitsOf(share));
  words.insert(words.end(), {header.states, header.ranks, header.generation});
  return words;
}

cCheckpointsHeld::cCheckpointsHeld(bool hold) : held_(hold) {
  if (held_) held = true;
}

void cCheckpointsHeld::Release() {
  // Only a holder that still holds clears the flag, so the destructor after an early Release
  // cannot end a hold taken since by another. The flag is no counter: the first release ends it
  // for all.
  if (held_) held = false;
  held_ = false;
}

void AppendCheckpointText(const std::string& text, std::vector<uint64_t>* words) {
  words->push_back(text.size());
  for (size_t at = 0; at < text.size(); at += 8) {
    // Zeroed first, so that the last word is padded with zeros: a text of 10 bytes gives the word
    // 10, a full word, and one with 2 bytes and 6 zeros.
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, std::min<size_t>(8, text.size() - at));
    words->push_back(word);
  }
}

CheckpointWriter::~CheckpointWriter() {
  if (file_ != nullptr) Platform.closeHandle(file_);
  // Empty after a Commit or a failed creation, when there is nothing of this writer's to delete.
  if (!temporary_.empty()) Platform.deleteFile(temporary_.c_str());
  // The exchange comes last, so the one report is used up only where somebody hears it, and of
  // several failing writers just one makes it.
  if (!committed_ && place.report_failure != nullptr && !failureReported.exchange(true)) {
    place.report_failure(path_);
  }
}

bool CheckpointWriter::Open(const std::string& path, const std::vector<uint64_t>& header) {
  path_ = path;
  target_ = WidePath(path);
  temporary_ = WidePath(path + ".part");
  void* file = Platform.createFile(temporary_.c_str());
  if (file == InvalidPlatformHandle()) {
    temporary_.clear();
    return false;
  }
  file_ = file;
  buffer_.reserve(kBufferWords);
  // Cuts the file at its start, so that a longer one left under this name cannot leave words
  // behind the new sum, which ReadEnd would refuse.
  ok_ = Platform.setEndOfFile(file_) != 0;
  return Write(header.data(), header.size());
}

bool CheckpointWriter::Write(const uint64_t* words, size_t count) {
  // Once ok_ is false nothing more is taken, so a caller may write on and look at the result at
  // the end.
  for (size_t i = 0; i < count && ok_; ++i) {
    sum_ = AddToSum(sum_, words[i]);
    buffer_.push_back(words[i]);
    if (buffer_.size() == kBufferWords) ok_ = Flush();
  }
  return ok_;
}

bool CheckpointWriter::Flush() {
  uint32_t written = 0;
  const auto bytes = static_cast<uint32_t>(buffer_.size() * sizeof(uint64_t));
  const bool done = Platform.writeFile(file_, buffer_.data(), bytes, &written) && written == bytes;
  buffer_.clear();
  return done;
}

bool CheckpointWriter::Commit() {
  // Put in directly, since Write would add the sum to itself. A full buffer was flushed already,
  // so there is room for one more word.
  buffer_.push_back(sum_);
  // The words must be on the disk before the rename, or the real name could stand for a file whose
  // contents were lost.
  ok_ = ok_ && Flush() && Platform.flushFileBuffers(file_);
  const bool closed = Platform.closeHandle(file_) != 0;
  file_ = nullptr;
  // On failure temporary_ stays set, which makes the destructor delete the file; the last
  // checkpoint is untouched.
  if (!ok_ || !closed || !Platform.replaceFile(temporary_.c_str(), target_.c_str())) return false;
  temporary_.clear();
  committed_ = true;
  std::lock_guard<std::mutex> hold(dueLock);
  // The period counts from the end of the write: due at 300 seconds and written in 40, the next is
  // due at 640.
  lastWritten = std::chrono::steady_clock::now();
  return true;
}

CheckpointReader::~CheckpointReader() {
  if (file_ != nullptr) Platform.closeHandle(file_);
}

bool CheckpointReader::Open(const std::string& path, CheckpointHeader* header) {
  return OpenFile(path) == CheckpointVerdict::kWhole && ReadHeader(this, header);
}

bool CheckpointReader::Read(uint64_t* words, size_t count) {
  return ReadWords(file_, words, count, &sum_);
}

CheckpointVerdict CheckpointReader::OpenFile(const std::string& path) {
  file_ = Platform.openFileToRead(WidePath(path).c_str());
  if (file_ != InvalidPlatformHandle()) return CheckpointVerdict::kWhole;
  // Null keeps the destructor from closing a handle that was never opened.
  file_ = nullptr;
  switch (Platform.getLastError()) {
    case kErrorFileNotFound:
      return CheckpointVerdict::kAbsent;
    case kErrorPathNotFound:
      return CheckpointVerdict::kNoDirectory;
    default:
      return CheckpointVerdict::kUnreadable;
  }
}

bool CheckpointReader::ReadText(std::string* text, size_t most) {
  uint64_t size = 0;
  if (!Read(&size, 1) || size > most) return false;
  // Rounds up to whole words, as the text was written: 10 bytes take 17 / 8 = 2 words.
  std::vector<uint64_t> words((size + 7) / 8);
  if (!Read(words.data(), words.size())) return false;
  text->assign(reinterpret_cast<const char*>(words.data()), size);
  return true;
}

bool CheckpointReader::ReadEnd() {
  uint64_t stored = 0, rest = 0, ignored = 0;
  uint32_t extra = 0;
  // The stored sum goes into a sum that is thrown away, as sum_ must cover only the words before
  // it. The read after it must succeed with no bytes, so anything behind the sum is refused.
  return ReadWords(file_, &stored, 1, &ignored) && stored == sum_ &&
         Platform.readFile(file_, &rest, sizeof rest, &extra) && extra == 0;
}

void NoteCheckpointParts(uint32_t ranks) {
  std::lock_guard<std::mutex> hold(partsLock);
  if (std::find(partRanks.begin(), partRanks.end(), ranks) == partRanks.end()) {
    partRanks.push_back(ranks);
  }
}

void RemoveCheckpoint(const std::string& path) {
  std::vector<uint32_t> parts;
  {
    std::lock_guard<std::mutex> hold(partsLock);
    // Copied, so that the lock is not held while files are deleted.
    parts = partRanks;
  }
  {
    CheckpointReader reader;
    CheckpointHeader header;
    // Adds the parts of a file that this process neither wrote nor checked. The braces close the
    // reader before the file is deleted.
    if (reader.Open(path, &header)) parts.push_back(header.ranks);
  }
  const auto remove = [](const std::string& file) {
    Platform.deleteFile(WidePath(file).c_str());
    Platform.deleteFile(WidePath(file + ".part").c_str());
  };
  for (const uint32_t ranks : parts) {
    for (uint32_t rank = 1; rank < ranks; ++rank) {
      // Both generations go, since either may be left over: 3 ranks make 4 part names, each with
      // its temporary file.
      for (const uint32_t generation : {0u, 1u}) {
        remove(CheckpointPartPath(path, rank, ranks, generation));
      }
    }
  }
  // Last, so that a removal cut short leaves the file that tells a later one how many parts to
  // look for.
  remove(path);
}
