// Console lines, prompts and the standard input stream. Every text the program
// shows passes through these routines. Line breaks are written as "\n " with a
// clear-to-end-of-line just before and after; the console operations act only
// where standard output is a terminal that takes them, so redirected output
// holds the texts alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Standard input as the dialogue reads it: skips white space, keeps the unread
// rest of a line for the next read, and has a sticky error state. Once any flag
// is set, every later read fails at once without reading.
class cInputStream {
 public:
  explicit cInputStream(std::FILE* source) : source_(source) {}
  cInputStream(const cInputStream&) = delete;
  cInputStream& operator=(const cInputStream&) = delete;

  // Integer extraction: optional sign, decimal digits. Returns 1 and sets
  // *value on success. A value beyond the signed 32-bit range is clamped into
  // *value and fails; a read without digits fails and leaves *value alone.
  int32_t ReadLong(int32_t* value);
  // Character extraction: one character after the white space.
  int32_t ReadChar(char* c);
  // Word extraction: characters up to white space, NUL or end of input. A
  // longer word is consumed whole and kept cut to kMaxWordLength characters,
  // far more than any file name the program accepts.
  static constexpr size_t kMaxWordLength = 4096;
  int32_t ReadWord(std::string* word);

  // Starts over on another source with a clear state; for test drivers that
  // run the whole dialogue many times in one process.
  void Restart(std::FILE* source) {
    source_ = source;
    pending_ = kNone;
    failed_ = ended_ = false;
  }

  bool failed() const { return failed_; }
  bool ended() const { return ended_; }

 private:
  int Peek();
  int Get();
  bool SkipWhiteSpace();  // false when the input ended first
  bool BeginRead();       // false when the read fails before its first character

  std::FILE* source_;
  int pending_ = kNone;  // one character read ahead, or kNone
  bool failed_ = false;
  bool ended_ = false;
  static constexpr int kNone = -2;
};

// The one stream on standard input that every read of the program shares.
extern cInputStream ConsoleInput;

// At start: finds out whether standard output is a terminal (again at each
// call) and, at the first call only, starts the thread that writes waiting
// lines in time, makes the message box come after
// the console text written before it, and makes Ctrl+C, SIGTERM and SIGHUP
// end the process with every whole line written so far shown.
void ConsoleStartup();

// Sets up the console for a job run without the dialogue, instead of
// ConsoleStartup: no console operations on standard output even on a
// terminal, result lines written plain, error reports as one line on
// standard error after the program's name, and the status line on standard
// error where that is a terminal.
void ConsoleStartupForScripts(const char* programName);
bool ConsoleIsForScripts();

// One result line: in the dialogue " " and the line through WriteThenNewLine;
// for scripts the line alone and a line feed (out in time like every line).
void WriteResultLine(const char* line);

// Writes out what standard output still holds (at the end of the dialogue).
void FlushConsole();

void ClearScreen();
void WriteTexts(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr,
                const char* text4 = nullptr);
void WriteAfterNewLine(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr,
                       const char* text4 = nullptr);
void WriteThenNewLine(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr,
                      const char* text4 = nullptr);
void ReportError(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr,
                 const char* text4 = nullptr);
void ShowTitle(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr,
               const char* text4 = nullptr, const char* text5 = nullptr);

// Where standard output is a terminal (for a job without the dialogue:
// standard error): writes the text at the cursor, clears the rest of the
// line and flushes; nothing elsewhere. For a status line that its writer
// takes back with backspaces.
void WriteStatus(const char* text);

// The value PromptLong returns when its read failed (no digits, ended or
// failed input, a number beyond the 32-bit range): below every range that a
// caller accepts, so that the caller rejects it.
constexpr int32_t kNoNumber = INT32_MIN;

// Writes " ", the prompt and " ", clears to the end of the line and reads one number.
int32_t PromptLong(const char* prompt);

// Flushes standard output and waits for one key on the terminal, without echo;
// returns at once where there is no terminal. Standard input is left untouched.
void WaitForKey();

// When standard output can no longer be written, the process ends: quietly
// with status 141 when the reader has gone (a broken pipe), else with one
// line on standard error naming the error and status 1. The handler runs on
// the dialogue's thread before that; the dialogue's closes the a-file, so
// that it keeps every line written to it, whole.
void SetConsoleLostHandler(void (*handler)());
