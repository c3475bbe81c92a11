// The job of a command line: its console, its a-file, and the three kinds of
// job. Result lines are those of the dialogue, written by the run driver.
#include "app/job.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "app/console.h"
#include "app/main_loop.h"
#include "app/progress_line.h"
#include "app/run_driver.h"
#include "app/slice_records.h"
#include "files/ka_file.h"
#include "files/output_selection.h"
#include "search/engine_graph.h"
#include "search/walk_slices.h"
#include "support/workers.h"

namespace {

const char* jobName = "krv";

// Lost standard output: what reached the a-file stays, and the job failed.
void EndWithoutOutput() {
  AFile.Close();
  std::_Exit(kExitRunFailed);
}

std::string CountName(const JobOptions& options) {
  std::vector<std::pair<std::string, int32_t>> parameters;
  for (const PropertyParameter& parameter : PropertyRows[options.property].parameters) {
    if (parameter.prompt != nullptr) {
      parameters.emplace_back(parameter.option, options.parameters.*parameter.field);
    }
  }
  return SliceCountName(PropertyMenu[options.property].text[0], parameters, options.offset,
                        options.first);
}

void WriteLine(const std::string& line) {
  AFile.WriteLine(line.c_str());
  WriteResultLine(line.c_str());
}

int RunSlice(const JobOptions& options, PairPredicate predicate) {
  const uint32_t L = options.first;
  PairGraph graph;
  try {
    if (L >= 3) BuildPairGraph(L, options.offset, predicate, &graph);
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
    WriteLine(FormatSliceLine(CountName(options), options.slice, options.slices, sums));
  } catch (const std::bad_alloc&) {
    ReportJobError("Not enough memory");
    status = kExitRunFailed;
  } catch (const std::exception& failure) {
    ReportJobError(std::string("the slice failed: ") + failure.what());
    status = kExitRunFailed;
  }
  return EndJob(status, opened);
}

// Reads every line of the files (standard input when none) into the adder.
bool ReadSliceLines(const JobOptions& options, cSliceAdder* adder) {
  std::vector<std::string> files = options.sliceFiles;
  if (files.empty()) files.push_back("-");
  for (const std::string& name : files) {
    const bool standardInput = name == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
      ReportJobError("--add-slices: " + name + ": cannot be read");
      return false;
    }
    std::string line;
    uint64_t number = 0;
    bool ok = true;
    for (int c = 0; ok && c != EOF;) {
      c = std::fgetc(file);
      if (c != '\n' && c != EOF) {
        if (line.size() < 4096) line.push_back(static_cast<char>(c));
        continue;
      }
      ++number;
      std::string error;
      if (!(c == EOF && line.empty()) && !adder->Add(line, &error)) {
        ReportJobError("--add-slices: " + name + " line " + std::to_string(number) + ": " + error);
        ok = false;
      }
      line.clear();
    }
    if (ok && std::ferror(file)) {
      ReportJobError("--add-slices: " + name + ": cannot be read");
      ok = false;
    }
    if (!standardInput) std::fclose(file);
    if (!ok) return false;
  }
  return true;
}

int AddSlices(const JobOptions& options) {
  cSliceAdder adder;
  uint32_t L = 0;
  CycleCount count;
  std::string error;
  if (!ReadSliceLines(options, &adder)) return kExitSlicesRefused;
  if (!adder.Total(&L, &count, &error)) {
    ReportJobError("--add-slices: " + error);
    return kExitSlicesRefused;
  }
  const bool opened = OpenJobAFile(options);
  WriteCountLine(L, count);
  return EndJob(kExitDone, opened);
}

}  // namespace

void ReportJobError(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", jobName, text.c_str());
}

int ReadJobOptions(const char* programName, int argc, const char* const* argv,
                   JobOptions* options) {
  jobName = programName;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, &error)) {
    ReportJobError(error);
    return kExitRefused;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitDone : kExitRunFailed;
  }
  return -1;
}

PairPredicate PrepareJob(const char* programName, const JobOptions& options) {
  ConsoleStartupForScripts(programName);
  SetConsoleLostHandler(EndWithoutOutput);
  if (options.threads != 0) SetWorkerCount(options.threads);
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
  const int32_t result =
      RunModes(options.mode, options.first, options.last, options.offset, predicate);
  return EndJob(result == 0 ? kExitDone : kExitRunFailed, opened);
}

}  // namespace

int RunCommandLine(const char* programName, int argc, const char* const* argv) {
  const int status = RunJobOfCommandLine(programName, argc, argv);
  FlushConsole();  // every line out before the status
  return status;
}
