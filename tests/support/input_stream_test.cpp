// The console input stream: number, character and word extraction over a
// temporary file, the pending rest of a line and the sticky error state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>

#include <filesystem>
#endif

#include "support/console.h"

namespace {

constexpr int32_t kUntouched = 12345;  // what a read that assigns nothing leaves

// One read: 'L' number, 'C' character, 'W' word; the result and what it
// stored (the number, the character code, or the word).
struct Read {
  char kind;
  int32_t ok;
  int32_t number;
  const char* word;
};

struct StreamCase {
  const char* name;
  std::string input;
  std::vector<Read> reads;
  bool failed;
  bool ended;
};

class cTempInput {
 public:
  explicit cTempInput(const std::string& text) : file_(OpenTemporary()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~cTempInput() { std::fclose(file_); }
  std::FILE* get() const { return file_; }

 private:
  // The Windows runtime names its temporary files from a counter of its own,
  // so test programs running side by side can open the same file at once and
  // write into each other's input: there the name carries the process and a
  // counter, and the file goes when it is closed.
  static std::FILE* OpenTemporary() {
#ifdef _WIN32
    static int opened = 0;
    const std::wstring name =
        L"krv_stream_" + std::to_wstring(_getpid()) + L"_" + std::to_wstring(++opened) + L".tmp";
    std::FILE* file = _wfopen((std::filesystem::temp_directory_path() / name).c_str(), L"w+bD");
#else
    std::FILE* file = std::tmpfile();
#endif
    if (file == nullptr) std::abort();
    return file;
  }

  std::FILE* file_;
};

Read Number(int32_t ok, int32_t number) {
  return {'L', ok, number, nullptr};
}
Read Char(int32_t ok, char c) {
  return {'C', ok, static_cast<unsigned char>(c), nullptr};
}
Read Word(int32_t ok, const char* word) {
  return {'W', ok, 0, word};
}

const StreamCase kCases[] = {
    {"DigitsThenLetters", "12abc\n", {Number(1, 12), Number(0, kUntouched)}, true, false},
    {"LettersStayPending", "12abc\n", {Number(1, 12), Word(1, "abc")}, false, false},
    {"BlanksAndEmptyLines", "  \n\n\t \r\n  42\n", {Number(1, 42)}, false, false},
    {"Minus", "-7\n", {Number(1, -7)}, false, false},
    {"Plus", "+5\n", {Number(1, 5)}, false, false},
    {"LargestFits", "2147483647\n", {Number(1, INT32_MAX)}, false, false},
    {"SmallestFits", "-2147483648\n", {Number(1, INT32_MIN)}, false, false},
    {"AboveRangeClamps", "2147483648\n", {Number(0, INT32_MAX)}, true, false},
    {"BelowRangeClamps", "-2147483649\n", {Number(0, INT32_MIN)}, true, false},
    {"ManyDigitsClamp", "4294967295123456789012\n", {Number(0, INT32_MAX)}, true, false},
    {"OverflowIsSticky",
     "4294967295 5\n",
     {Number(0, INT32_MAX), Number(0, kUntouched)},
     true,
     false},
    {"LeadingZeros", "007\n", {Number(1, 7)}, false, false},
    {"NoHexPrefix", "0x1f\n", {Number(1, 0), Char(1, 'x')}, false, false},
    {"SignAlone", "-\n5\n", {Number(0, kUntouched), Number(0, kUntouched)}, true, false},
    {"SignThenBlank", "+ 5\n", {Number(0, kUntouched)}, true, false},
    {"SignAtEnd", "-", {Number(0, kUntouched)}, true, true},
    {"EmptyInput", "", {Number(0, kUntouched)}, true, true},
    {"OnlyWhiteSpace", " \n\t\n", {Number(0, kUntouched)}, true, true},
    {"NumberAtEndSetsEnd", "5", {Number(1, 5)}, false, true},
    {"NumberAtEndSucceeds", "5", {Number(1, 5), Number(0, kUntouched)}, true, true},
    {"TwoNumbersOnOneLine", "3 4\n", {Number(1, 3), Number(1, 4)}, false, false},
    {"NoGroupSeparators", "1,000\n", {Number(1, 1), Number(0, kUntouched)}, true, false},
    {"FailureStopsEveryRead",
     "x 5\nq run\n",
     {Number(0, kUntouched), Char(0, '\0'), Word(0, nullptr), Number(0, kUntouched)},
     true,
     false},
    {"CharSkipsLineEnds", "\n\n  5 3\n", {Char(1, '5'), Number(1, 3)}, false, false},
    {"CharTakesOne", "ab\n", {Char(1, 'a'), Number(0, kUntouched)}, true, false},
    {"CharAtEnd", "  \n", {Char(0, '\0')}, true, true},
    {"WordsOnOneLine", "  run1 extra\n", {Word(1, "run1"), Word(1, "extra")}, false, false},
    {"WordThenNumber", "run1 7\n", {Word(1, "run1"), Number(1, 7)}, false, false},
    {"WordAtEndSetsEnd", "run1", {Word(1, "run1")}, false, true},
    {"WordAtEnd", "run1", {Word(1, "run1"), Word(0, nullptr)}, true, true},
    {"WordEndsAtNul", std::string("ab\0cd\n", 6), {Word(1, "ab"), Word(0, nullptr)}, true, false},
    {"WordAfterEnd", "\n\n", {Word(0, nullptr)}, true, true},
};

class InputStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(InputStreamTest, ReadsAsSpecified) {
  const StreamCase& param = GetParam();
  cTempInput input(param.input);
  cInputStream stream(input.get());
  for (size_t i = 0; i < param.reads.size(); ++i) {
    const Read& read = param.reads[i];
    SCOPED_TRACE(testing::Message() << "read " << i << " kind " << read.kind);
    if (read.kind == 'L') {
      int32_t value = kUntouched;
      EXPECT_EQ(stream.ReadLong(&value), read.ok);
      EXPECT_EQ(value, read.number);
    } else if (read.kind == 'C') {
      char c = '\0';
      EXPECT_EQ(stream.ReadChar(&c), read.ok);
      EXPECT_EQ(static_cast<unsigned char>(c), read.number);
    } else {
      std::string word = "untouched";
      EXPECT_EQ(stream.ReadWord(&word), read.ok);
      EXPECT_EQ(word, read.word != nullptr ? read.word : "untouched");
    }
  }
  EXPECT_EQ(stream.failed(), param.failed);
  EXPECT_EQ(stream.ended(), param.ended);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputStreamTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StreamCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// After a failure the stream reads nothing more: the rest stays in the file.
TEST(InputStreamSticky, LeavesTheRestUnread) {
  cTempInput input("abc 5\n6\n");
  cInputStream stream(input.get());
  int32_t value = kUntouched;
  EXPECT_EQ(stream.ReadLong(&value), 0);
  EXPECT_EQ(stream.ReadLong(&value), 0);
  char c = '\0';
  EXPECT_EQ(stream.ReadChar(&c), 0);
  EXPECT_EQ(value, kUntouched);
  // Only the 'a' that showed the failure was taken from the file.
  EXPECT_EQ(std::fgetc(input.get()), 'b');
}

// The unread rest of a line is not read ahead: the next read starts there.
TEST(InputStreamSticky, ReadsNoFurtherThanItNeeds) {
  cTempInput input("17 rest\n");
  cInputStream stream(input.get());
  int32_t value = 0;
  EXPECT_EQ(stream.ReadLong(&value), 1);
  EXPECT_EQ(value, 17);
  EXPECT_EQ(std::fgetc(input.get()), 'r');  // the blank after 17 is held as pending
}

// A word longer than any file name is consumed whole but kept cut, so that an
// endless word cannot exhaust the memory; the next word reads as usual.
TEST(InputStreamWord, OverlongWordIsConsumedWholeAndKeptCut) {
  const std::string longWord(3 * cInputStream::kMaxWordLength + 7, 'x');
  cTempInput input(longWord + " next\n");
  cInputStream stream(input.get());
  std::string word;
  EXPECT_EQ(stream.ReadWord(&word), 1);
  EXPECT_EQ(word, longWord.substr(0, cInputStream::kMaxWordLength));
  EXPECT_EQ(stream.ReadWord(&word), 1);
  EXPECT_EQ(word, "next");
}

}  // namespace
