// Big numbers to doubles and decimal digits.
#include "search/big_count.h"

#include <cmath>

// The libraries differ in the rounding (GMP truncates), so it is done here
// on the top 64 bits, with every bit below them folded into the lowest.
double BigCountToDouble(const BigCount& n) {
  if (n <= 0) return 0.0;
  const auto top_bit = static_cast<int>(msb(n));
  if (top_bit < 64) return static_cast<double>(n.convert_to<uint64_t>());
  if (top_bit > 1023) return HUGE_VAL;
  const int shift = top_bit - 63;
  const BigCount top = n >> shift;
  const bool below = (top << shift) != n;
  const uint64_t bits = top.convert_to<uint64_t>() | (below ? 1 : 0);
  return std::ldexp(static_cast<double>(bits), shift);
}

std::string BigCountDigits(const BigCount& n) {
  return n.str();
}
