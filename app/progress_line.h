// The status lines of long searches on a terminal. While a cProgressLine
// lives, the progress that counting code reports (search/count_progress.h)
// shows as one line at the cursor, a bar, the percentage and an estimate of
// the time left, once the count has run for a while and at most a few times
// a second; the line is taken back when the cProgressLine ends, leaving the
// screen as it was. Nothing is written where standard output is not a
// terminal; a job run without the dialogue writes the line on standard
// error instead, where that is a terminal (support/console.h).
#pragma once

#include <chrono>
#include <cstdint>

class cProgressLine {
 public:
  // Shows nothing during the first `quiet` of the count; redraws at most
  // once per `interval`. One cProgressLine at a time.
  explicit cProgressLine(std::chrono::milliseconds quiet = std::chrono::milliseconds(1000),
                         std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  ~cProgressLine();
  cProgressLine(const cProgressLine&) = delete;
  cProgressLine& operator=(const cProgressLine&) = delete;
};

// The status line of a listing (modes 1 and 2) on a terminal, where the
// count's line shows too: while a cListingLine lives, the depth that the
// search reports (search/cycle_search.h), and in mode 2 the cycles found so
// far, show as one line once the search has run for `quiet` without a
// result line coming to the screen, redrawn at most once per `interval`.
// It is taken back before each result line that shares its screen
// (BeforeListedLine) and when the cListingLine ends. A result line that does
// not reach the screen (standard output elsewhere) leaves it standing.
class cListingLine {
 public:
  cListingLine(uint32_t mode, uint32_t length,
               std::chrono::milliseconds quiet = std::chrono::milliseconds(1000),
               std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  ~cListingLine();
  cListingLine(const cListingLine&) = delete;
  cListingLine& operator=(const cListingLine&) = delete;
};

// Called before each result line of a listing, with the cycles found so
// far (the line's ordinal); does nothing while no cListingLine lives.
void BeforeListedLine(double cycles);

// Makes the signals that end the program (Platform.watchEndingSignals)
// first take back a status line on the screen, and draw none after it, then
// end the program as the console has them end it. Called once at the start,
// before the console is set up.
void TakeBackProgressLineOnEndingSignals();

// Runs count() with a cProgressLine, which is erased before the result is
// handed back (so before the caller writes its result line).
template <typename Count>
auto WithProgressLine(Count&& count) {
  const cProgressLine line;
  return count();
}
