// A cycle printer for the search tests: records every call instead of writing.
#pragma once

#include <cstdint>
#include <vector>

struct PrintedCycle {
  std::vector<uint32_t> values;  // unshifted, entry 0 first
  double count;
  uint32_t mode;
  int32_t offset;

  bool operator==(const PrintedCycle&) const = default;
};

// The calls recorded so far, by RecordCycle and by PrintCycleLine alike.
std::vector<PrintedCycle>& PrintedCycles();

// A CyclePrinter that appends to PrintedCycles().
void RecordCycle(uint32_t L, const uint32_t* cycle, double count, uint32_t mode, int32_t offset);
