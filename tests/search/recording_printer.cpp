// The recording cycle printer, and the PrintCycleLine that the enumerator calls
// by default (the search tests do not link the run driver).
#include "tests/search/recording_printer.h"

#include "search/enumerator.h"

std::vector<PrintedCycle>& PrintedCycles() {
  static std::vector<PrintedCycle> printed;
  return printed;
}

void RecordCycle(uint32_t L, const uint32_t* cycle, double count, uint32_t mode, int32_t offset) {
  PrintedCycles().push_back({std::vector<uint32_t>(cycle, cycle + L), count, mode, offset});
}

void PrintCycleLine(uint32_t L, const uint32_t* cycle, double count, uint32_t mode,
                    int32_t offset) {
  RecordCycle(L, cycle, count, mode, offset);
}
