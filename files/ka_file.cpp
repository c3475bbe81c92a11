// The a-file object: states, opening, writing, flushing and closing, the
// error box, and the global AFile.
#include "files/ka_file.h"

#include <cstdio>

#include "files/file_ops.h"
#include "support/strings.h"
#include "support/syscalls.h"

// Wraps one platform file handle so that a run can go on when its output file fails. A caller sets
// path, OpenOrCreate keeps a caption and opens the file, and the write calls then go straight to
// the handle. Failing steps store the platform code in errorCode before ReportDataLoss turns it
// into a box, shown once until Reset(0) forgets the name. Being global, the object is also flushed
// and closed by its destructor at normal program exit.
cKaFile AFile;

namespace {

constexpr uint32_t kErrorBadDiscriminator = 1024;

struct ErrorReason {
  uint32_t code;
  const char* text;
};

// Short reasons for the codes a failed write, flush or close usually gives.
constexpr ErrorReason kErrorReasons[] = {
    {kErrorDiskFull, "disk full"},
    {kErrorHandleDiskFull, "disk full"},
    {kErrorAccessDenied, "access denied"},
    {kErrorInvalidHandle, "invalid handle"},
    {kErrorNotEnoughMemory, "not enough memory"},
    {kErrorWriteFault, "write fault"},
    {kErrorGenFailure, "device not working"},
    {kErrorLockViolation, "part of the file is locked"},
    {kErrorFileTooLarge, "file too large"},
    {kErrorIoDevice, "I/O device error"},
    {kErrorFileInvalid, "the file was deleted, replaced or cut short by another program"},
};

const char* ErrorReasonText(uint32_t code) {
  for (const ErrorReason& reason : kErrorReasons) {
    if (reason.code == code) return reason.text;
  }
  return nullptr;
}

}  // namespace

cKaFile::cKaFile() : handle(InvalidPlatformHandle()) {}

cKaFile::~cKaFile() {
  // A virtual call in a destructor runs this class's own Reset, not an override in a derived
  // class.
  Reset(0);
}

int32_t cKaFile::RecordError() {
  errorCode = LastErrorCode;
  return 0;
}

int32_t cKaFile::ClearError() {
  errorCode = 0;
  return 1;
}

int32_t cKaFile::Reset(int32_t retainPath) {
  // Close comes first because a failure in it still needs path and reportCaption_ for its box, and
  // lossReported_ to keep that box from showing twice.
  const int32_t closed = Close();
  if (retainPath == 0) {
    StrKill(&path);
    StrKill(&reportCaption_);
    lossReported_ = false;
  }
  return closed;
}

int32_t cKaFile::Close() {
  if (!IsOpen()) return ClearError();
  // A failed flush doesn't stop the close. It reports for itself, since the close below overwrites
  // errorCode.
  Flush();
  if (CloseFileHandle(&handle)) return ClearError();
  RecordError();
  ReportDataLoss("Can't close file", nullptr);
  return 0;
}

int32_t cKaFile::Open() {
  errorCode = 0;
  if (!Close()) return 0;
  // A nameless object fails here with errorCode 0, as no platform call was made.
  if (path == nullptr) return 0;
  const PlatformHandle file = OpenFileHandle(path);
  if (file == InvalidPlatformHandle()) return RecordError();
  handle = file;
  // Only a successful open lifts the write stop; Truncate leaves it in place.
  writesStopped_ = false;
  return ClearError();
}

void cKaFile::ShowFileError(const char* caption, const char* errorText) {
  if (caption == nullptr) return;
  char* pathA = path != nullptr ? StrWToA(path) : nullptr;
  // Built piece by piece, so a path of any length is shown whole.
  char* message = nullptr;
  StrAppendA(&message, "FILE HANDLING ERROR\n\nFile: ", pathA != nullptr ? pathA : "(null)",
             "\nError: ", errorText, nullptr);
  ShowMessageBox(MSG_ERROR, message, caption);
  StrKill(&message);
  StrKill(&pathA);
}

int32_t cKaFile::IsOpen() const {
  return handle != InvalidPlatformHandle() ? 1 : 0;
}

int32_t cKaFile::OpenOrCreate(const char* caption) {
  // The caption is replaced before Open, so a loss found while closing a previous file is reported
  // under the new one.
  StrKill(&reportCaption_);
  if (caption != nullptr) reportCaption_ = StrCloneA(caption);
  if (Open()) return 1;
  ShowFileError(caption, errorCode == kErrorBadDiscriminator
                             ? "Bad discriminator; can't use the file"
                             : "Cant't open/create file");
  return 0;
}

int32_t cKaFile::Truncate() {
  errorCode = 0;
  // On a closed object this fails with errorCode 0, whereas Flush and Close count as done.
  if (!IsOpen()) return 0;
  if (TruncateFile(handle)) return ClearError();
  RecordError();
  ReportDataLoss("Can't empty file", nullptr);
  return 0;
}

int32_t cKaFile::WriteData(const void* data, uint32_t count) {
  errorCode = 0;
  if (!IsOpen()) return 0;
  if (writesStopped_) {
    // The file already misses data; it stays the intact beginning of the run.
    errorCode = stopCode_;
    return 0;
  }
  if (WriteFileData(handle, data, count)) return ClearError();
  RecordError();
  // Without the stop, a later write that succeeded would leave a gap in the middle of the file.
  writesStopped_ = true;
  stopCode_ = errorCode;
  ReportDataLoss("Can't write to file", "only part of the data was written");
  return 0;
}

int32_t cKaFile::WriteLine(const char* text) {
  char* line = nullptr;
  StrAppendA(&line, text, "\r\n", nullptr, nullptr, nullptr);
  // The count leaves out the terminating zero: "ab" is written as 4 bytes.
  const int32_t written = WriteData(line, static_cast<uint32_t>(StrLenA(line)));
  StrKill(&line);
  return written;
}

int32_t cKaFile::Flush() {
  if (!IsOpen()) return ClearError();
  if (FlushFile(handle)) return ClearError();
  RecordError();
  ReportDataLoss("Can't flush file", nullptr);
  return 0;
}

void cKaFile::ReportDataLoss(const char* what, const char* reasonWithoutCode) {
  // Without a caption the loss isn't marked either, so LostData stays 0.
  if (lossReported_ || reportCaption_ == nullptr) return;
  lossReported_ = true;
  char text[160];
  // Code 0 after a failed write means a short write, giving "Can't write to file (only part of the
  // data was written)".
  const char* reason = errorCode == 0 ? reasonWithoutCode : ErrorReasonText(errorCode);
  if (errorCode == 0 && reason == nullptr) {
    std::snprintf(text, sizeof text, "%s", what);
  } else if (errorCode == 0) {
    std::snprintf(text, sizeof text, "%s (%s)", what, reason);
  } else if (reason != nullptr) {
    std::snprintf(text, sizeof text, "%s (error %u: %s)", what, static_cast<unsigned>(errorCode),
                  reason);
  } else {
    std::snprintf(text, sizeof text, "%s (error %u)", what, static_cast<unsigned>(errorCode));
  }
  ShowFileError(reportCaption_, text);
}
