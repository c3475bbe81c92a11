// The platform layer on Win32: the table of platform calls on the Windows API,
// the console operations on the Windows console, and the processor-fault guard.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support/platform.h"

namespace {

// 16-bit text is char16_t in the program and wchar_t (also 16 bits) in Win32.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
const wchar_t* Wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
wchar_t* Wide(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}

const char16_t* CommandLine() {
  return reinterpret_cast<const char16_t*>(GetCommandLineW());
}

// A path that does not fit is cut to size - 1 units and the terminator, and
// the result is size, as Windows since Vista does; Windows XP and Wine leave
// the cut path unterminated, so the terminator is set here.
uint32_t ModuleFileName(void* module, char16_t* buffer, uint32_t size) {
  const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), Wide(buffer), size);
  if (length >= size && size > 0) buffer[size - 1] = 0;
  return length;
}

uint32_t LastError() {
  return GetLastError();
}

PlatformHandle CreateReadWrite(const char16_t* name) {
  return CreateFileW(Wide(name), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int32_t Write(PlatformHandle file, const void* data, uint32_t count, uint32_t* written) {
  DWORD done = 0;
  const BOOL ok = WriteFile(file, data, count, &done, nullptr);
  if (written) *written = done;
  return ok;
}

// Devices (NUL, a port) and pipes have no end to move and no stable storage:
// there is nothing to cut or flush, and the writes tell whether they take
// data. SetEndOfFile and FlushFileBuffers would fail on them (ERROR_INVALID_HANDLE,
// ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED), or wait for a pipe's reader.
bool IsDeviceOrPipe(PlatformHandle file) {
  const DWORD type = GetFileType(file);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}
int32_t Flush(PlatformHandle file) {
  if (IsDeviceOrPipe(file)) return 1;
  return FlushFileBuffers(file);
}
int32_t EndFile(PlatformHandle file) {
  if (IsDeviceOrPipe(file)) return 1;
  return SetEndOfFile(file);
}
// INVALID_HANDLE_VALUE is also the handle of the current process, which
// CloseHandle "closes" with success; as the value of a failed open it fails
// here like any other handle that names no file.
int32_t Close(PlatformHandle file) {
  if (file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return CloseHandle(file);
}
int32_t Delete(const char16_t* name) {
  return DeleteFileW(Wide(name));
}

PlatformHandle OpenToRead(const char16_t* name) {
  return CreateFileW(Wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int32_t Read(PlatformHandle file, void* data, uint32_t count, uint32_t* read) {
  DWORD done = 0;
  const BOOL ok = ReadFile(file, data, count, &done, nullptr);
  if (read) *read = done;
  return ok;
}

int32_t Replace(const char16_t* from, const char16_t* to) {
  return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// GetTempFileNameW takes a directory of at most MAX_PATH - 14 characters and
// fails a longer one with ERROR_BUFFER_OVERFLOW; Wine does not check, and
// overruns its MAX_PATH buffer. So the length is checked here, and the call
// writes into a buffer that holds the directory, a separator, three prefix
// units, eight hex digits and ".TMP" in any case.
static_assert(kLongestTempDirectory == MAX_PATH - 14);
constexpr size_t kTempNameTail = 1 + 3 + 8 + 4;

uint32_t TempFileName(const char16_t* dir, const char16_t* prefix, uint32_t unique,
                      char16_t* name) {
  const size_t length = dir != nullptr ? std::char_traits<char16_t>::length(dir) : 0;
  if (length > kLongestTempDirectory) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::vector<wchar_t> made(length + kTempNameTail + 1, L'\0');
  const UINT number = GetTempFileNameW(Wide(dir), Wide(prefix), unique, made.data());
  if (number == 0) return 0;
  const size_t madeLength = std::char_traits<wchar_t>::length(made.data());
  if (madeLength >= kPlatformMaxPath) {
    if (unique == 0) DeleteFileW(made.data());
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::copy(made.begin(), made.begin() + madeLength + 1, Wide(name));
  return number;
}

uint32_t FullPathName(const char16_t* name, uint32_t size, char16_t* buffer) {
  return GetFullPathNameW(Wide(name), size, Wide(buffer), nullptr);
}

// System libraries come from the system directory only, never from the
// program's directory or the current one, where a planted copy could lie.
void* LoadSystemLibrary(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  std::wstring wide;
  for (const char* c = fileName; *c != 0; ++c) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  return LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* ProcAddress(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int32_t ReleaseLibrary(void* module) {
  return FreeLibrary(static_cast<HMODULE>(module));
}

int32_t Sound(uint32_t style) {
  return MessageBeep(style);
}

// MessageBoxW answers 0 when it fails; Wine without a display answers -1.
// Both mean that no box was shown.
int32_t Box(const char16_t* text, const char16_t* caption, uint32_t style) {
  const int answer = MessageBoxW(nullptr, Wide(text), Wide(caption), style);
  return answer > 0 ? answer : 0;
}

// The console operations. A handle that is no console (a file, a pipe, the
// NUL device) fails GetConsoleMode, which keeps redirected output free of them.

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE) where it is a
// console, else null.
HANDLE ConsoleOf(DWORD standard) {
  HANDLE out = GetStdHandle(standard);
  return IsConsole(out) ? out : nullptr;
}

HANDLE ConsoleOutput() {
  return ConsoleOf(STD_OUTPUT_HANDLE);
}

int32_t StdoutIsConsole() {
  return ConsoleOutput() != nullptr;
}

int32_t StderrIsConsole() {
  return ConsoleOf(STD_ERROR_HANDLE) != nullptr;
}

// Blanks count cells from start with the current colours.
void BlankCells(HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info, COORD start, DWORD count) {
  DWORD done = 0;
  FillConsoleOutputCharacterW(out, L' ', count, start, &done);
  FillConsoleOutputAttribute(out, info.wAttributes, count, start, &done);
}

void ClearConsole() {
  HANDLE out = ConsoleOutput();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!out || !GetConsoleScreenBufferInfo(out, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  BlankCells(out, info, home, cells);
  SetConsoleCursorPosition(out, home);
}

void ClearLineEndOf(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!out || !GetConsoleScreenBufferInfo(out, &info)) return;
  if (info.dwCursorPosition.X >= info.dwSize.X) return;
  BlankCells(out, info, info.dwCursorPosition,
             static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X));
}

void ClearLineEnd() {
  ClearLineEndOf(ConsoleOutput());
}

void WriteErrorStatus(const char* text) {
  HANDLE out = ConsoleOf(STD_ERROR_HANDLE);
  if (!out) return;
  std::fflush(stderr);  // what the C library holds for it goes first
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  ClearLineEndOf(out);
}

// Keys that only modify others; pressing one alone does not end the wait.
bool IsModifierKey(WORD key) {
  static const WORD kModifiers[] = {VK_SHIFT,   VK_CONTROL, VK_MENU, VK_CAPITAL,
                                    VK_NUMLOCK, VK_SCROLL,  VK_LWIN, VK_RWIN};
  for (WORD modifier : kModifiers) {
    if (key == modifier) return true;
  }
  return false;
}

// Reads input events from the console itself (CONIN$, whatever standard input
// is) until one key goes down. Key releases, mouse and window events are
// dropped; events after the key stay queued. Nothing is echoed, and text that
// the C library has already read from standard input stays where it is. A
// key is one event whatever it types (an arrow, Alt+key, a letter beyond
// ASCII). The wait takes place where a person is at the console: standard
// input or standard output is one.
void WaitConsoleKey() {
  if (!ConsoleOutput() && !IsConsole(GetStdHandle(STD_INPUT_HANDLE))) return;
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  if (IsConsole(in)) {
    INPUT_RECORD record;
    DWORD count = 0;
    while (ReadConsoleInputW(in, &record, 1, &count) && count == 1) {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (record.EventType == KEY_EVENT && key.bKeyDown && !IsModifierKey(key.wVirtualKeyCode)) {
        break;
      }
    }
  }
  CloseHandle(in);
}

// Standard output goes through the C library's text stream, which writes
// each line end as CR LF; the text is flushed before the call returns.
int32_t WriteStandardOutput(const void* data, uint32_t count) {
  SetLastError(ERROR_SUCCESS);
  if (std::fwrite(data, 1, count, stdout) == count && std::fflush(stdout) == 0) return 1;
  std::clearerr(stdout);
  DWORD code = GetLastError();
  // A pipe whose reader has gone fails with "the pipe is being closed" or
  // "no process is on the other end of the pipe".
  if (code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED) code = ERROR_BROKEN_PIPE;
  SetLastError(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
  return 0;
}

// Reads of standard input block on Windows: a failed read is a real one.
int32_t AwaitStandardInput() {
  return 0;
}

void (*controlEventAction)() = nullptr;

// Runs on a thread the system starts for the event; the default handler
// after it ends the process as for any console program.
BOOL WINAPI OnControlEvent(DWORD) {
  if (controlEventAction != nullptr) controlEventAction();
  return FALSE;
}

void WatchControlEvents(void (*onEnd)()) {
  if (controlEventAction != nullptr) return;
  controlEventAction = onEnd;
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

// The fault guard. A vectored handler sees a processor fault first; when a
// guarded call is running it sends the faulting thread on to EscapeFault,
// which jumps back into GuardedCall. The jump is made from that ordinary
// context rather than from inside the handler, so the system's exception
// dispatch finishes normally. Other exceptions (C++ throws among them) go on
// to their usual handlers. Being first, the handler also takes a fault that
// a routine inside the guarded call would have handled by an SEH frame of
// its own; the call then ends as for any other fault.

struct FaultGuard {
  void* jump[5];  // __builtin_setjmp buffer
  FaultGuard* outer;
};
FaultGuard* ActiveGuard = nullptr;  // innermost running guarded call

const DWORD kGuardedFaults[] = {
    EXCEPTION_ACCESS_VIOLATION,      EXCEPTION_IN_PAGE_ERROR,
    EXCEPTION_DATATYPE_MISALIGNMENT, EXCEPTION_ARRAY_BOUNDS_EXCEEDED,
    EXCEPTION_INT_DIVIDE_BY_ZERO,    EXCEPTION_INT_OVERFLOW,
    EXCEPTION_FLT_DIVIDE_BY_ZERO,    EXCEPTION_FLT_INVALID_OPERATION,
    EXCEPTION_FLT_OVERFLOW,          EXCEPTION_FLT_UNDERFLOW,
    EXCEPTION_FLT_INEXACT_RESULT,    EXCEPTION_FLT_DENORMAL_OPERAND,
    EXCEPTION_FLT_STACK_CHECK,       EXCEPTION_ILLEGAL_INSTRUCTION,
    EXCEPTION_PRIV_INSTRUCTION,
};

bool IsGuardedFault(DWORD code) {
  for (DWORD fault : kGuardedFaults) {
    if (code == fault) return true;
  }
  return false;
}

[[noreturn]] void EscapeFault() {
  __builtin_longjmp(ActiveGuard->jump, 1);
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* info) {
  if (!ActiveGuard || !IsGuardedFault(info->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Continue in EscapeFault on the faulting stack, below the faulting frame,
  // aligned as at a function's entry (8 below a 16-byte boundary).
  CONTEXT* context = info->ContextRecord;
  context->Rsp = ((context->Rsp - 256) & ~DWORD64{15}) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&EscapeFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallFaultHandler() {
  static const bool installed = AddVectoredExceptionHandler(1, FaultHandler) != nullptr;
  (void)installed;
}

// Keeps ActiveGuard right when a language exception leaves the guarded call.
class cGuardScope {
 public:
  explicit cGuardScope(FaultGuard* guard) : guard_(guard) {
    guard_->outer = ActiveGuard;
    ActiveGuard = guard_;
  }
  cGuardScope(const cGuardScope&) = delete;
  cGuardScope& operator=(const cGuardScope&) = delete;
  ~cGuardScope() { ActiveGuard = guard_->outer; }

 private:
  FaultGuard* guard_;
};

int32_t GuardedCall(void (*fn)(void*), void* arg) {
  InstallFaultHandler();
  FaultGuard guard;
  guard.outer = ActiveGuard;
  if (__builtin_setjmp(guard.jump) != 0) {
    // Back from EscapeFault: the scope below was left without its destructor.
    ActiveGuard = guard.outer;
    return 1;
  }
  cGuardScope scope(&guard);
  fn(arg);
  return 0;
}

uint64_t PhysicalMemory() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

struct ThreadStart {
  void (*body)(void*);
  void* arg;
};

DWORD WINAPI RunThreadStart(LPVOID start) {
  const ThreadStart run = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  run.body(run.arg);
  return 0;
}

// The stack size is what the thread reserves; pages are committed as it grows.
bool StartThread(void (*body)(void*), void* arg, size_t stackBytes) {
  ThreadStart* start = new (std::nothrow) ThreadStart{body, arg};
  if (start == nullptr) return false;
  const HANDLE thread = CreateThread(nullptr, stackBytes, RunThreadStart, start,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

void* ReservePages(size_t bytes) {
  if (bytes == 0) return nullptr;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE);
}

// Committing pages already committed is allowed and keeps their contents.
bool CommitPages(void* block, size_t bytes) {
  return bytes == 0 || VirtualAlloc(block, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// Decommitting takes every page the range touches: it starts at the first
// page wholly past `keep`.
void DecommitPages(void* block, size_t keep, size_t bytes) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  const size_t from = (keep + page - 1) / page * page;
  if (block == nullptr || from >= bytes) return;
  VirtualFree(static_cast<char*>(block) + from, bytes - from, MEM_DECOMMIT);
}

void FreePages(void* block, size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace

PlatformCalls Platform = {
    .getCommandLine = CommandLine,
    .getModuleFileName = ModuleFileName,
    .getLastError = LastError,
    .createFile = CreateReadWrite,
    .writeFile = Write,
    .flushFileBuffers = Flush,
    .setEndOfFile = EndFile,
    .closeHandle = Close,
    .deleteFile = Delete,
    .openFileToRead = OpenToRead,
    .readFile = Read,
    .replaceFile = Replace,
    .getTempFileName = TempFileName,
    .getFullPathName = FullPathName,
    .loadLibrary = LoadSystemLibrary,
    .getProcAddress = ProcAddress,
    .freeLibrary = ReleaseLibrary,
    .messageBeep = Sound,
    .messageBox = Box,
    .stdoutIsTerminal = StdoutIsConsole,
    .clearScreen = ClearConsole,
    .clearToEndOfLine = ClearLineEnd,
    .stderrIsTerminal = StderrIsConsole,
    .writeErrorStatus = WriteErrorStatus,
    .waitKey = WaitConsoleKey,
    .writeStandardOutput = WriteStandardOutput,
    .awaitStandardInput = AwaitStandardInput,
    .watchEndingSignals = WatchControlEvents,
    .guardedCall = GuardedCall,
    .physicalMemory = PhysicalMemory,
    .reservePages = ReservePages,
    .commitPages = CommitPages,
    .decommitPages = DecommitPages,
    .freePages = FreePages,
    .startThread = StartThread,
};

// Windows has no signal for a broken pipe (the write fails) and the console
// needs no set-up; the fault handler is installed early so that it comes
// before any handler a loaded module may add.
void PlatformStartup() {
  InstallFaultHandler();
}
