// Slice lines: their text, and the adding that takes each slice of one count
// exactly once and refuses everything else; past 2^128 with residues.
#include "app/slice_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/search/count_words.h"

namespace {

// The text with its check word: FNV-1a of the text, 16 hexadecimal digits.
std::string WithCheck(const std::string& text) {
  uint64_t hash = 14695981039346656037u;
  // FNV-1a takes the exclusive or first and multiplies after, modulo 2^64. The cast keeps a char
  // above 127 from being widened as a negative number, which would change the upper bits.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  // Sixteen digits and the closing null; the format fills up with leading zeros, so a small hash
  // has the same width.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return text + " check=" + digits;
}

// Gives the line as one with its line end. Refused and damaged lines both come out as false, so
// tests that must tell them apart call Add themselves.
bool Taken(cSliceAdder* adder, const std::string& line, std::string* error) {
  return adder->Add(line, true, error) == SliceLineVerdict::kTaken;
}

const std::string kName = SliceCountName('8', {}, 1, 24);

// Sets only the sum modulo 2^128 and no residues, so the line goes from its sum straight to the
// check word.
std::string Line(uint64_t k, uint64_t n, CountWord sum, const std::string& name = kName) {
  ModularSum sums;
  sums.wrapped = sum;
  return FormatSliceLine(name, k, n, sums);
}

// Exact in BigCount, where 35! would overflow a 128-bit word.
BigCount Factorial(uint32_t n) {
  BigCount f = 1;
  for (uint32_t i = 2; i <= n; ++i) f *= i;
  return f;
}

// The first line is written out with its check word, which fixes the hash itself; the others take
// theirs from WithCheck.
TEST(SliceRecords, Text) {
  EXPECT_EQ(Line(3, 7, 12),
            "krv-slice property=8 offset=1 length=24 slice=3/7 sum=12 check=3b8efea89e88da66");
  // 2^128 - 1 is the largest sum a line can hold. The parameters stand between property and
  // offset, in the order given.
  EXPECT_EQ(FormatSliceLine(SliceCountName('3', {{"base", 2}, {"kmin", 0}}, 0, 30), 1, 1,
                            ModularOf((BigCount(1) << 128) - 1, 0)),
            WithCheck("krv-slice property=3 base=2 kmin=0 offset=0 length=30 slice=1/1 "
                      "sum=340282366920938463463374607431768211455"));
  // 2^130 + 5: 5 modulo 2^128, 2^(130 - 2 * 58) + 5 modulo 2^58 - 1 (2^58 is 1
  // there), 2^(130 - 2 * 57) + 5 modulo 2^57 - 1.
  EXPECT_EQ(
      FormatSliceLine(SliceCountName('0', {}, 0, 40), 2, 9, ModularOf((BigCount(1) << 130) + 5, 2)),
      WithCheck("krv-slice property=0 offset=0 length=40 slice=2/9 sum=5 "
                "mod2^58-1=16389 mod2^57-1=65541"));
}

// Twice the count of the complete table of length 36 (35!), past 2^128, in
// three slices with their residue, one of them "negative".
TEST(SliceRecords, AddsPast2To128InTheResidues) {
  // The slices add up to twice the count, and Total halves it: length 36 has 35!/2 cycles, so the
  // sums must come to 35!.
  const std::string name = SliceCountName('0', {}, 0, 36);
  const BigCount twice = Factorial(35);
  // The first two parts come to 1000 too much, and the third slice takes it away: 0 - 1000 is
  // written as 2^128 - 1000, and as 2^58 - 1001 in the residue modulo 2^58 - 1.
  const BigCount parts[] = {twice / 3, twice - twice / 3 + 1000, 0};
  const std::string lines[] = {
      FormatSliceLine(name, 1, 3, ModularOf(parts[0], 1)),
      FormatSliceLine(name, 2, 3, ModularOf(parts[1], 1)),
      FormatSliceLine(name, 3, 3, SubtractModular(ModularOf(0, 1), ModularOf(1000, 1))),
  };
  cSliceAdder adder;
  std::string error;
  for (const std::string& line : {lines[2], lines[0], lines[1]}) {
    ASSERT_TRUE(Taken(&adder, line, &error)) << error;
  }
  uint32_t L = 0;
  CycleCount count;
  ASSERT_TRUE(adder.Total(&L, &count, &error)) << error;
  EXPECT_EQ(L, 36u);
  EXPECT_EQ(BigCountDigits(count.value), BigCountDigits(twice / 2));
  // The two moduli have no common factor, so together they fix any value below about 2^186. 35! is
  // about 2^133, so the count comes back exactly.
  EXPECT_FALSE(count.rounded);
  // A slice without the residue, or with a wrong one, is no part of the set.
  cSliceAdder other;
  ASSERT_TRUE(Taken(&other, lines[0], &error));
  // The first slice taken sets how many residues the rest must have.
  EXPECT_EQ(other.Add(FormatSliceLine(name, 2, 3, ModularOf(parts[1], 0)), true, &error),
            SliceLineVerdict::kRefused);
  EXPECT_EQ(error, "slice 2/3 has 0 residues, the slices before it 1");
  ModularSum wrong = ModularOf(parts[1], 1);
  wrong.residue[0] ^= 1;
  // The wrong line is formatted with a check word of its own that matches, so Add has no reason to
  // refuse it; only the total can show the error.
  ASSERT_TRUE(Taken(&other, FormatSliceLine(name, 2, 3, wrong), &error));
  ASSERT_TRUE(Taken(&other, lines[2], &error));
  // Passes whether Total refuses or gives some other count; it must just not give the right one.
  EXPECT_FALSE(other.Total(&L, &count, &error) && count.value == twice / 2);
}

TEST(SliceRecords, AddsModulo2To128InAnyOrder) {
  // 6395634044 split into three parts, one of them "negative".
  const CountWord parts[] = {~CountWord{0} - 99, 6395634044 - 1000, 1100};
  cSliceAdder adder;
  std::string error;
  // A carriage return left from a file with Windows line ends does not count as part of the line.
  ASSERT_TRUE(Taken(&adder, Line(2, 3, parts[1]) + "\r", &error)) << error;
  // An empty line is taken but stands for no slice.
  ASSERT_TRUE(Taken(&adder, "", &error));
  ASSERT_TRUE(Taken(&adder, Line(3, 3, parts[2]), &error)) << error;
  ASSERT_TRUE(Taken(&adder, Line(1, 3, parts[0]), &error)) << error;
  uint32_t L = 0;
  CycleCount count;
  ASSERT_TRUE(adder.Total(&L, &count, &error)) << error;
  EXPECT_EQ(L, 24u);
  // Half of 6395634044.
  EXPECT_EQ(static_cast<uint64_t>(WordOf(count)), 3197817022u);
}

TEST(SliceRecords, RefusesWhatIsNoCompleteSet) {
  std::string error;
  uint32_t L = 0;
  CycleCount count;
  {
    cSliceAdder adder;
    EXPECT_FALSE(adder.Total(&L, &count, &error));
    EXPECT_EQ(error, "no slice line given");
  }
  {
    cSliceAdder adder;
    ASSERT_TRUE(Taken(&adder, Line(1, 7, 2), &error));
    ASSERT_TRUE(Taken(&adder, Line(3, 7, 2), &error));
    EXPECT_FALSE(adder.Total(&L, &count, &error));
    EXPECT_EQ(error, "5 of 7 slices missing: 2/7 4/7 5/7 6/7 7/7");
    // Still refused after a Total that failed, and even with the same sum: adding a slice again
    // would count it twice.
    EXPECT_FALSE(Taken(&adder, Line(3, 7, 2), &error));
    EXPECT_EQ(error, "slice 3/7 is given twice");
  }
  {
    cSliceAdder adder;
    ASSERT_TRUE(Taken(&adder, Line(5, 40, 2), &error));
    EXPECT_FALSE(adder.Total(&L, &count, &error));
    // At most ten missing slices are named, then dots; 5/40 is left out because it was given.
    EXPECT_EQ(error,
              "39 of 40 slices missing: 1/40 2/40 3/40 4/40 6/40 7/40 8/40 9/40 10/40 11/40 ...");
  }
  {
    cSliceAdder adder;
    ASSERT_TRUE(Taken(&adder, Line(1, 2, 2), &error));
    // The number of slices belongs to the identity of a count: 1/2 and 2/3 are parts of different
    // divisions and cannot be added.
    EXPECT_FALSE(Taken(&adder, Line(2, 3, 2), &error));
    EXPECT_EQ(error,
              "slices of two counts: \"property=8 offset=1 length=24, 2 slices\" and "
              "\"property=8 offset=1 length=24, 3 slices\"");
    // Another offset, length or property is another count. None of these refused lines may use up
    // slice 2/2, which is still free for the next one.
    EXPECT_FALSE(Taken(&adder, Line(2, 2, 2, SliceCountName('8', {}, 0, 24)), &error));
    EXPECT_FALSE(Taken(&adder, Line(2, 2, 2, SliceCountName('8', {}, 1, 25)), &error));
    EXPECT_FALSE(Taken(&adder, Line(2, 2, 2, SliceCountName('3', {{"base", 2}}, 1, 24)), &error));
    // 2 + 1 = 3 is odd and so not twice a count.
    ASSERT_TRUE(Taken(&adder, Line(2, 2, 1), &error));
    EXPECT_FALSE(adder.Total(&L, &count, &error));
    EXPECT_EQ(error, "the slices' sums add up to no count");
  }
  {
    // More cycles than a length of 24 has: 23!/2 < 2^100 / 2.
    cSliceAdder adder;
    // The slice 1/1 is a complete set and 2^100 is even, so neither a missing slice nor an odd sum
    // stops it before the upper limit does.
    ASSERT_TRUE(Taken(&adder, Line(1, 1, CountWord{1} << 100), &error));
    EXPECT_FALSE(adder.Total(&L, &count, &error));
    EXPECT_EQ(error, "the slices' sums add up to more cycles than length 24 has ((L - 1)! / 2)");
  }
}

// Limits are passed by one: 2^128 as a sum, and 2^58 - 1 as a residue of itself. The offset
// 2147483640 is too large for length 24, as 2147483640 + 23 exceeds 2147483647. Others, such as
// offset=01, two spaces or parameters in another order, have readable values but not the one
// spelling that slice lines use.
TEST(SliceRecords, RefusesLinesThatNoSliceMakes) {
  // Each with a check word that matches it: a forged line, or one of another build.
  const std::string forged[] = {
      "krv-slice property=8 offset=1 length=24 slice=3/7",
      "krv-slice property=8 offset=1 length=24 slice=0/7 sum=1",
      "krv-slice property=8 offset=1 length=24 slice=8/7 sum=1",
      "krv-slice property=8 offset=1 length=24 slice=3/7 sum=-1",
      "krv-slice property=8 offset=1 length=24 slice=3/7 "
      "sum=340282366920938463463374607431768211456",
      "krv-slice property=8 offset=1 length=0 slice=3/7 sum=1",
      "krv-slice property=8 offset=1 length=2 slice=1/7 sum=1",
      "krv-slice property=8 offset=1 length=10001 slice=1/7 sum=1",
      "krv-slice offset=1 length=24 slice=3/7 sum=1",
      "krv-slice property=zz offset=-7 length=10000 slice=1/1 sum=4",
      "krv-slice property=8 offset=-7 length=24 slice=1/1 sum=4",
      "krv-slice property=8 offset=2147483640 length=24 slice=1/1 sum=4",
      "krv-slice property=8 offset=01 length=24 slice=1/1 sum=4",
      "krv-slice property=8 length=24 offset=1 slice=1/1 sum=4",
      "krv-slice property=8 base=2 offset=1 length=24 slice=1/1 sum=4",
      "krv-slice property=3 base=1 kmin=0 offset=1 length=24 slice=1/1 sum=4",
      "krv-slice property=3 kmin=0 base=2 offset=1 length=24 slice=1/1 sum=4",
      "krv-slice property=8 offset=1 length=24 threads=2 slice=1/1 sum=4",
      "krv-slice property=8 offset=1 length=24 help slice=1/1 sum=4",
      "krv-slice property=8 offset=1 length=24 slice=3/7 sum=1 extra",
      "krv-slice property=8 offset=1 length=24 slice=3/7  sum=1",
      "krv-slice property=8 offset=1 length=24 slice=3/7 sum=1 mod2^57-1=1",
      "krv-slice property=8 offset=1 length=24 slice=3/7 sum=1 mod2^58-1=288230376151711743",
      "krv-slice property=8 offset=1 length=24 slice=3/7 sum=1 mod2^58-1=1 extra",
      "krv-slice property=8 offset=1 length=24 slice=3/7 sum=1 mod2^58-1=1 mod2^57-1=2 "
      "mod2^55-1=3 mod2^53-1=4 mod2^51-1=5",
      "krv-slice property=8 offset=1 length=24 slice=3/7 mod2^58-1=1 sum=1",
  };
  for (const std::string& text : forged) {
    SCOPED_TRACE(text);
    cSliceAdder adder;
    std::string error;
    // With a matching check word the verdict must be refused, not damaged.
    EXPECT_EQ(adder.Add(WithCheck(text), true, &error), SliceLineVerdict::kRefused);
    // A search backwards from position 0 can match only there, so this tests how the message
    // begins.
    EXPECT_EQ(error.rfind("not a slice line: ", 0), 0u);
  }
  cSliceAdder adder;
  std::string error;
  // A line of another kind is refused too, not called damaged, although it has no check word.
  EXPECT_EQ(adder.Add("  24   3197817022", true, &error), SliceLineVerdict::kRefused);
  EXPECT_EQ(error, "not a slice line: \"  24   3197817022\"");
}

TEST(SliceRecords, ACutOrChangedLineIsDamagedAndItsSliceMissing) {
  const std::string whole = Line(2, 3, 1000);
  // The third row keeps seven characters from " sum=" on, so it ends in "sum=10", a readable but
  // wrong sum. Such a line must not pass for a whole one.
  const std::string damaged[] = {
      whole.substr(0, whole.size() - 3),                            // cut in its check word
      whole.substr(0, whole.find(" check=")),                       // without it
      whole.substr(0, whole.find(" sum=") + 7),                     // cut in its sum
      std::string(whole).replace(whole.find("=1000"), 5, "=1001"),  // a digit changed
      std::string(whole).replace(whole.find("=2/3"), 4, "=1/3"),    // its slice changed
  };
  for (const std::string& line : damaged) {
    SCOPED_TRACE(line);
    cSliceAdder adder;
    std::string error;
    ASSERT_TRUE(Taken(&adder, Line(1, 3, 1), &error));
    // Slice 1/3 is already in, so the row changed to 1/3 would be reported as given twice if its
    // number were used before the check word was compared.
    EXPECT_EQ(adder.Add(line, true, &error), SliceLineVerdict::kDamaged);
    EXPECT_EQ(error.rfind("damaged (its check word does not match it): \"krv-slice ", 0), 0u)
        << error;
    ASSERT_TRUE(Taken(&adder, Line(3, 3, 1), &error));
    uint32_t L = 0;
    CycleCount count;
    EXPECT_FALSE(adder.Total(&L, &count, &error));
    // The damaged line leaves no trace in the adder: slice 3/3 is still taken after it, and 2/3
    // counts as missing.
    EXPECT_EQ(error, "1 of 3 slices missing: 2/3");
  }
  // A line is whole only with its line end.
  cSliceAdder adder;
  std::string error;
  // The text and its check word are complete here; false for the line end alone makes it damaged.
  EXPECT_EQ(adder.Add(whole, false, &error), SliceLineVerdict::kDamaged);
  // The message quotes the first 80 characters; this line has 81, so even one character too many
  // brings the dots.
  EXPECT_EQ(error, "cut short (no line end): \"" + whole.substr(0, 80) + "...\"");
}

}  // namespace
