// The status line of a long count: drawn on a terminal only, after its quiet
// time, at most once per interval, and taken back so that the line is as it
// was before.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "search/count_progress.h"
#include "search/cycle_search.h"
#include "support/console.h"
#include "tests/support/platform_swap.h"

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// The console as a terminal whose clear-to-end-of-line shows as "<K>".
class ProgressLineTest : public PlatformSwapTest {
 protected:
  void Start(bool terminal) {
    Platform.stdoutIsTerminal = terminal ? [] { return int32_t{1}; } : [] { return int32_t{0}; };
    Platform.clearToEndOfLine = [] { std::fputs("<K>", stdout); };
    // The console's writes in the same stream, so that they keep their order.
    Platform.writeStandardOutput = [](const void* data, uint32_t count) {
      return static_cast<int32_t>(std::fwrite(data, 1, count, stdout) == count);
    };
    ConsoleStartup();
    testing::internal::CaptureStdout();
  }
  std::string Written() {
    std::fflush(stdout);
    std::string written = testing::internal::GetCapturedStdout();
    Platform = real();
    ConsoleStartup();
    return written;
  }
};

// The line a terminal shows after the bytes: backspaces move left, "<K>"
// clears from the cursor on, other characters overwrite.
std::string Shown(const std::string& bytes, size_t* cursor) {
  std::string line;
  *cursor = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 3, "<K>") == 0) {
      line.resize(*cursor);
      i += 2;
    } else if (bytes[i] == '\b') {
      if (*cursor > 0) --*cursor;
    } else {
      if (*cursor < line.size()) {
        line[*cursor] = bytes[i];
      } else {
        line += bytes[i];
      }
      ++*cursor;
    }
  }
  return line;
}

TEST_F(ProgressLineTest, DrawsAndTakesBackTheLine) {
  Start(true);
  {
    const cProgressLine line(milliseconds(0), milliseconds(0));
    ReportCountProgress(1, 4);
    ReportCountProgress(3, 4);
    std::fflush(stdout);
  }
  const std::string written = Written();
  size_t cursor = 0;
  EXPECT_EQ(Shown(written, &cursor), "");
  EXPECT_EQ(cursor, 0u);
  // What the terminal showed before the line was taken back.
  const size_t erase = written.rfind("<K>", written.size() - 4);
  ASSERT_NE(erase, std::string::npos);
  const std::string last = Shown(written.substr(0, erase + 3), &cursor);
  EXPECT_EQ(last.substr(0, 30), "[###############.....]  75.0 %");
  EXPECT_NE(last.find(" left"), std::string::npos) << last;
  EXPECT_EQ(cursor, last.size());
  EXPECT_NE(written.find(" 25.0 %"), std::string::npos) << written;
  EXPECT_EQ(countProgressHook.load(), nullptr);
}

TEST_F(ProgressLineTest, QuietAtFirstAndNotTooOften) {
  Start(true);
  {
    const cProgressLine line(hours(1), milliseconds(0));
    ReportCountProgress(1, 2);
  }
  {
    const cProgressLine line(milliseconds(0), hours(1));
    ReportCountProgress(1, 4);
    ReportCountProgress(2, 4);  // within the interval: not drawn
  }
  const std::string written = Written();
  EXPECT_NE(written.find(" 25.0 %"), std::string::npos) << written;
  EXPECT_EQ(written.find(" 50.0 %"), std::string::npos) << written;
  // One drawing and its erasing: the quiet line wrote nothing at all.
  EXPECT_EQ(written.substr(0, 1), "[");
  size_t clears = 0;
  for (size_t at = written.find("<K>"); at != std::string::npos; at = written.find("<K>", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 2u) << written;
}

TEST_F(ProgressLineTest, NothingWithoutATerminal) {
  Start(false);
  {
    const cProgressLine line(milliseconds(0), milliseconds(0));
    ReportCountProgress(1, 2);
    ReportCountProgress(2, 2);
  }
  EXPECT_EQ(Written(), "");
}

// A listing's line: the depth the search reports, with the cycles so far in
// mode 2; a result line takes it back, and the quiet starts anew from it.
TEST_F(ProgressLineTest, ListingShowsDepthAndCyclesAndGivesWayToLines) {
  Start(true);
  {
    const cListingLine line(2, 44, milliseconds(0), milliseconds(0));
    ASSERT_NE(searchDepthHook.load(), nullptr);
    searchDepthHook.load()(17);
    BeforeListedLine(1);
    std::fputs("<line 1>", stdout);
    searchDepthHook.load()(30);
    BeforeListedLine(2);
  }
  {
    const cListingLine line(1, 9, milliseconds(0), milliseconds(0));
    searchDepthHook.load()(5);
  }
  {
    const cListingLine line(1, 9, hours(1), milliseconds(0));
    searchDepthHook.load()(6);  // within the quiet: not drawn
  }
  const std::string written = Written();
  EXPECT_EQ(searchDepthHook.load(), nullptr);
  const size_t first_line = written.find("<line 1>");
  ASSERT_NE(first_line, std::string::npos) << written;
  size_t cursor = 0;
  // Each result line starts on an empty line: what was drawn before is back.
  EXPECT_EQ(Shown(written.substr(0, first_line), &cursor), "");
  EXPECT_NE(written.find("0 cycles so far, depth 17 of 44"), std::string::npos) << written;
  EXPECT_NE(written.find("1 cycle so far, depth 30 of 44"), std::string::npos) << written;
  EXPECT_NE(written.find("depth 5 of 9"), std::string::npos) << written;
  EXPECT_EQ(written.find("depth 6"), std::string::npos) << written;
  EXPECT_EQ(Shown(written.substr(first_line + 8), &cursor), "");
}

TEST_F(ProgressLineTest, ListingWithoutATerminalSetsNoHook) {
  Start(false);
  {
    const cListingLine line(2, 44, milliseconds(0), milliseconds(0));
    EXPECT_EQ(searchDepthHook.load(), nullptr);
    BeforeListedLine(1);
  }
  EXPECT_EQ(Written(), "");
}

}  // namespace
