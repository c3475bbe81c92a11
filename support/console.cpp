// Console lines, prompts and the standard input stream: the bodies of console.h.
// Output is gathered in one buffer and written through the platform layer:
// at once before every console operation, read and key wait, in whole lines
// when a block is full, and by a flusher thread once the oldest text has
// waited kLineDelay, so that a result line reaches redirected output in time
// while a fast listing is still written in large blocks. A console that can
// no longer be written ends the process.
#include "support/console.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/platform.h"

cInputStream ConsoleInput(stdin);

namespace {

constexpr size_t kBlockSize = 1 << 16;
constexpr auto kLineDelay = std::chrono::milliseconds(100);
// Exit statuses: a console that failed, and a reader that has gone (the
// status of a writer ended by SIGPIPE, which pipelines expect).
constexpr int kExitConsoleLost = 1;
constexpr int kExitReaderGone = 128 + 13;

using Clock = std::chrono::steady_clock;

// The output buffer and its state, shared with the flusher thread and the
// ending-signal watcher; never destroyed, as those threads outlive main.
struct cConsoleOutput {
  std::timed_mutex lock;
  std::condition_variable_any textWaiting;
  std::string pending;             // text not yet written
  Clock::time_point pendingSince;  // when pending last became non-empty
  uint32_t lostError = 0;          // the error of the write that failed; 0 while none did
};
cConsoleOutput& Output = *new cConsoleOutput;

bool outputIsTerminal = false;
// A job run without the dialogue shows its status line on standard error,
// where that is a terminal, so that its standard output holds the lines only.
bool statusToError = false;
void (*consoleLostHandler)() = nullptr;
const char* scriptName = nullptr;  // set: a job run without the dialogue

struct ErrorName {
  uint32_t code;
  const char* text;
};

// The failures a console write usually reports.
constexpr ErrorName kConsoleErrors[] = {
    {kErrorInvalidHandle, "standard output is not open"},
    {kErrorDiskFull, "no space left on the device"},
    {kErrorHandleDiskFull, "no space left on the device"},
    {kErrorIoDevice, "I/O device error"},
    {kErrorAccessDenied, "access denied"},
    {kErrorFileTooLarge, "file too large"},
    {kErrorWriteFault, "write fault"},
};

// The end of the last whole line of text: after its last line feed and the
// space that the line routines put after it; 0 when no line is whole.
size_t WholeLinesEnd(const std::string& text) {
  size_t end = text.rfind('\n');
  if (end == std::string::npos) return 0;
  ++end;
  if (end < text.size() && text[end] == ' ') ++end;
  return end;
}

// Writes the first count bytes of the pending text; the lock is held. After a
// failure nothing more is written.
void WritePending(size_t count) {
  if (count == 0 || Output.lostError != 0) return;
  if (Platform.writeStandardOutput(Output.pending.data(), static_cast<uint32_t>(count))) {
    Output.pending.erase(0, count);
    return;
  }
  const uint32_t code = Platform.getLastError();
  Output.lostError = code != 0 ? code : kErrorWriteFault;
  Output.pending.clear();
}

void FlushLinesInTime() {
  std::unique_lock<std::timed_mutex> held(Output.lock);
  for (;;) {
    if (Output.pending.empty()) {
      Output.textWaiting.wait(held);
      continue;
    }
    const Clock::time_point due = Output.pendingSince + kLineDelay;
    if (Clock::now() < due) {
      Output.textWaiting.wait_until(held, due);
      continue;
    }
    WritePending(WholeLinesEnd(Output.pending));
    Output.pendingSince = Clock::now();  // a part of a line left waits once more
  }
}

// Runs when a signal ends the process: the whole lines written so far reach
// standard output, and the lock stays taken so that nothing follows them. An
// output that stays blocked does not hold the end.
void ShowWholeLinesAtEnd() {
  if (!Output.lock.try_lock_for(std::chrono::seconds(1))) return;
  WritePending(WholeLinesEnd(Output.pending));
}

// Set once the end for a lost console has begun: what the handler writes on
// the console meanwhile (a message box after the console text) goes nowhere.
bool endingWithoutConsole = false;

[[noreturn]] void EndWithoutConsole(uint32_t code) {
  endingWithoutConsole = true;
  if (consoleLostHandler != nullptr) consoleLostHandler();
  if (code == kErrorBrokenPipe) std::_Exit(kExitReaderGone);
  const char* name = nullptr;
  for (const ErrorName& row : kConsoleErrors) {
    if (row.code == code) name = row.text;
  }
  if (name != nullptr) {
    std::fprintf(stderr, "Can't write to the console (error %u: %s)\n", static_cast<unsigned>(code),
                 name);
  } else {
    std::fprintf(stderr, "Can't write to the console (error %u)\n", static_cast<unsigned>(code));
  }
  std::fflush(stderr);
  std::_Exit(kExitConsoleLost);
}

// Takes the output buffer for one step of the dialogue's thread; a failed
// write, by this thread or by the flusher, ends the process when it is let go.
class cOutputTurn {
 public:
  cOutputTurn() : held_(Output.lock) {}
  cOutputTurn(const cOutputTurn&) = delete;
  cOutputTurn& operator=(const cOutputTurn&) = delete;
  ~cOutputTurn() {
    const uint32_t lost = Output.lostError;
    held_.unlock();
    if (lost != 0 && !endingWithoutConsole) EndWithoutConsole(lost);
  }

  void Append(const char* text) {
    if (text == nullptr) return;
    if (Output.pending.empty()) {
      Output.pendingSince = Clock::now();
      Output.textWaiting.notify_one();
    }
    Output.pending += text;
  }
  void WriteAll() { WritePending(Output.pending.size()); }
  void WriteWholeBlocks() {
    if (Output.pending.size() >= kBlockSize) WritePending(WholeLinesEnd(Output.pending));
  }

 private:
  std::unique_lock<std::timed_mutex> held_;
};

void FlushOutput() {
  cOutputTurn turn;
  turn.WriteAll();
}

void WriteText(const char* text) {
  cOutputTurn turn;
  turn.Append(text);
  turn.WriteWholeBlocks();
}

void ClearToEndOfLine() {
  if (!outputIsTerminal) return;
  FlushOutput();
  Platform.clearToEndOfLine();
}

void WriteLineBreak() {
  ClearToEndOfLine();
  WriteText("\n ");
  ClearToEndOfLine();
}

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// The platform's message box, shown after the console text written before it
// (the box may share the output, as on POSIX, or stand above the window).
int32_t (*platformMessageBox)(const char16_t*, const char16_t*, uint32_t) = nullptr;

int32_t MessageBoxAfterConsole(const char16_t* text, const char16_t* caption, uint32_t style) {
  FlushOutput();
  return platformMessageBox(text, caption, style);
}

}  // namespace

int cInputStream::Peek() {
  while (pending_ == kNone) {
    pending_ = std::fgetc(source_);
    // A non-blocking standard input that is empty for now has not ended.
    if (pending_ == EOF && source_ == stdin && std::ferror(source_) &&
        Platform.awaitStandardInput()) {
      std::clearerr(source_);
      pending_ = kNone;
    }
  }
  return pending_;
}

// End of input stays pending, so that nothing is read after it.
int cInputStream::Get() {
  const int c = Peek();
  if (c != EOF) pending_ = kNone;
  return c;
}

bool cInputStream::SkipWhiteSpace() {
  while (IsWhiteSpace(Peek())) Get();
  return Peek() != EOF;
}

// The steps every extraction starts with: refuse at once after any earlier
// failure or end, show what is pending on the console, skip to the answer.
bool cInputStream::BeginRead() {
  if (failed_ || ended_) {
    failed_ = true;
    return false;
  }
  FlushOutput();
  if (!SkipWhiteSpace()) {
    ended_ = true;
    failed_ = true;
    return false;
  }
  return true;
}

int32_t cInputStream::ReadLong(int32_t* value) {
  if (!BeginRead()) return 0;

  const int sign = Peek();
  const bool negative = sign == '-';
  if (sign == '-' || sign == '+') Get();

  // Digits beyond the 32-bit range only need to keep the magnitude too large.
  constexpr int64_t kTooLarge = int64_t{INT32_MAX} + 2;
  int64_t magnitude = 0;
  bool anyDigit = false;
  while (IsDigit(Peek())) {
    magnitude = magnitude * 10 + (Get() - '0');
    if (magnitude > kTooLarge) magnitude = kTooLarge;
    anyDigit = true;
  }
  if (Peek() == EOF) ended_ = true;
  if (!anyDigit) {
    failed_ = true;
    return 0;
  }
  const int64_t number = negative ? -magnitude : magnitude;
  if (number > INT32_MAX || number < INT32_MIN) {
    *value = negative ? INT32_MIN : INT32_MAX;
    failed_ = true;
    return 0;
  }
  *value = static_cast<int32_t>(number);
  return 1;
}

int32_t cInputStream::ReadChar(char* c) {
  if (!BeginRead()) return 0;
  *c = static_cast<char>(Get());
  return 1;
}

int32_t cInputStream::ReadWord(std::string* word) {
  if (!BeginRead()) return 0;
  // The whole word is consumed, but only its first kMaxWordLength characters
  // are kept: an endless word must not exhaust the memory.
  std::string taken;
  while (Peek() != EOF && Peek() != '\0' && !IsWhiteSpace(Peek())) {
    const char c = static_cast<char>(Get());
    if (taken.size() < kMaxWordLength) taken.push_back(c);
  }
  if (Peek() == EOF) ended_ = true;
  if (taken.empty()) {
    failed_ = true;
    return 0;
  }
  *word = taken;
  return 1;
}

void ConsoleStartup() {
  // Whether standard output is a terminal is asked at every call (tests swap
  // the platform); the rest is set up once.
  outputIsTerminal = Platform.stdoutIsTerminal() != 0;
  statusToError = false;
  static bool started = false;
  if (started) return;
  started = true;
  platformMessageBox = Platform.messageBox;
  Platform.messageBox = MessageBoxAfterConsole;
  // Without the flusher, lines still go out with every full block and flush.
  try {
    std::thread(FlushLinesInTime).detach();
  } catch (const std::system_error&) {
  }
  Platform.watchEndingSignals(ShowWholeLinesAtEnd);
}

void ConsoleStartupForScripts(const char* programName) {
  ConsoleStartup();
  scriptName = programName;
  outputIsTerminal = false;
  statusToError = Platform.stderrIsTerminal() != 0;
}

bool ConsoleIsForScripts() {
  return scriptName != nullptr;
}

void WriteResultLine(const char* line) {
  if (scriptName == nullptr) {
    WriteThenNewLine(" ", line);
    return;
  }
  WriteText(line);
  WriteText("\n");
}

void FlushConsole() {
  FlushOutput();
}

void ClearScreen() {
  if (!outputIsTerminal) return;
  FlushOutput();
  Platform.clearScreen();
}

void WriteTexts(const char* text1, const char* text2, const char* text3, const char* text4) {
  cOutputTurn turn;
  for (const char* text : {text1, text2, text3, text4}) turn.Append(text);
  turn.WriteWholeBlocks();
}

void WriteAfterNewLine(const char* text1, const char* text2, const char* text3, const char* text4) {
  WriteLineBreak();
  WriteTexts(text1, text2, text3, text4);
}

void WriteThenNewLine(const char* text1, const char* text2, const char* text3, const char* text4) {
  WriteTexts(text1, text2, text3, text4);
  WriteLineBreak();
}

void ReportError(const char* text1, const char* text2, const char* text3, const char* text4) {
  if (scriptName != nullptr) {
    std::fputs(scriptName, stderr);
    std::fputs(": ", stderr);
    for (const char* text : {text1, text2, text3, text4}) {
      if (text != nullptr) std::fputs(text, stderr);
    }
    std::fputs("\n", stderr);
    return;
  }
  WriteAfterNewLine(text1, text2);
  WriteThenNewLine(text3, text4);
}

void ShowTitle(const char* text1, const char* text2, const char* text3, const char* text4,
               const char* text5) {
  ClearScreen();
  for (const char* text : {text1, text2, text3, text4, text5}) {
    if (text != nullptr) WriteAfterNewLine(text);
  }
  WriteText("\n");
}

void WriteStatus(const char* text) {
  if (statusToError) {
    FlushOutput();  // the lines before it first, so that it stands after them
    Platform.writeErrorStatus(text);
    return;
  }
  if (!outputIsTerminal) return;
  WriteText(text);
  ClearToEndOfLine();
  FlushOutput();
}

int32_t PromptLong(const char* prompt) {
  WriteTexts(" ", prompt, " ");
  ClearToEndOfLine();
  // A number beyond the 32-bit range comes back clamped but is not what was
  // typed; like any failed read it gives the value every caller refuses.
  int32_t value = kNoNumber;
  if (!ConsoleInput.ReadLong(&value)) return kNoNumber;
  return value;
}

void WaitForKey() {
  FlushOutput();
  Platform.waitKey();
}

void SetConsoleLostHandler(void (*handler)()) {
  consoleLostHandler = handler;
}
