// The POSIX platform layer's ending signals, passed to a watcher thread that
// ends the process cleanly, and its message box: a framed text on standard
// error, answered by a key on the terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "support/posix/posix_internal.h"

namespace posix_layer {

// ---- Ending signals ----

namespace {

// The handlers only write the signal's number into a pipe, which is safe in
// a handler on any thread; a watcher thread reads it and ends the process.
constexpr int kCleanEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};
void (*endingAction)() = nullptr;

void PassSignalToWatcher(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (write(signalPipe[1], &byte, 1) < 0) {
    // A full pipe already holds a signal for the watcher.
  }
  errno = saved;
}

// Runs body on a detached thread; false when the system cannot start one.
template <class Body>
bool StartDetached(Body body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void WatchForEndingSignal() {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = read(signalPipe[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return;
  endingBySignal.store(true);
  // A write that blocks (a full pipe nobody reads) must not hold the end.
  StartDetached([byte] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndingMilliseconds));
    RestoreTerminalMode();
    EndBySignal(byte);
  });
  if (endingAction != nullptr) endingAction();
  RestoreTerminalMode();
  EndBySignal(byte);
}

// A descriptor above the standard streams, so that no console write can
// reach the pipe when one of them was closed.
bool MovedAboveStandardStreams(int* fd) {
  *fd = AboveStandardStreams(*fd);
  return *fd >= 0;
}

}  // namespace

void WatchEndingSignals(void (*onEnd)()) {
  if (signalPipe[0] >= 0) return;  // once per process
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  if (!MovedAboveStandardStreams(&fds[0]) || !MovedAboveStandardStreams(&fds[1])) return;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);  // a handler never waits
  signalPipe[0] = fds[0];
  signalPipe[1] = fds[1];
  endingAction = onEnd;
  // Without a watcher the signals keep their default action.
  if (!StartDetached(WatchForEndingSignal)) return;
  for (int signalNumber : kCleanEndSignals) {
    struct sigaction previous;
    sigaction(signalNumber, nullptr, &previous);
    // A signal the caller ignores (nohup) stays ignored, and one the process
    // already handles keeps its handler.
    if (previous.sa_handler != SIG_DFL) continue;
    SetHandler(signalNumber, PassSignalToWatcher, SA_RESTART);
  }
}

// ---- Message box ----

namespace {

struct BoxButtons {
  uint32_t buttons;    // the kMb button value
  const char* prompt;  // shown where a key can be pressed
  int32_t unattended;  // the answer without a terminal, or when the key read fails
};

// Without a terminal nobody can answer: an OK box counts as seen (the text is
// on standard error), a question gets its cautious answer.
constexpr BoxButtons kBoxButtons[] = {
    {kMbOk, "[press any key]", kIdOk},
    {kMbYesNo, "[Y]es / [N]o", kIdNo},
    {kMbYesNoCancel, "[Y]es / [N]o / [C]ancel", kIdCancel},
};

struct BoxKey {
  int key;
  int32_t answer;
  bool withCancel;  // only in boxes with a Cancel button
};

constexpr BoxKey kBoxKeys[] = {
    {'y', kIdYes, false},   {'Y', kIdYes, false},   {'n', kIdNo, false},   {'N', kIdNo, false},
    {'c', kIdCancel, true}, {'C', kIdCancel, true}, {27, kIdCancel, true},
};

int32_t AnswerOfKey(int key, const BoxButtons& buttons) {
  if (buttons.buttons == kMbOk) return kIdOk;
  for (const BoxKey& row : kBoxKeys) {
    if (row.key == key && (!row.withCancel || buttons.buttons == kMbYesNoCancel)) return row.answer;
  }
  return 0;  // not one of the buttons
}

// The framed box: the caption, then every line of the text, between rules.
std::string FramedBox(const std::string& caption, const std::string& text) {
  static const std::string rule = "+" + std::string(60, '-') + "\n";
  std::string box = "\n" + rule + "| " + caption + "\n" + rule;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    box += "| " + line + "\n";
    start = end + 1;
  }
  return box + rule;
}

}  // namespace

// The beep sounds where standard error is a terminal, so logs get no BEL.
int32_t MessageBeep(uint32_t) {
  if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
  return 1;
}

// MessageBoxW on a console. Returns the answer, kIdOk for an OK box, and
// without a terminal the button row's unattended answer at once. A style
// with buttons this layer does not know gives 0, as a failed box.
int32_t MessageBox(const char16_t* text, const char16_t* caption, uint32_t style) {
  const BoxButtons* buttons = nullptr;
  for (const BoxButtons& row : kBoxButtons) {
    if (row.buttons == (style & 0xF)) buttons = &row;
  }
  if (!buttons) return Fail(kErrorInvalidParameter, 0);
  std::fflush(stdout);
  std::string shown = FramedBox(caption ? Narrow(caption, true) : "Error", Narrow(text, true));
  cTerminal terminal;
  if (terminal.present()) shown += std::string("  ") + buttons->prompt + " ";
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
  if (!terminal.present()) return buttons->unattended;
  int32_t answer = 0;
  while (answer == 0) {
    int key = terminal.ReadKey();
    answer = key < 0 ? buttons->unattended : AnswerOfKey(key, *buttons);
  }
  std::fputc('\n', stderr);
  return answer;
}

}  // namespace posix_layer
