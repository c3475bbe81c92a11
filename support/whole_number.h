// Whole numbers given as text, as the environment gives its settings.
#pragma once

#include <cstdint>

// Reads plain decimal digits (no sign, no spaces, at least one) of a number
// no larger than `most` into *value; false for anything else (null too),
// leaving *value alone.
bool ParseWholeNumber(const char* text, uint64_t most, uint64_t* value);
