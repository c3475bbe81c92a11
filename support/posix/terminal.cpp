// The POSIX platform layer's terminal and standard streams: the console
// operations, keys read whole from the controlling terminal with its mode put
// back on every way out, and writes to standard output that wait while it is
// full.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "support/posix/posix_internal.h"

namespace posix_layer {

namespace {

// While a key is read the terminal is out of its line mode. A signal that
// ends the process meanwhile first puts the mode back; a stop (Ctrl+Z) puts
// it back for the shell, and the continue makes it raw again. The handlers
// run on whichever thread gets the signal and use only async-signal-safe
// calls on the saved modes, which are set before modeTerminal names them.
constexpr int kEndingSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,    SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
std::atomic<int> modeTerminal{-1};
struct termios modeSaved;
struct termios modeRaw;

void RestoreModeAndEnd(int signalNumber) {
  RestoreTerminalMode();
  EndBySignal(signalNumber);
}

void RestoreModeAndStop(int) {
  const int saved = errno;
  RestoreTerminalMode();
  SetHandler(SIGTSTP, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);  // stops here until the process is continued
  SetHandler(SIGTSTP, RestoreModeAndStop, 0);
  errno = saved;
}

void MakeRawAgain(int) {
  const int saved = errno;
  const int fd = modeTerminal.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &modeRaw);
  errno = saved;
}

// Puts the saved mode back when the read ends, and on an ending or stopping
// signal whose action is the default one (ignored or handled signals are
// left alone); makes the terminal raw again after a stop.
class cModeRestorer {
 public:
  cModeRestorer(int fd, const struct termios& saved, const struct termios& raw) {
    modeSaved = saved;
    modeRaw = raw;
    modeTerminal.store(fd);
    for (int i = 0; i < kEndingSignalCount; ++i) {
      ended_[i] = Replace(kEndingSignals[i], RestoreModeAndEnd, &endedPrevious_[i]);
    }
    stopped_ = Replace(SIGTSTP, RestoreModeAndStop, &stoppedPrevious_);
    continued_ = Replace(SIGCONT, MakeRawAgain, &continuedPrevious_);
  }
  cModeRestorer(const cModeRestorer&) = delete;
  cModeRestorer& operator=(const cModeRestorer&) = delete;
  ~cModeRestorer() {
    const int fd = modeTerminal.exchange(-1);
    tcsetattr(fd, TCSANOW, &modeSaved);
    for (int i = 0; i < kEndingSignalCount; ++i) {
      if (ended_[i]) sigaction(kEndingSignals[i], &endedPrevious_[i], nullptr);
    }
    if (stopped_) sigaction(SIGTSTP, &stoppedPrevious_, nullptr);
    if (continued_) sigaction(SIGCONT, &continuedPrevious_, nullptr);
  }

 private:
  static bool Replace(int signalNumber, void (*handler)(int), struct sigaction* previous) {
    sigaction(signalNumber, nullptr, previous);
    if (previous->sa_handler != SIG_DFL) return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr) == 0;
  }

  struct sigaction endedPrevious_[kEndingSignalCount];
  bool ended_[kEndingSignalCount];
  struct sigaction stoppedPrevious_;
  bool stopped_;
  struct sigaction continuedPrevious_;
  bool continued_;
};

// How long the next byte of a key that sends several may take: the bytes of
// one key arrive together, so a pause means that the key has ended (Esc alone).
constexpr int kKeyFollowMilliseconds = 100;

// How long a write to a blocked standard output waits once the process is
// ending by a signal.
constexpr int kEndingWriteMilliseconds = 1000;

// Waits until fd is ready for events, or the timeout (-1: none) has passed;
// false on the timeout and on a failure of the wait.
bool AwaitDescriptor(int fd, short events, int timeoutMilliseconds) {
  struct pollfd ready = {fd, events, 0};
  for (;;) {
    const int n = poll(&ready, 1, timeoutMilliseconds);
    if (n > 0) return true;  // also on an error or hang-up: the next call tells
    if (n == 0 || errno != EINTR) return false;
  }
}

// The next byte typed on the terminal fd within timeout milliseconds (-1: no
// limit), or -1.
int NextByte(int fd, int timeoutMilliseconds) {
  if (timeoutMilliseconds >= 0 && !AwaitDescriptor(fd, POLLIN, timeoutMilliseconds)) return -1;
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? byte : -1;
}
int Following(int fd) {
  return NextByte(fd, kKeyFollowMilliseconds);
}

void ConsumeControlSequence(int fd) {
  int byte = Following(fd);
  if (byte == '[') {
    Following(fd);
    return;
  }
  // Parameter and intermediate bytes, then the final byte; a bound keeps
  // a stream of digits from holding the wait.
  for (int i = 0; i < 32 && byte >= 0x20 && byte <= 0x3F; ++i) byte = Following(fd);
}

void ConsumeUtf8Rest(int fd, int lead) {
  const int continuations = lead >= 0xF0 && lead <= 0xF4   ? 3
                            : lead >= 0xE0 && lead <= 0xEF ? 2
                            : lead >= 0xC2 && lead <= 0xDF ? 1
                                                           : 0;
  for (int i = 0; i < continuations; ++i) {
    const int byte = Following(fd);
    if (byte < 0x80 || byte > 0xBF) return;
  }
}

// After the first byte of a key: the bytes of the same key. Escape
// sequences are CSI (ESC [ parameters final byte; the Linux console's
// function keys ESC [ [ letter), SS3 (ESC O letter) and Alt+key (ESC and the
// key, which may itself be a sequence or a UTF-8 letter).
void ConsumeRestOfKey(int fd, int first) {
  constexpr int kEscape = 0x1b;
  int byte = first;
  for (int escapes = 0; byte == kEscape && escapes < 2; ++escapes) {
    byte = Following(fd);
    if (byte == '[') return ConsumeControlSequence(fd);
    if (byte == 'O') {
      Following(fd);
      return;
    }
  }
  if (byte >= 0) ConsumeUtf8Rest(fd, byte);
}

// A terminal that takes control sequences: TERM names one, and not "dumb".
int32_t IsControlTerminal(int fd) {
  if (!isatty(fd)) return 0;
  const char* term = getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0 ? 1 : 0;
}

void WriteControl(const char* sequence) {
  if (StdoutIsTerminal())
    WriteStandardOutput(sequence, static_cast<uint32_t>(std::strlen(sequence)));
}

}  // namespace

void RestoreTerminalMode() {
  const int fd = modeTerminal.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &modeSaved);
}

void SetHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

[[noreturn]] void EndBySignal(int signalNumber) {
  SetHandler(signalNumber, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

cTerminal::cTerminal()
    : fd_(isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)
              ? open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)
              : -1) {}

cTerminal::~cTerminal() {
  if (fd_ >= 0) close(fd_);
}

int cTerminal::ReadKey() {
  struct termios saved;
  if (fd_ < 0 || tcgetattr(fd_, &saved) != 0) return -1;
  struct termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  cModeRestorer restorer(fd_, saved, raw);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return -1;
  const int key = NextByte(fd_, -1);
  if (key >= 0) ConsumeRestOfKey(fd_, key);
  return key;
}

int32_t StdoutIsTerminal() {
  return IsControlTerminal(STDOUT_FILENO);
}

int32_t StderrIsTerminal() {
  return IsControlTerminal(STDERR_FILENO);
}

std::atomic<bool> endingBySignal{false};

int32_t WriteStandardOutput(const void* data, uint32_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking output that is full for now: wait until it takes more.
      const int limit = endingBySignal.load() ? kEndingWriteMilliseconds : -1;
      if (AwaitDescriptor(STDOUT_FILENO, POLLOUT, limit)) continue;
      return Fail(kErrorWriteFault, 0);
    }
    return n == 0 ? Fail(kErrorWriteFault, 0) : FailErrno(0);
  }
  return 1;
}

int32_t AwaitStandardInput() {
  if (errno == EINTR) return 1;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
  return AwaitDescriptor(STDIN_FILENO, POLLIN, -1) ? 1 : 0;
}

void ClearScreen() {
  WriteControl("\x1b[H\x1b[2J");
}
void ClearToEndOfLine() {
  WriteControl("\x1b[K");
}

void WriteErrorStatus(const char* text) {
  std::fputs(text, stderr);
  std::fputs("\x1b[K", stderr);
  std::fflush(stderr);
}

void WaitKey() {
  cTerminal terminal;
  terminal.ReadKey();
}

}  // namespace posix_layer
