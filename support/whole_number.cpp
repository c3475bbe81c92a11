/*
 * Builds the number digit by digit, checking the limit before each step so the arithmetic cannot
 * wrap.
 */
#include "support/whole_number.h"

bool ParseWholeNumber(const char* text, uint64_t most, uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t number = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const auto digit = static_cast<uint64_t>(*c - '0');
    // Testing digit first keeps most - digit from wrapping; with most 255, 25 takes 5 but not 6,
    // as 249 / 10 is 24.
    if (digit > most || number > (most - digit) / 10) return false;  // past most
    number = 10 * number + digit;
  }
  *value = number;
  return true;
}
