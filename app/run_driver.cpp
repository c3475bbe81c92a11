// The run driver and the result lines: the dialogue of one search and every
// result format, written to the console and then or first to the a-file.
#include "app/run_driver.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/progress_line.h"
#include "files/ka_file.h"
#include "files/output_selection.h"
#include "search/count_method.h"
#include "search/enumerator.h"
#include "support/console.h"

namespace {

// The current result line. It grows as needed: a cycle of kMaxCycleLength
// values with ten-digit offsets is far longer than any fixed line.
std::string LineBuffer;

// Formats the line. A count near the top of the double range has over 300
// digits, so the line is measured first and formatted in place.
template <typename... Args>
void FormatLine(const char* format, Args... args) {
  LineBuffer.clear();
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return;
  LineBuffer.resize(static_cast<size_t>(length) + 1);
  std::snprintf(LineBuffer.data(), LineBuffer.size(), format, args...);
  LineBuffer.resize(static_cast<size_t>(length));
}

void WriteLineToConsole() {
  WriteResultLine(LineBuffer.c_str());
}
void WriteLineToFile() {
  AFile.WriteLine(LineBuffer.c_str());
}

// The cycle line is written straight into LineBuffer, each number formatted
// once in place: the console and the a-file then take the same bytes.
// Room for the longest pieces: a count near the top of the double range has
// 309 digits, a shifted value at most 10.
constexpr size_t kCycleHeadRoom = 32 + 320;
constexpr size_t kValueRoom = 12;

char* PutText(char* at, const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  return at + length;
}

// A number right-aligned in `width` places, as "%*li" or "%*.0f" print it.
template <typename Number, typename... Format>
char* PutPadded(char* at, size_t width, Number number, Format... format) {
  char digits[kCycleHeadRoom];
  const size_t length = static_cast<size_t>(
      std::to_chars(digits, digits + sizeof digits, number, format...).ptr - digits);
  if (length < width) {
    std::memset(at, ' ', width - length);
    at += width - length;
  }
  std::memcpy(at, digits, length);
  return at + length;
}

// Modes 1 and 2: the search under its status line, which is taken back
// before the lines that come after it.
bool ListWithStatusLine(uint32_t mode, uint32_t L, int32_t offset, PairPredicate predicate,
                        double* count) {
  const cListingLine status(mode, L);
  return FindCycles(L, mode, offset, predicate, PrintCycleLine, count);
}

// KRV_SHOW_METHOD=1: a job tells on standard error the method that counted
// each length, by its --method name, and where the choice made it, the
// figures it weighed: the threads its estimates count on and the frontier's
// limit of visits.
struct MethodName {
  CountMethod method;
  const char* name;
};
constexpr MethodName kMethodNames[] = {
    {CountMethod::kClosedForm, "closed"},     {CountMethod::kComplement, "complement"},
    {CountMethod::kNoCycle, "none"},          {CountMethod::kFrontier, "frontier"},
    {CountMethod::kSearch, "search"},         {CountMethod::kWalkSums, "walks"},
    {CountMethod::kSearchOneByOne, "search"},
};

bool ShowsMethod() {
  const char* show = std::getenv("KRV_SHOW_METHOD");
  return ConsoleIsForScripts() && show != nullptr && std::strcmp(show, "1") == 0;
}

std::string ChoiceFiguresText(const ChoiceFigures& figures) {
  if (!figures.made) return "";
  char text[96];
  if (figures.frontier_visits > 0) {
    std::snprintf(text, sizeof text, " (threads %.0f, frontier visits at most %.6g)",
                  figures.threads, figures.frontier_visits);
  } else {
    std::snprintf(text, sizeof text, " (threads %.0f)", figures.threads);
  }
  return text;
}

void ShowMethod(uint32_t L, CountMethod method, const ChoiceFigures& figures) {
  for (const MethodName& row : kMethodNames) {
    if (row.method != method) continue;
    const std::string line =
        "length " + std::to_string(L) + ": method " + row.name + ChoiceFiguresText(figures);
    ReportError(line.c_str());
  }
}

int32_t Reject() {
  ReportError("Illegal input");
  return 1;
}

// The run ends as after a refused answer: a count or "none" would be false.
int32_t LackOfMemory() {
  ReportError("Not enough memory");
  return 1;
}

// A mode-3 line: the exact count at any size (below 2^53 the same digits as
// the double), else the double it was rounded to.
void FormatCountLine(uint32_t L, const CycleCount& count) {
  if (count.rounded) {
    FormatLine("%4li %12.0f", static_cast<long>(L), count.approx);
    return;
  }
  FormatLine("%4li %12s", static_cast<long>(L), BigCountDigits(count.value).c_str());
}

// A length the enumerator can hold; an unsigned view of the answer, so that
// negative answers and the no-number value count as too large.
bool ReadLength(const char* prompt, uint32_t minimum, uint32_t* length) {
  *length = static_cast<uint32_t>(PromptLong(prompt));
  return *length >= minimum && *length <= kMaxCycleLength;
}

// The offset must keep the largest shifted value, offset + longest - 1, in
// the signed 32-bit range in which the values are tested and printed.
bool ReadOffset(uint32_t longest, int32_t* offset) {
  *offset = PromptLong("Cycle offset:");
  return *offset >= 0 && int64_t{*offset} + longest - 1 <= INT32_MAX;
}

}  // namespace

void PrintCycleLine(uint32_t L, const uint32_t* cycle, double count, uint32_t mode,
                    int32_t offset) {
  (void)mode;
  BeforeListedLine(count);
  // The format is "cyclen = %3li; count = %10.0f: " and " %lld" per value.
  const size_t room = kCycleHeadRoom + size_t{L} * kValueRoom + 3;
  if (LineBuffer.size() < room) LineBuffer.resize(room);
  char* const line = LineBuffer.data();
  char* at = PutText(line, "cyclen = ");
  at = PutPadded(at, 3, static_cast<long>(L));
  at = PutText(at, "; count = ");
  at = PutPadded(at, 10, count, std::chars_format::fixed, 0);
  at = PutText(at, ": ");
  for (uint32_t i = 0; i < L; ++i) {
    *at++ = ' ';
    at = std::to_chars(at, at + kValueRoom, static_cast<long long>(cycle[i]) + offset).ptr;
  }
  *at = '\0';
  WriteResultLine(line);
  // The a-file line is the same bytes and CR LF, in one write.
  const size_t length = static_cast<size_t>(at - line);
  std::memcpy(at, "\r\n", 2);
  AFile.WriteData(line, static_cast<uint32_t>(length + 2));
  *at = '\0';
}

void WriteCountLine(uint32_t L, const CycleCount& count) {
  FormatCountLine(L, count);
  WriteLineToFile();
  WriteLineToConsole();
}

int32_t RunSearch(PairPredicate predicate) {
  SelectOutputFiles(AFile);
  const int32_t mode =
      PromptLong("Specify mode [1...First_KRV(L), 2...All_KRV(L), 3...KRV(Lmin..Lmax)]:");
  if (mode < 1 || mode > 3) return Reject();

  uint32_t first = 0;
  uint32_t last = 0;
  if (mode == 3) {
    if (!ReadLength("Specify Lmin:", 1, &first)) return Reject();
    if (!ReadLength("Specify Lmax:", first, &last)) return Reject();
  } else {
    if (!ReadLength("Specify L:", 1, &first)) return Reject();
    last = first;
  }
  int32_t offset = 0;
  if (!ReadOffset(last, &offset)) return Reject();

  WriteThenNewLine("");
  return RunModes(static_cast<uint32_t>(mode), first, last, offset, predicate);
}

int32_t RunModes(uint32_t mode, uint32_t first, uint32_t last, int32_t offset,
                 PairPredicate predicate, cWalkSumsRunner* walk_sums, MethodRequest method) {
  if (mode == 1) {
    double count = 0.0;
    if (!ListWithStatusLine(mode, first, offset, predicate, &count)) return LackOfMemory();
    if (count != 0) return 0;
    FormatLine("cyclen = %li : none", static_cast<long>(first));
    WriteLineToFile();
    WriteLineToConsole();
  } else if (mode == 2) {
    FormatLine("KRV's of cycle length %li", static_cast<long>(first));
    WriteLineToFile();
    // A script's standard output holds what the a-file holds.
    if (ConsoleIsForScripts()) WriteLineToConsole();
    double count = 0.0;
    if (!ListWithStatusLine(mode, first, offset, predicate, &count)) return LackOfMemory();
  } else {
    const bool shows_method = ShowsMethod();
    for (uint32_t L = first; L <= last; ++L) {
      CycleCount count;
      CountMethod used;
      const CountOutcome outcome = WithProgressLine([&] {
        return CountCyclesExactly(L, offset, predicate, method, &count, walk_sums, &used);
      });
      const ChoiceFigures figures = TakeChoiceFigures();
      if (shows_method && outcome == CountOutcome::kCounted) ShowMethod(L, used, figures);
      if (outcome == CountOutcome::kDeclined) {
        const std::string line = std::string("--method ") + MethodRequestNameOf(method) +
                                 ": cannot count length " + std::to_string(L);
        ReportError(line.c_str());
        return 2;
      }
      if (outcome == CountOutcome::kFailed) {
        return walk_sums && walk_sums->FailureReported() ? 1 : LackOfMemory();
      }
      WriteCountLine(L, count);
    }
  }
  return 0;
}
