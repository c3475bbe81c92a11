// The run driver: asks for the mode, the lengths and the offset, runs the
// enumerator and writes the result lines to the console and the a-file.
// PrintCycleLine, the printer the enumerator calls, is declared in
// search/enumerator.h and defined here.
#pragma once

#include <cstdint>

#include "search/properties.h"

// One run with the given property: 0 when it completed (with or without
// cycles), 1 after "Illegal input".
int32_t RunSearch(PairPredicate predicate);
