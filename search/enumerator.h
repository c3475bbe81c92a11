// The cycle enumerator: finds, counts and hands out the cycles of 0..L-1 whose
// neighbours all satisfy a pair-property, each undirected cycle once, in
// lexicographic order.
#pragma once

#include <cstdint>

#include "search/cycle_count.h"
#include "search/properties.h"

// The longest cycle the program accepts; the run driver refuses longer ones.
constexpr uint32_t kMaxCycleLength = 10000;

// Defined by the run driver: writes one cycle line to the console and the a-file.
void PrintCycleLine(uint32_t L, const uint32_t* cycle, double count, uint32_t mode, int32_t offset);

// Mode 1: the first cycle only; 2: all cycles; 3: count only, print nothing.
// Returns the number of cycles found (0 when memory ran out, see FindCycles).
// Cycles go to PrintCycleLine.
double EnumerateCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate);

// The same with another printer, for callers that collect the cycles themselves.
double EnumerateCyclesTo(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                         CyclePrinter printer);

// The same as EnumerateCyclesTo, telling a lack of memory from a result:
// returns false, with nothing printed and *count left alone, when not even
// the leanest method got the memory it needs (at least the pair table). A
// length past kMaxCycleLength fails so too.
bool FindCycles(uint32_t L, uint32_t mode, int32_t offset, PairPredicate predicate,
                CyclePrinter printer, double* count);

class cWalkSumsRunner;
enum class MethodRequest;
enum class CountOutcome;
enum class CountMethod;

// Mode 3 in exact integers, with the same failure as FindCycles; the walk
// sums, if the count comes to them, run where `runner` says (null: on this
// process's workers), and fail where it fails.
bool CountCyclesExactly(uint32_t L, int32_t offset, PairPredicate predicate, CycleCount* count,
                        cWalkSumsRunner* runner = nullptr);

// The same by the method requested (search/count_method.h): declined where a
// method asked for alone cannot count the table; failed as above. *method,
// where given, is set to the method that counted (kNoCycle where the table
// rules every cycle out, kClosedForm for lengths 1 and 2).
CountOutcome CountCyclesExactly(uint32_t L, int32_t offset, PairPredicate predicate,
                                MethodRequest request, CycleCount* count,
                                cWalkSumsRunner* runner = nullptr, CountMethod* method = nullptr);
