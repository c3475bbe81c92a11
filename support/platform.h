// The thin platform layer: every call from the program into the operating
// system goes through the table `Platform`. Each target has its own sources
// that fill it (support/posix/ on POSIX, platform_win32.cpp on Windows);
// nothing else includes an OS header. The entries mirror the Win32 functions
// the program relies on, so on every target they keep the Win32 results,
// error codes, sharing and path rules. Tests swap single entries to inject
// faults.
//
// Paths inside the program use the Windows rules: a backslash or a colon
// separates, and the layer translates to the target's own form at its edge.
// 16-bit text is char16_t on every target.
#pragma once

#include <cstddef>
#include <cstdint>

using PlatformHandle = void*;

// The value of a handle that names no open file (Win32 INVALID_HANDLE_VALUE).
inline PlatformHandle InvalidPlatformHandle() {
  return reinterpret_cast<PlatformHandle>(~std::uintptr_t{0});
}

// Win32 error codes, as getLastError reports them on every target.
enum PlatformError : uint32_t {
  kErrorNone = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorWriteFault = 29,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleDiskFull = 39,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorBufferOverflow = 111,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorModNotFound = 126,
  kErrorProcNotFound = 127,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameExcedRange = 206,
  kErrorFileTooLarge = 223,
  kErrorDirectory = 267,
  kErrorFileInvalid = 1006,  // the open file was changed from outside
  kErrorIoDevice = 1117,
};

// Message box styles and answers, with their Win32 values.
enum PlatformMessageStyle : uint32_t {
  kMbOk = 0x0,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbTaskModal = 0x2000,
  kMbSetForeground = 0x10000,
  kMbTopmost = 0x40000,
};
enum PlatformMessageAnswer : int32_t { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// The longest path the temporary-name call writes, terminator included.
constexpr uint32_t kPlatformMaxPath = 260;
// The longest directory the temporary-name call takes (room for a separator,
// the prefix, the hex number and ".TMP"); longer ones fail with
// kErrorBufferOverflow.
constexpr uint32_t kLongestTempDirectory = kPlatformMaxPath - 14;

struct PlatformCalls {
  // Process and modules.
  const char16_t* (*getCommandLine)();  // GetCommandLineW; the program path comes first
  // GetModuleFileNameW: writes the module's full path (null module: the
  // program), cut to size units with a terminator; returns the units written
  // without the terminator, or 0 on failure.
  uint32_t (*getModuleFileName)(void* module, char16_t* buffer, uint32_t size);
  uint32_t (*getLastError)();  // GetLastError: the code of the last failed call

  // Files. createFile opens for reading and writing, creates a missing file,
  // keeps the content of an existing one and lets others open it for reading
  // only (CreateFileW with FILE_SHARE_READ and OPEN_ALWAYS); it returns
  // InvalidPlatformHandle() on failure.
  PlatformHandle (*createFile)(const char16_t* name);
  int32_t (*writeFile)(PlatformHandle file, const void* data, uint32_t count, uint32_t* written);
  // Flushes a file to stable storage; on a device or a pipe, which has
  // nothing to flush, it succeeds.
  int32_t (*flushFileBuffers)(PlatformHandle file);
  int32_t (*setEndOfFile)(PlatformHandle file);  // ends the file at the current position
  // Closes the handle. The POSIX layer also fails it (kErrorFileInvalid) when
  // another process deleted, replaced or cut short the file meanwhile, which
  // the sharing mode refuses on Windows.
  int32_t (*closeHandle)(PlatformHandle file);
  int32_t (*deleteFile)(const char16_t* name);
  // An existing file opened for reading only, shared for reading
  // (CreateFileW with GENERIC_READ, FILE_SHARE_READ and OPEN_EXISTING);
  // InvalidPlatformHandle() on failure.
  PlatformHandle (*openFileToRead)(const char16_t* name);
  // ReadFile: up to count bytes, fewer only at the end of the file (*read 0
  // there); 0 on failure.
  int32_t (*readFile)(PlatformHandle file, void* data, uint32_t count, uint32_t* read);
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH:
  // renames a closed file, in one step over the file named `to` where there
  // is one, so that a reader finds the old file or the new one whole.
  int32_t (*replaceFile)(const char16_t* from, const char16_t* to);
  // GetTempFileNameW: creates an empty file dir\<prefix><hex>.TMP and writes
  // its name (at most kPlatformMaxPath units); returns the number used, 0 on
  // failure. A directory longer than kLongestTempDirectory fails.
  uint32_t (*getTempFileName)(const char16_t* dir, const char16_t* prefix, uint32_t unique,
                              char16_t* name);
  // GetFullPathNameW: completes name against the current directory. Returns the
  // length written without the terminator, or the size needed with the
  // terminator when size is too small, or 0 on failure.
  uint32_t (*getFullPathName)(const char16_t* name, uint32_t size, char16_t* buffer);

  // Libraries.
  void* (*loadLibrary)(const char* fileName);  // LoadLibraryA
  void* (*getProcAddress)(void* module, const char* name);
  int32_t (*freeLibrary)(void* module);

  // Message box: the beep and the modal box; the box returns a kId answer, or
  // 0 when no box could be shown.
  int32_t (*messageBeep)(uint32_t style);
  int32_t (*messageBox)(const char16_t* text, const char16_t* caption, uint32_t style);

  // Console. The operations act only where standard output is a terminal
  // that takes them (on POSIX not one whose TERM is unset or "dumb"); the
  // caller flushes standard output before each of them.
  int32_t (*stdoutIsTerminal)();
  void (*clearScreen)();       // clear the window and home the cursor
  void (*clearToEndOfLine)();  // the cursor stays where it is
  // The same for standard error, where a job run without the dialogue shows
  // its status line: whether it is such a terminal, and the text written
  // there at the cursor with the rest of the line cleared.
  int32_t (*stderrIsTerminal)();
  void (*writeErrorStatus)(const char* text);
  // One key press from the terminal itself, not standard input; a key that
  // sends several bytes (an escape sequence, a UTF-8 letter) is read whole.
  // Waits only where a person is at the terminal: standard input or standard
  // output is one. Returns at once otherwise.
  void (*waitKey)();

  // Standard streams. writeStandardOutput writes all count bytes, waiting
  // while a non-blocking output is full; on failure it returns 0 with the
  // error in getLastError (kErrorBrokenPipe when the reader has gone).
  int32_t (*writeStandardOutput)(const void* data, uint32_t count);
  // Right after a read of standard input failed: 1 when the input was only
  // empty for now (non-blocking), once it has something to read again; 0 for
  // a real failure.
  int32_t (*awaitStandardInput)();
  // Makes the signals that end a console program (Ctrl+C, termination,
  // hang-up; on Windows the console's control events) end it cleanly: onEnd
  // runs on a thread of its own, then the terminal's mode is put back and the
  // process ends as the signal would have ended it. onEnd must not wait
  // without a bound; the main thread may still run meanwhile.
  void (*watchEndingSignals)(void (*onEnd)());

  // Runs fn(arg); returns 1 when a processor fault (access violation, integer
  // division by zero, illegal instruction; on POSIX a stack overflow) ended
  // it, else 0. Language exceptions pass through. The guard covers the
  // calling thread only.
  int32_t (*guardedCall)(void (*fn)(void*), void* arg);

  // The machine's physical memory in bytes, 0 when it cannot be told.
  uint64_t (*physicalMemory)();

  // Address space for one large table straight from the system, null when
  // none can be had. Of a reserved block, commitPages makes the first `bytes`
  // usable (false when the system has no memory for them); pages come zeroed
  // at their first use and a block grows in place, so that each page is new
  // to the process once. freePages gives a block back with the size it was
  // reserved with. On POSIX a block of 2 MiB or more is aligned to 2 MiB and
  // marked for huge pages beyond its first 2 MiB: they spare a table written
  // at random most of its address-translation misses (a count of 3 GB: a
  // quarter of its time), while a small table takes small pages.
  // decommitPages gives the system back the pages of a block committed up to
  // `bytes` that lie wholly past its first `keep` bytes; they stay reserved,
  // and read zero once committed again.
  void* (*reservePages)(size_t bytes);
  bool (*commitPages)(void* block, size_t bytes);
  void (*decommitPages)(void* block, size_t keep, size_t bytes);
  void (*freePages)(void* block, size_t bytes);

  // Starts a detached thread that runs body(arg) on a stack of stackBytes
  // (the system's least where that is more); false when no thread can be had.
  bool (*startThread)(void (*body)(void*), void* arg, size_t stackBytes);
};

extern PlatformCalls Platform;

// Once at program start: makes a broken standard output and a write beyond
// the file-size limit failed writes rather than fatal signals, and sets up
// what the console operations need.
void PlatformStartup();
