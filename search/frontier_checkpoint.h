// The checkpoint of a long frontier count: between decisions, now and then,
// the states of the current table and the count's position go to a file,
// from which a later run of the same count goes on. The file is written under
// a temporary name beside it and renamed over it, so that a run ended at any
// moment leaves the last whole checkpoint. A header names the count, and a
// check sum over every word ends the file. The writer and the reader serve
// the walk sums' checkpoint too (search/walk_checkpoint.h), which has a
// header of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/pair_table.h"

// Where the counts of this process (the frontier's and the walk sums') keep
// their checkpoint: the file (none where empty), the name of the count (its
// property, parameters and offset, the method asked for, and the build), the
// least time between two checkpoints, and who hears, once, that one could
// not be written (the count goes on without it).
// The checkpoint found there at the start, of this count, is written over by
// no count until one of its kind and length starts: neither a shorter length
// of a range nor the other kind of count, tried first, loses its progress.
enum class CheckpointKind { kNone, kFrontier, kWalks };
struct FrontierCheckpointPlace {
  std::string path;
  std::string count_name;
  double period_seconds = 300.0;
  void (*report_failure)(const std::string& path) = nullptr;
  CheckpointKind found_kind = CheckpointKind::kNone;
  uint32_t found_length = 0;
};
void SetFrontierCheckpoint(const FrontierCheckpointPlace& place);
const FrontierCheckpointPlace& FrontierCheckpoint();

// Tells the place that a count of this kind and length (of the table it
// counts) starts, so that it may write over the checkpoint found.
void CheckpointCountStarts(CheckpointKind kind, uint32_t length);

// What a checkpoint says of itself: the count, the table in the order it was
// counted in (a hash of its pairs), the words of a state, and the position.
struct CheckpointHeader {
  std::string count_name;
  uint32_t length = 0;
  uint64_t table_hash = 0;
  // The values of the table before it was reordered, in the order counted:
  // a resumed count takes this order at once.
  std::vector<uint32_t> order;
  uint32_t key_words = 0;
  uint32_t cell_words = 0;
  uint64_t decision = 0;          // the next to take
  double visits = 0.0;            // before that decision
  double projected_visits = 0.0;  // as last projected
  std::vector<uint64_t> closed;   // the closed cycles' sum, lowest word first
  // The shares of their bound that the decisions made, as the counter keeps
  // them to size its tables, so that a resumed count sizes them the same.
  std::vector<double> shares;
  uint64_t states = 0;  // each key_words + cell_words, after the header
  // A count spread over ranks leaves one part per rank, each with its
  // states, its closed sum and its shares; this file is rank 0's, and it
  // names the generation of the others' parts (CheckpointPartPath).
  uint32_t ranks = 1;
  uint32_t generation = 0;
};

// Where the part of `rank` of a checkpoint of `ranks` parts is: rank 0's is
// the file itself, the others' beside it, in one of two generations, so
// that the parts the file names stay whole while the next are written.
std::string CheckpointPartPath(const std::string& path, uint32_t rank, uint32_t ranks,
                               uint32_t generation);

// Whether two parts are of one checkpoint: the same count, table, words
// and position.
bool PartsOfOneCheckpoint(const CheckpointHeader& first, const CheckpointHeader& part);

// kNoDirectory: the directory the file should be in is not there.
enum class CheckpointVerdict { kAbsent, kWhole, kUnreadable, kDamaged, kNoDirectory };

// Reads the header of the file and checks the sum over the whole of it, and
// of every other part it names: a checkpoint is whole only with all of them.
CheckpointVerdict CheckCheckpoint(const std::string& path, CheckpointHeader* header);

// The hash by which a checkpoint knows its table and order.
uint64_t TableHash(const PairTable& graph);

// The order in which the frontier count of this table goes on from the
// process's checkpoint, where that is one of this count: the order of the
// values of `graph` (a value the count added in place of a link left out, as
// ReduceByOddLink adds it, taken out again); false where there is none.
bool ResumedFrontierOrder(const PairTable& graph, std::vector<uint32_t>* order);

// Whether the process's checkpoint is due: its period passed since the last
// one written (or since the first call), the checkpoint found at the start
// waits for no count of its own, and the checkpoints are not held.
bool CheckpointDue();

// Holds the checkpoints back while several orders of one count take turns:
// a resumed count goes on in the order of its checkpoint alone, and an order
// the turns leave later would be the wrong one to go on in. Released when the
// holder goes.
class cCheckpointsHeld {
 public:
  explicit cCheckpointsHeld(bool hold);
  ~cCheckpointsHeld() { Release(); }
  cCheckpointsHeld(const cCheckpointsHeld&) = delete;
  cCheckpointsHeld& operator=(const cCheckpointsHeld&) = delete;
  void Release();

 private:
  bool held_;
};

// The words of a text in a header: its length in bytes, then the bytes,
// eight to a word.
void AppendCheckpointText(const std::string& text, std::vector<uint64_t>* words);

// The words of a frontier checkpoint's header.
std::vector<uint64_t> CheckpointHeaderWords(const CheckpointHeader& header);

// Writes a checkpoint: the header, then the states' words, then Commit puts
// the sum after them and the file in place of the last checkpoint. A writer
// dropped before Commit removes what it wrote and reports the failure (the
// first of the process) to the place's report_failure.
class CheckpointWriter {
 public:
  CheckpointWriter() = default;
  ~CheckpointWriter();
  CheckpointWriter(const CheckpointWriter&) = delete;
  CheckpointWriter& operator=(const CheckpointWriter&) = delete;

  // The header as words: CheckpointHeaderWords, or another kind's.
  bool Open(const std::string& path, const std::vector<uint64_t>& header);
  bool Write(const uint64_t* words, size_t count);
  bool Commit();

 private:
  bool Flush();
  void* file_ = nullptr;
  std::string path_;
  std::u16string temporary_, target_;
  std::vector<uint64_t> buffer_;
  uint64_t sum_ = 0;
  bool ok_ = false;
  bool committed_ = false;
};

// Reads a checkpoint's header and then its states (the sum is checked by
// CheckCheckpoint beforehand).
class CheckpointReader {
 public:
  CheckpointReader() = default;
  ~CheckpointReader();
  CheckpointReader(const CheckpointReader&) = delete;
  CheckpointReader& operator=(const CheckpointReader&) = delete;

  bool Open(const std::string& path, CheckpointHeader* header);
  bool Read(uint64_t* words, size_t count);

  // The file alone, for a header of another kind: kAbsent, kUnreadable, or
  // kWhole when it opened (whole as far as it is read).
  CheckpointVerdict OpenFile(const std::string& path);
  // A text as AppendCheckpointText writes it, of at most `most` bytes.
  bool ReadText(std::string* text, size_t most);
  // Whether the sum of the words read comes next and ends the file.
  bool ReadEnd();

 private:
  void* file_ = nullptr;
  uint64_t sum_ = 0;
};

// Tells the place that parts of a checkpoint of `ranks` parts were written
// or found, so that RemoveCheckpoint removes them whatever the file names.
void NoteCheckpointParts(uint32_t ranks);

// Removes the checkpoint file, the other parts of every checkpoint of this
// process's place, and the temporary files left beside them.
void RemoveCheckpoint(const std::string& path);
