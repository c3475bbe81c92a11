// The job of a command line: its console, its a-file, and the three kinds of
// job. Result lines are those of the dialogue, written by the run driver.
#include "app/job.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "app/main_loop.h"
#include "app/progress_line.h"
#include "app/run_driver.h"
#include "app/slice_records.h"
#include "files/ka_file.h"
#include "files/output_selection.h"
#include "search/count_method.h"
#include "search/frontier_checkpoint.h"
#include "search/frontier_run.h"
#include "search/pair_table.h"
#include "search/walk_checkpoint.h"
#include "search/walk_slices.h"
#include "support/console.h"
#include "support/whole_number.h"
#include "support/workers.h"

namespace {

const char* jobName = "krv";

// Lost standard output: what reached the a-file stays; the console then
// reports the error and ends the job as it ends the dialogue.
void EndWithoutOutput() {
  AFile.Close();
}

void StartJobConsole(const char* programName) {
  ConsoleStartupForScripts(programName);
  SetConsoleLostHandler(EndWithoutOutput);
}

// The length of the UTF-8 sequence that starts at text[at], or 0 where the
// bytes there are no character of it, or a control character (U+0080 to U+009F).
size_t PrintableUtf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  if (lead == 0xC2 && byte(at + 1) < 0xA0) return 0;
  return length;
}

// The text with every byte that a terminal could take for a command (control
// characters, bytes of no UTF-8 character) shown as \xHH, so that a message
// stays one line of plain text whatever the user gave.
std::string Shown(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = c >= 0x20 && c < 0x7F ? 1 : c >= 0x80 ? PrintableUtf8Length(text, at) : 0;
    if (length != 0) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += escaped;
    ++at;
  }
  return shown;
}

void WriteLine(const std::string& line) {
  AFile.WriteLine(line.c_str());
  WriteResultLine(line.c_str());
}

int RunSlice(const JobOptions& options, PairPredicate predicate) {
  const uint32_t L = options.first;
  PairTable graph;
  try {
    if (L >= 3) BuildPairTable(L, options.offset, predicate, &graph);
  } catch (const std::bad_alloc&) {
    ReportJobError("Not enough memory");
    return kExitRunFailed;
  }
  if (L < 3 || !CanCutIntoSlices(graph)) {
    ReportJobError("--slice: the count of length " + std::to_string(L) +
                   " cannot be cut into slices; accepted: lengths 3 to 64");
    return kExitRefused;
  }
  const bool opened = OpenJobAFile(options);
  int status = kExitDone;
  try {
    const ModularSum sums = WithProgressLine(
        [&] { return SliceSums(graph, options.slice - 1, options.slices, WorkerCount()); });
    WriteLine(FormatSliceLine(JobCountName(options), options.slice, options.slices, sums));
  } catch (const std::bad_alloc&) {
    ReportJobError("Not enough memory");
    status = kExitRunFailed;
  } catch (const std::exception& failure) {
    ReportJobError(std::string("the slice failed: ") + failure.what());
    status = kExitRunFailed;
  }
  return EndJob(status, opened);
}

// A slice line is far shorter than this; a longer line is no slice line.
constexpr size_t kLongestSliceLine = 4096;

// Whether a byte can be in slice lines: printable ASCII, tab, CR, line feed.
bool IsSliceLineByte(int c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// The lines of slice files as the adder reads them: stops at once at input
// that is no text; a damaged line is remembered (the first one named) and
// the reading goes on, so that the refusal lists its slice as missing.
struct SliceReading {
  cSliceAdder adder;
  uint64_t damaged = 0;
  std::string firstDamaged;
};

// Reads one file (standard input for "-") into the reading; false, after
// its message, when the lines are refused at once.
bool ReadSliceFile(const std::string& name, SliceReading* reading) {
  const bool standardInput = name == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    ReportJobError("--add-slices: " + name + ": cannot be read");
    return false;
  }
  std::string line;
  uint64_t number = 1;
  std::string refusal;
  const auto where = [&] { return name + " line " + std::to_string(number) + ": "; };
  for (int c = std::fgetc(file); refusal.empty(); c = std::fgetc(file)) {
    if (c == EOF && line.empty()) break;
    if (c != EOF && !IsSliceLineByte(c)) {
      refusal = where() + "bytes that are no text; slice lines are text";
    } else if (c != '\n' && c != EOF) {
      line.push_back(static_cast<char>(c));
      if (line.size() > kLongestSliceLine) {
        refusal = where() + "longer than " + std::to_string(kLongestSliceLine) +
                  " bytes; no slice line is";
      }
      continue;
    }
    if (!refusal.empty()) break;
    std::string error;
    switch (reading->adder.Add(line, c == '\n', &error)) {
      case SliceLineVerdict::kTaken:
        break;
      case SliceLineVerdict::kDamaged:
        if (reading->damaged++ == 0) reading->firstDamaged = where() + error;
        break;
      case SliceLineVerdict::kRefused:
        refusal = where() + error;
        break;
    }
    if (c == EOF) break;
    line.clear();
    ++number;
  }
  if (refusal.empty() && std::ferror(file)) refusal = name + ": cannot be read";
  if (!standardInput) std::fclose(file);
  if (!refusal.empty()) ReportJobError("--add-slices: " + refusal);
  return refusal.empty();
}

int AddSlices(const JobOptions& options) {
  SliceReading reading;
  std::vector<std::string> files = options.sliceFiles;
  if (files.empty()) files.push_back("-");
  for (const std::string& name : files) {
    if (!ReadSliceFile(name, &reading)) return kExitSlicesRefused;
  }
  uint32_t L = 0;
  CycleCount count;
  std::string error;
  const bool added = reading.adder.Total(&L, &count, &error);
  if (reading.damaged != 0) {
    // The damaged lines' slices are among the missing ones (to run again).
    error = (added ? "" : error + "; ") + std::to_string(reading.damaged) + " damaged line" +
            (reading.damaged == 1 ? "" : "s") + ", the first " + reading.firstDamaged;
  }
  if (!added || reading.damaged != 0) {
    ReportJobError("--add-slices: " + error);
    return kExitSlicesRefused;
  }
  const bool opened = OpenJobAFile(options);
  WriteCountLine(L, count);
  return EndJob(kExitDone, opened);
}

}  // namespace

const char kProgramVersion[] = KRV_VERSION;

namespace {

// The name of a count in its checkpoint: the build, the property, its
// parameters, the offset and the method asked for (the length is a field of
// its own).
std::string CheckpointCountName(const JobOptions& options) {
  const std::string name = JobCountName(options);
  return std::string("krv ") + kProgramVersion + " (" + __VERSION__ + ", " +
         std::to_string(8 * sizeof(void*)) + "-bit) " + name.substr(0, name.rfind(" length=")) +
         " method=" + MethodRequestNameOf(options.method);
}

void ReportCheckpointFailure(const std::string& file) {
  ReportJobError("--checkpoint: " + file + ": cannot be written; the count goes on without it");
}

// KRV_CHECKPOINT_SECONDS: the least time between two checkpoints, a whole
// number of seconds up to a day.
constexpr uint32_t kMostCheckpointSeconds = 86400;

bool ParseSeconds(const char* text, double* seconds) {
  uint64_t value = 0;
  if (!ParseWholeNumber(text, kMostCheckpointSeconds, &value)) return false;
  *seconds = static_cast<double>(value);
  return true;
}

// The checkpoint the job found, which its counts keep until its own count
// starts.
CheckpointKind foundKind = CheckpointKind::kNone;
uint32_t foundLength = 0;

// Whether the checkpoint file can be taken for the job: none yet, or a whole
// one of the same count; else, after a one-line refusal, false.
bool CheckpointTaken(const JobOptions& options) {
  CheckpointHeader header;
  const std::string& file = options.checkpoint;
  CheckpointVerdict verdict = CheckCheckpoint(file, &header);
  CheckpointKind kind = CheckpointKind::kFrontier;
  WalkCheckpoint walks;
  if (verdict == CheckpointVerdict::kDamaged &&
      ReadWalkCheckpoint(file, &walks) == CheckpointVerdict::kWhole) {
    verdict = CheckpointVerdict::kWhole;
    kind = CheckpointKind::kWalks;
    header.count_name = walks.count_name;
    header.length = walks.length;
  }
  switch (verdict) {
    case CheckpointVerdict::kAbsent:
      return true;
    case CheckpointVerdict::kNoDirectory:
      ReportJobError("--checkpoint: " + file + ": no such directory");
      return false;
    case CheckpointVerdict::kUnreadable:
      ReportJobError("--checkpoint: " + file + ": cannot be read");
      return false;
    case CheckpointVerdict::kDamaged:
      ReportJobError("--checkpoint: " + file +
                     ": not a whole checkpoint (cut short, changed or of no count); remove it to "
                     "count from the start");
      return false;
    case CheckpointVerdict::kWhole:
      break;
  }
  if (header.count_name != CheckpointCountName(options) || header.length < options.first ||
      header.length > options.last) {
    ReportJobError("--checkpoint: " + file + ": the checkpoint of another count (" +
                   header.count_name + " length=" + std::to_string(header.length) + ")");
    return false;
  }
  foundKind = kind;
  foundLength = header.length;
  return true;
}

// Reads the checkpoint's period and checks its file; false after a refusal.
bool TakeCheckpoint(JobOptions* options) {
  const char* seconds = std::getenv("KRV_CHECKPOINT_SECONDS");
  if (seconds != nullptr && !ParseSeconds(seconds, &options->checkpointSeconds)) {
    ReportJobError(std::string("KRV_CHECKPOINT_SECONDS: \"") + seconds +
                   "\" is not accepted; accepted: a whole number from 0 to " +
                   std::to_string(kMostCheckpointSeconds));
    return false;
  }
  return CheckpointTaken(*options);
}

}  // namespace

void ReportJobError(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", jobName, Shown(text).c_str());
}

int ReadJobOptions(const char* programName, int argc, const char* const* argv,
                   JobOptions* options) {
  jobName = programName;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, &error)) {
    ReportJobError(error);
    return kExitRefused;
  }
  const char* memory = std::getenv("KRV_MEMORY");
  if (options->memory == 0 && memory != nullptr && !options->help && !options->version &&
      !ParseMemorySize(memory, &options->memory)) {
    ReportJobError(std::string("KRV_MEMORY: \"") + memory +
                   "\" is not accepted; accepted: " + kMemoryAccepted);
    return kExitRefused;
  }
  if (!options->checkpoint.empty() && !TakeCheckpoint(options)) return kExitRefused;
  if (options->help || options->version) {
    // Written as result lines, so that a failed write is reported like theirs.
    StartJobConsole(programName);
    std::string text = options->help ? kUsage : std::string(programName) + " " + kProgramVersion;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    WriteResultLine(text.c_str());
    FlushConsole();
    return kExitDone;
  }
  return -1;
}

PairPredicate PrepareJob(const char* programName, const JobOptions& options) {
  StartJobConsole(programName);
  if (options.threads != 0) SetWorkerCount(options.threads);
  if (options.memory != 0) SetFrontierMemoryBudget(static_cast<size_t>(options.memory));
  if (!options.checkpoint.empty()) {
    SetFrontierCheckpoint({options.checkpoint, CheckpointCountName(options),
                           options.checkpointSeconds, ReportCheckpointFailure, foundKind,
                           foundLength});
  }
  if (options.property < 0) return nullptr;
  PropertyParameters = options.parameters;
  return PropertyRows[options.property].predicate;
}

bool OpenJobAFile(const JobOptions& options) {
  if (!options.aFileGiven) return true;
  return SelectOutputFileNamed(AFile, options.aFile) != 0;
}

int EndJob(int runStatus, bool aFileOpened) {
  AFile.Close();
  // A count that completed needs its checkpoint no more.
  if (runStatus == kExitDone && !FrontierCheckpoint().path.empty()) {
    RemoveCheckpoint(FrontierCheckpoint().path);
  }
  if (runStatus == kExitDone && (!aFileOpened || AFile.LostData())) return kExitAFileFailed;
  return runStatus;
}

namespace {

int RunJobOfCommandLine(const char* programName, int argc, const char* const* argv) {
  JobOptions options;
  const int status = ReadJobOptions(programName, argc, argv, &options);
  if (status >= 0) return status;
  const PairPredicate predicate = PrepareJob(programName, options);
  if (options.addSlices) return AddSlices(options);
  if (options.slices != 0) return RunSlice(options, predicate);
  const bool opened = OpenJobAFile(options);
  const int32_t result = RunModes(options.mode, options.first, options.last, options.offset,
                                  predicate, nullptr, options.method);
  return EndJob(result == 0 ? kExitDone : result == 2 ? kExitRefused : kExitRunFailed, opened);
}

}  // namespace

int RunCommandLine(const char* programName, int argc, const char* const* argv) {
  const int status = RunJobOfCommandLine(programName, argc, argv);
  FlushConsole();  // every line out before the status
  return status;
}
