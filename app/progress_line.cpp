// The status lines: that of a long count drawn by whichever counting thread
// reports when a redraw is due, the others passing by, that of a listing by
// the search's own thread; taken back with backspaces over exactly what was
// drawn and a clear to the end of the line.
#include "app/progress_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "search/count_progress.h"
#include "search/cycle_search.h"
#include "support/console.h"
#include "support/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBarWidth = 20;

struct Status {
  std::timed_mutex lock;
  Clock::time_point started;
  Clock::time_point drawn;  // the last redraw
  Clock::duration quiet{};
  Clock::duration interval{};
  size_t shown = 0;  // characters on the screen now
  // A listing's line: what it tells, and whether the result lines reach the
  // screen it is on (every one then takes it back and starts the quiet anew).
  bool listing = false;
  bool linesOnScreen = false;
  bool withCycles = false;
  uint32_t length = 0;
  double cycles = 0;
};

Status status;

// "1 h 02 min", "3 min 07 s", "12 s".
std::string Duration(double seconds) {
  const uint64_t s = seconds < 0 ? 0 : static_cast<uint64_t>(seconds + 0.5);
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu h %02llu min", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60));
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(s));
  }
  return text;
}

// Backspaces over what is shown, then the text (which clears the rest).
void Redraw(const char* text) {
  std::string line(status.shown, '\b');
  line.append(text);
  status.shown = std::strlen(text);
  WriteStatus(line.c_str());
}

void ReportProgress(uint64_t done, uint64_t total) {
  const std::unique_lock<std::timed_mutex> guard(status.lock, std::try_to_lock);
  if (!guard.owns_lock() || total == 0) return;  // another thread is drawing
  const Clock::time_point now = Clock::now();
  if (now - status.started < status.quiet) return;
  if (status.shown != 0 && now - status.drawn < status.interval) return;
  status.drawn = now;
  const double fraction = done >= total ? 1.0 : static_cast<double>(done) / total;
  const int filled = static_cast<int>(fraction * kBarWidth);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  char text[96];
  const int length = std::snprintf(text, sizeof text, "[%s] %5.1f %%", bar, fraction * 100);
  if (fraction > 0 && length > 0) {
    const double elapsed = std::chrono::duration<double>(now - status.started).count();
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ", about %s left",
                  Duration(elapsed * (1 - fraction) / fraction).c_str());
  }
  Redraw(text);
}

// A listing's line, from the depth its search reports, once it is due.
void ReportDepth(uint32_t depth) {
  const std::unique_lock<std::timed_mutex> guard(status.lock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  const Clock::time_point now = Clock::now();
  if (now - status.started < status.quiet || now - status.drawn < status.interval) return;
  status.drawn = now;
  char text[96];
  if (status.withCycles) {
    std::snprintf(text, sizeof text, "%.0f cycle%s so far, depth %lu of %lu", status.cycles,
                  status.cycles == 1 ? "" : "s", static_cast<unsigned long>(depth),
                  static_cast<unsigned long>(status.length));
  } else {
    std::snprintf(text, sizeof text, "depth %lu of %lu", static_cast<unsigned long>(depth),
                  static_cast<unsigned long>(status.length));
  }
  Redraw(text);
}

// Whether a status line reaches a terminal: standard output in the
// dialogue, standard error in a job (as WriteStatus writes it).
bool StatusReachesTerminal() {
  return (ConsoleIsForScripts() ? Platform.stderrIsTerminal() : Platform.stdoutIsTerminal()) != 0;
}

// The start of a line's time, with the lock held.
void StartStatus(std::chrono::milliseconds quiet, std::chrono::milliseconds interval) {
  status.started = Clock::now();
  status.drawn = status.started - interval;
  status.quiet = quiet;
  status.interval = interval;
  status.shown = 0;
}

// The platform's watch of the ending signals, and the console's end.
void (*watchEndingSignals)(void (*)()) = nullptr;
void (*consoleEnd)() = nullptr;

// The process ends now: what is shown is taken back straight through the
// platform (the console's output may be held by the thread that was
// stopped), and the lock stays taken so that nothing is drawn after it.
void EndWithoutStatusLine() {
  if (status.lock.try_lock_for(std::chrono::milliseconds(200)) && status.shown != 0) {
    const std::string back(status.shown, '\b');
    if (ConsoleIsForScripts()) {
      Platform.writeErrorStatus(back.c_str());
    } else {
      Platform.writeStandardOutput(back.data(), static_cast<uint32_t>(back.size()));
      Platform.clearToEndOfLine();
    }
  }
  if (consoleEnd != nullptr) consoleEnd();
}

void WatchEndingSignalsWithoutStatusLine(void (*onEnd)()) {
  consoleEnd = onEnd;
  watchEndingSignals(EndWithoutStatusLine);
}

}  // namespace

void TakeBackProgressLineOnEndingSignals() {
  if (watchEndingSignals != nullptr) return;
  watchEndingSignals = Platform.watchEndingSignals;
  Platform.watchEndingSignals = WatchEndingSignalsWithoutStatusLine;
}

cProgressLine::cProgressLine(std::chrono::milliseconds quiet, std::chrono::milliseconds interval) {
  if (!StatusReachesTerminal()) return;
  const std::lock_guard<std::timed_mutex> guard(status.lock);
  StartStatus(quiet, interval);
  countProgressHook.store(ReportProgress);
}

cProgressLine::~cProgressLine() {
  countProgressHook.store(nullptr);
  const std::lock_guard<std::timed_mutex> guard(status.lock);
  if (status.shown != 0) Redraw("");
}

cListingLine::cListingLine(uint32_t mode, uint32_t length, std::chrono::milliseconds quiet,
                           std::chrono::milliseconds interval) {
  if (!StatusReachesTerminal()) return;
  const std::lock_guard<std::timed_mutex> guard(status.lock);
  StartStatus(quiet, interval);
  status.listing = true;
  status.linesOnScreen = !ConsoleIsForScripts() || Platform.stdoutIsTerminal() != 0;
  status.withCycles = mode == 2;
  status.length = length;
  status.cycles = 0;
  searchDepthHook.store(ReportDepth);
}

cListingLine::~cListingLine() {
  searchDepthHook.store(nullptr);
  const std::lock_guard<std::timed_mutex> guard(status.lock);
  if (status.shown != 0) Redraw("");
  status.listing = false;
}

void BeforeListedLine(double cycles) {
  // status.listing is set and cleared on the thread that lists: this one.
  if (!status.listing) return;
  const std::lock_guard<std::timed_mutex> guard(status.lock);
  status.cycles = cycles;
  if (!status.linesOnScreen) return;
  if (status.shown != 0) Redraw("");
  status.started = Clock::now();
}
