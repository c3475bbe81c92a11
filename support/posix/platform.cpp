// The POSIX platform layer's table, its start-up, and the Win32 error codes
// that its failing entries report.
#include "support/platform.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "support/posix/posix_internal.h"

namespace posix_layer {

// ---- Error codes ----

// Per thread, as on Windows.
thread_local uint32_t lastError = kErrorNone;

namespace {

struct ErrnoCode {
  int errnoValue;
  uint32_t code;
};

// errno values and the Win32 codes that the same failure gives on Windows.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EWOULDBLOCK, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EBUSY, kErrorSharingViolation},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EEXIST, kErrorFileExists},
    {EINVAL, kErrorInvalidParameter},
    {EPIPE, kErrorBrokenPipe},
    {EFBIG, kErrorFileTooLarge},
    {EIO, kErrorIoDevice},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ELOOP, kErrorInvalidName},
    {EILSEQ, kErrorInvalidName},
    {ENXIO, kErrorFileNotFound},
    {ENODEV, kErrorFileNotFound},
};

// Whether the directory that holds path exists.
bool ParentExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

uint32_t CodeOfErrno(int e, const std::string* path) {
  if (e == ENOENT && path && !ParentExists(*path)) return kErrorPathNotFound;
  for (const ErrnoCode& row : kErrnoCodes) {
    if (row.errnoValue == e) return row.code;
  }
  return kErrorGenFailure;
}

uint32_t GetLastError() {
  return lastError;
}

}  // namespace posix_layer

// ---- The table ----

using namespace posix_layer;

PlatformCalls Platform = {
    .getCommandLine = GetCommandLine,
    .getModuleFileName = GetModuleFileName,
    .getLastError = GetLastError,
    .createFile = CreateFile,
    .writeFile = WriteFile,
    .flushFileBuffers = FlushFileBuffers,
    .setEndOfFile = SetEndOfFile,
    .closeHandle = CloseHandle,
    .deleteFile = DeleteFile,
    .openFileToRead = OpenFileToRead,
    .readFile = ReadFile,
    .replaceFile = ReplaceFile,
    .getTempFileName = GetTempFileName,
    .getFullPathName = GetFullPathName,
    .loadLibrary = LoadLibrary,
    .getProcAddress = GetProcAddress,
    .freeLibrary = FreeLibrary,
    .messageBeep = MessageBeep,
    .messageBox = MessageBox,
    .stdoutIsTerminal = StdoutIsTerminal,
    .clearScreen = ClearScreen,
    .clearToEndOfLine = ClearToEndOfLine,
    .stderrIsTerminal = StderrIsTerminal,
    .writeErrorStatus = WriteErrorStatus,
    .waitKey = WaitKey,
    .writeStandardOutput = WriteStandardOutput,
    .awaitStandardInput = AwaitStandardInput,
    .watchEndingSignals = WatchEndingSignals,
    .guardedCall = GuardedCall,
    .physicalMemory = PhysicalMemory,
    .reservePages = ReservePages,
    .commitPages = CommitPages,
    .decommitPages = DecommitPages,
    .freePages = FreePages,
    .startThread = StartThread,
};

void PlatformStartup() {
  signal(SIGPIPE, SIG_IGN);
  // A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a
  // full disk does, instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  LimitMallocArenas();
}
