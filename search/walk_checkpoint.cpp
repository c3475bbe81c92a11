// The walk-sums checkpoint file: the frontier checkpoint's words, sum and
// text, with a header of its own: the magic word, the count's name, the
// length, the table's hash, the number of slices, the sum of the slices done
// (SliceSumsToWords), and one bit per slice, set where it is done.
#include "search/walk_checkpoint.h"

#include <cstdint>
#include <utility>

#include "search/walk_sums.h"

namespace {

constexpr uint64_t kMagic = 0x314B4C4157564B52u;  // "RKVWALK1"
// The longest count name and the most slices taken: far more than any count
// has.
constexpr size_t kMostNameBytes = 8192;
constexpr uint64_t kMostSlices = uint64_t{1} << 24;

uint64_t BitmapWords(uint64_t slices) {
  return (slices + 63) / 64;
}

std::vector<uint64_t> CheckpointWords(const WalkCheckpoint& checkpoint) {
  std::vector<uint64_t> words = {kMagic};
  AppendCheckpointText(checkpoint.count_name, &words);
  words.insert(words.end(), {checkpoint.length, checkpoint.table_hash, checkpoint.slices});
  const size_t sum_at = words.size();
  words.resize(sum_at + kSliceSumWords);
  SliceSumsToWords(checkpoint.sum, &words[sum_at]);
  const size_t bitmap_at = words.size();
  words.resize(bitmap_at + BitmapWords(checkpoint.slices));
  for (uint64_t slice = 0; slice < checkpoint.slices; ++slice) {
    if (checkpoint.done[slice]) words[bitmap_at + slice / 64] |= uint64_t{1} << (slice % 64);
  }
  return words;
}

}  // namespace

CheckpointVerdict ReadWalkCheckpoint(const std::string& path, WalkCheckpoint* checkpoint) {
  CheckpointReader reader;
  const CheckpointVerdict opened = reader.OpenFile(path);
  if (opened != CheckpointVerdict::kWhole) return opened;
  WalkCheckpoint read;
  uint64_t magic = 0, fields[3] = {}, sum[kSliceSumWords] = {};
  if (!reader.Read(&magic, 1) || magic != kMagic ||
      !reader.ReadText(&read.count_name, kMostNameBytes) || !reader.Read(fields, 3) ||
      fields[0] > UINT32_MAX || fields[2] == 0 || fields[2] > kMostSlices ||
      !reader.Read(sum, kSliceSumWords) || !SliceSumsFromWords(sum, &read.sum)) {
    return CheckpointVerdict::kDamaged;
  }
  read.length = static_cast<uint32_t>(fields[0]);
  read.table_hash = fields[1];
  read.slices = fields[2];
  std::vector<uint64_t> bitmap(BitmapWords(read.slices));
  if (!reader.Read(bitmap.data(), bitmap.size()) || !reader.ReadEnd()) {
    return CheckpointVerdict::kDamaged;
  }
  read.done.resize(read.slices);
  for (uint64_t slice = 0; slice < read.slices; ++slice) {
    read.done[slice] = (bitmap[slice / 64] >> (slice % 64)) & 1;
  }
  *checkpoint = std::move(read);
  return CheckpointVerdict::kWhole;
}

cWalkLedger::cWalkLedger(const PairTable& graph, uint64_t slices, uint32_t residues) {
  const FrontierCheckpointPlace& place = FrontierCheckpoint();
  state_.count_name = place.count_name;
  state_.length = graph.size;
  state_.table_hash = TableHash(graph);
  state_.slices = slices;
  state_.sum = ModularZero(residues);
  state_.done.assign(slices, false);
  checkpointed_ = !place.path.empty();
  CheckpointCountStarts(CheckpointKind::kWalks, graph.size);
  WalkCheckpoint read;
  if (checkpointed_ && ReadWalkCheckpoint(place.path, &read) == CheckpointVerdict::kWhole &&
      read.count_name == state_.count_name && read.length == state_.length &&
      read.table_hash == state_.table_hash && read.sum.residues == residues) {
    state_ = std::move(read);
  }
}

std::vector<uint64_t> cWalkLedger::SlicesLeft() const {
  std::vector<uint64_t> left;
  for (uint64_t slice = 0; slice < state_.slices; ++slice) {
    if (!state_.done[slice]) left.push_back(slice);
  }
  return left;
}

void cWalkLedger::Add(const uint64_t* slices, size_t count, const ModularSum& sums) {
  std::lock_guard<std::mutex> hold(lock_);
  state_.sum = AddModular(state_.sum, sums);
  for (size_t i = 0; i < count; ++i) state_.done[slices[i]] = true;
  if (checkpointed_ && CheckpointDue()) Write();
}

// A write that fails leaves the last checkpoint as it was (the writer says
// so once), and the count goes on.
void cWalkLedger::Write() const {
  CheckpointWriter writer;
  const std::vector<uint64_t> words = CheckpointWords(state_);
  if (writer.Open(FrontierCheckpoint().path, words)) writer.Commit();
}
