// Console lines, prompts and the standard input stream: the bodies of console.h.
// Output goes through stdio; the clear operations come from the platform layer
// and act only when standard output is a terminal. Every write and flush is
// checked, and a console that can no longer be written ends the process.
#include "app/console.h"

#include <cstdlib>

#include "support/platform.h"

cInputStream ConsoleInput(stdin);

namespace {

bool outputIsTerminal = false;
const char* scriptName = nullptr;  // set: a job run without the dialogue

[[noreturn]] void EndQuietly() {
  std::_Exit(0);
}

void (*consoleLostHandler)() = EndQuietly;

// A closed standard output or a broken pipe shows as the stream's error flag.
void CheckOutput() {
  if (!std::ferror(stdout)) return;
  static bool lost = false;
  if (lost) return;
  lost = true;
  consoleLostHandler();
  EndQuietly();  // a handler that returns must not let the dialogue run on blind
}

void FlushOutput() {
  std::fflush(stdout);
  CheckOutput();
}

void WriteText(const char* text) {
  if (text == nullptr) return;
  std::fputs(text, stdout);
  CheckOutput();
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

}  // namespace

int cInputStream::Peek() {
  if (pending_ == kNone) pending_ = std::fgetc(source_);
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
  outputIsTerminal = Platform.stdoutIsTerminal() != 0;
  // Redirected output is written in large blocks; a terminal keeps its own
  // buffering, and every console operation and read flushes first anyway.
  if (!outputIsTerminal) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void ConsoleStartupForScripts(const char* programName) {
  scriptName = programName;
  outputIsTerminal = false;
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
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
  FlushOutput();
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
  WriteText(text1);
  WriteText(text2);
  WriteText(text3);
  WriteText(text4);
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
  consoleLostHandler = handler != nullptr ? handler : EndQuietly;
}
