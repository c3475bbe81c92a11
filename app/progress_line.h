// The status line of a long count on a terminal: while a cProgressLine lives,
// the progress that counting code reports (search/count_progress.h) shows as
// one line at the cursor, a bar, the percentage and an estimate of the time
// left, once the count has run for a while and at most a few times a second;
// the line is taken back when the cProgressLine ends, leaving the screen as it
// was. Nothing is written where standard output is not a terminal; a job
// run without the dialogue writes the line on standard error instead, where
// that is a terminal (search/count_progress.h, support/console.h).
#pragma once

#include <chrono>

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
