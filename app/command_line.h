// The command line of a job run without the dialogue: the options as read
// and checked against what the dialogue accepts, and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/count_method.h"
#include "search/properties.h"

struct JobOptions {
  bool help = false;
  bool version = false;
  bool addSlices = false;               // add slice lines into their count
  std::vector<std::string> sliceFiles;  // for addSlices; none: standard input
  int32_t property = -1;                // the row of PropertyMenu and PropertyRows
  PairParameters parameters{};
  uint32_t mode = 0;  // 1 first cycle, 2 all cycles, 3 counts
  uint32_t first = 0;
  uint32_t last = 0;
  int32_t offset = 0;
  bool aFileGiven = false;
  std::string aFile;     // the word the a-file prompt would read
  uint32_t threads = 0;  // 0: KRV_THREADS, else every core
  uint64_t slice = 0;    // 1-based; slices 0: the whole count
  uint64_t slices = 0;
  uint64_t memory = 0;     // bytes for the frontier's states; 0: KRV_MEMORY, else the default
  std::string checkpoint;  // the frontier's checkpoint file of a count; empty: none
  double checkpointSeconds = 300.0;             // the least time between two checkpoints
  MethodRequest method = MethodRequest::kAuto;  // the counting method of mode 3
};

// A memory size as --memory and KRV_MEMORY take it: a whole number of bytes,
// or of K, M or G (2^10, 2^20, 2^30 bytes), from 1 byte up to kMostMemory.
constexpr uint64_t kMostMemory = uint64_t{1} << 60;
extern const char kMemoryAccepted[];
bool ParseMemorySize(const std::string& text, uint64_t* bytes);

// Reads argv[1..argc-1]. False with a one-line *error (the option, what was
// wrong and what is accepted) at the first option that is refused.
bool ParseCommandLine(int argc, const char* const* argv, JobOptions* options, std::string* error);

// The text of --help.
extern const char kUsage[];
