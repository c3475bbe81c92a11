// What the files of the platform layer on Linux and other POSIX systems share.
// Each entry keeps the results, the Win32 error codes, the sharing and the
// path rules of the Win32 call it stands for:
// - Errors: every failing call sets the layer's own last-error value to the
//   Win32 code matching errno; successful calls leave it alone.
// - Paths: inside the program a backslash separates; here it becomes '/', and
//   paths coming from the system get backslashes. Bytes of the system's names
//   become 16-bit units by sign extension and go back as their low 8 bits, so
//   any name survives the round trip; units that are no widened byte (only
//   made by the program itself) go out as UTF-8. Only '/' separates the
//   system's paths: a backslash or a colon in them is part of a name and
//   comes in as a mark that the program's path rules take for no separator.
// - Files: a handle is the descriptor cast to a pointer; descriptors 0..2 are
//   never handed out. The exclusive advisory lock (flock) of every open file
//   stands for FILE_SHARE_READ: a second opener fails with a sharing
//   violation while readers that take no lock are unaffected. A writer that
//   takes no lock refuses the open too where Linux can tell (see
//   HeldOpenForWriting in files.cpp).
// - The message box is a framed text on standard error; it waits for a key on
//   the terminal where there is one (see MessageBox in signals_box.cpp).
// - Console: standard output is written with write(2), waiting on a full
//   non-blocking output; keys are read whole from the controlling terminal;
//   Ctrl+C, SIGTERM and SIGHUP reach a watcher thread through a pipe.
//
// platform.cpp fills the table from the entries declared at the end.
#pragma once

#include <errno.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "support/platform.h"

namespace posix_layer {

// ---- Error codes (platform.cpp) ----

extern thread_local uint32_t lastError;

// The Win32 code for errno e. A missing name is a missing file when its
// directory exists and a missing path otherwise, as on Windows.
uint32_t CodeOfErrno(int e, const std::string* path = nullptr);

template <class T>
T Fail(uint32_t code, T result) {
  lastError = code;
  return result;
}

template <class T>
T FailErrno(T result, const std::string* path = nullptr) {
  return Fail(CodeOfErrno(errno, path), result);
}

// ---- Text at the edge (text.cpp) ----

// 16-bit text for the system: a widened byte or a name mark gives the byte
// back; any other unit (a surrogate pair joined) is written in UTF-8. With
// paths, '\' is '/'.
std::string Narrow(const char16_t* s, bool path);
// System text for the program: every byte widened by sign extension; with
// paths, '/' becomes '\', and a backslash or a colon its name mark.
std::u16string Widen(const std::string& s, bool path);
std::string PosixPath(const char16_t* name);
// Copies text with its terminator to buffer, which has room for it.
void CopyOut(const std::u16string& text, char16_t* buffer);

// ---- Descriptors (files.cpp) ----

// Moves a new descriptor above the standard streams (when one of them was
// closed, open can return 0..2).
int AboveStandardStreams(int fd);

// ---- Terminal and signals (terminal.cpp) ----

void SetHandler(int signalNumber, void (*handler)(int), int flags);
// Ends the process by signalNumber with its default action, from a handler
// of it or from any thread.
[[noreturn]] void EndBySignal(int signalNumber);
// Puts back the mode of a terminal that a key read has taken out of its line
// mode; safe in a signal handler.
void RestoreTerminalMode();

// Set when the process is ending by a signal: writes to a blocked output
// then wait a bounded time only, and the end comes after kEndingMilliseconds
// at the latest.
extern std::atomic<bool> endingBySignal;
constexpr int kEndingMilliseconds = 2000;

// The controlling terminal, opened only where a person is at it (standard
// input or standard output is a terminal): keys are read from it, never from
// standard input.
class cTerminal {
 public:
  cTerminal();
  cTerminal(const cTerminal&) = delete;
  cTerminal& operator=(const cTerminal&) = delete;
  ~cTerminal();

  bool present() const { return fd_ >= 0; }

  // One key without echo and without waiting for a line: its first byte, the
  // rest of the key consumed; -1 on failure.
  int ReadKey();

 private:
  int fd_;
};

// ---- The entries of the table, by the file that holds them ----

// platform.cpp
uint32_t GetLastError();

// process.cpp
const char16_t* GetCommandLine();
uint32_t GetModuleFileName(void* module, char16_t* buffer, uint32_t size);
void* LoadLibrary(const char* fileName);
void* GetProcAddress(void* module, const char* name);
int32_t FreeLibrary(void* module);
uint64_t PhysicalMemory();
void* ReservePages(size_t bytes);
bool CommitPages(void* block, size_t bytes);
void DecommitPages(void* block, size_t keep, size_t bytes);
void FreePages(void* block, size_t bytes);
// Once at start-up: few malloc arenas where the address space is limited.
void LimitMallocArenas();
bool StartThread(void (*body)(void*), void* arg, size_t stackBytes);

// files.cpp
PlatformHandle CreateFile(const char16_t* name);
int32_t WriteFile(PlatformHandle file, const void* data, uint32_t count, uint32_t* written);
int32_t FlushFileBuffers(PlatformHandle file);
int32_t SetEndOfFile(PlatformHandle file);
int32_t CloseHandle(PlatformHandle file);
int32_t DeleteFile(const char16_t* name);
PlatformHandle OpenFileToRead(const char16_t* name);
int32_t ReadFile(PlatformHandle file, void* data, uint32_t count, uint32_t* read);
int32_t ReplaceFile(const char16_t* from, const char16_t* to);
uint32_t GetTempFileName(const char16_t* dir, const char16_t* prefix, uint32_t unique,
                         char16_t* name);
uint32_t GetFullPathName(const char16_t* name, uint32_t size, char16_t* buffer);

// terminal.cpp
int32_t StdoutIsTerminal();
int32_t StderrIsTerminal();
void ClearScreen();
void ClearToEndOfLine();
void WriteErrorStatus(const char* text);
void WaitKey();
int32_t WriteStandardOutput(const void* data, uint32_t count);
int32_t AwaitStandardInput();

// signals_box.cpp
void WatchEndingSignals(void (*onEnd)());
int32_t MessageBeep(uint32_t style);
int32_t MessageBox(const char16_t* text, const char16_t* caption, uint32_t style);

// fault_guard.cpp
int32_t GuardedCall(void (*fn)(void*), void* arg);

}  // namespace posix_layer
