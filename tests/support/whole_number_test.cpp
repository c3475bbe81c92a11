// Whole numbers from the environment's texts: plain digits up to the most
// allowed, nothing else; the value is left alone where the text is refused.
#include "support/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(WholeNumber, TakesPlainDigitsUpToTheMostAllowed) {
  constexpr uint64_t kNone = 12345;
  const struct {
    const char* text;
    uint64_t most;
    uint64_t value;  // kNone: refused
  } cases[] = {
      {"0", 10, 0},
      {"007", 10, 7},
      {"10", 10, 10},
      {"11", 10, kNone},
      {"7", 5, kNone},
      {"86400", 86400, 86400},
      {"86401", 86400, kNone},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, kNone},
      {"99999999999999999999", UINT64_MAX, kNone},
      {"", 10, kNone},
      {"-3", 10, kNone},
      {"+3", 10, kNone},
      {" 3", 10, kNone},
      {"3 ", 10, kNone},
      {"0x1", 10, kNone},
      {nullptr, 10, kNone},
  };
  for (const auto& c : cases) {
    uint64_t value = kNone;
    EXPECT_EQ(ParseWholeNumber(c.text, c.most, &value), c.value != kNone)
        << '"' << (c.text ? c.text : "(null)") << '"';
    EXPECT_EQ(value, c.value) << '"' << (c.text ? c.text : "(null)") << '"';
  }
}

}  // namespace
