// The run driver: asks for the mode, the lengths and the offset, runs the
// enumerator and writes the result lines to the console and the a-file.
// PrintCycleLine, the printer the enumerator calls, is declared in
// search/enumerator.h and defined here.
#pragma once

#include <cstdint>

#include "search/count_method.h"
#include "search/cycle_count.h"
#include "search/properties.h"

// One run with the given property: 0 when it completed (with or without
// cycles), 1 after "Illegal input" or "Not enough memory".
int32_t RunSearch(PairPredicate predicate);

// The result lines of one run whose answers were accepted: mode 1 the first
// cycle of length first (or its "none" line), mode 2 the heading and every
// cycle, mode 3 one count line for each length from first to last. The
// lengths are at least 1 and at most kMaxCycleLength, first <= last, and
// offset + last - 1 fits the signed 32-bit range. Returns 0, or 1 after
// "Not enough memory" (the lines written before it stay). The walk sums of
// mode 3 run where `walk_sums` says (null: on this process's workers); a
// failure it reported itself gives 1 without the message. Mode 3 counts by
// the method `method` requests; where a method asked for alone cannot count
// a length, the run ends with a line that names both, and returns 2.
int32_t RunModes(uint32_t mode, uint32_t first, uint32_t last, int32_t offset,
                 PairPredicate predicate, cWalkSumsRunner* walk_sums = nullptr,
                 MethodRequest method = MethodRequest::kAuto);

// The mode-3 line of a count worked out elsewhere (added slices, the ranks
// of an MPI job), to the a-file and then the console as RunModes writes it.
void WriteCountLine(uint32_t L, const CycleCount& count);
