// The file-system operations: one platform call each, with the last-error
// convention of the system-call layer.
#include "files/file_ops.h"

#include "support/memory.h"
#include "support/strings.h"
#include "support/syscalls.h"

namespace {

// The first try of GetFullPath: a buffer of this many units and a terminator,
// announced to the platform one unit smaller, so it is always terminated.
constexpr uint32_t kFullPathFirstSize = 256;
// No platform path is longer (Win32's limit for extended paths); a larger
// answer is taken as a failure rather than as an allocation size.
constexpr uint32_t kFullPathLongest = 32768;

}  // namespace

PlatformHandle OpenFileHandle(const char16_t* name) {
  ClearLastError();
  PlatformHandle file = Platform.createFile(name);
  if (file == InvalidPlatformHandle()) RecordLastError();
  return file;
}

int32_t CloseFileHandle(PlatformHandle* handle) {
  ClearLastError();
  if (handle == nullptr || *handle == nullptr || *handle == InvalidPlatformHandle()) return 1;
  const int32_t closed = Platform.closeHandle(*handle);
  *handle = InvalidPlatformHandle();
  if (closed) return 1;
  RecordLastError();
  return 0;
}

int32_t WriteFileData(PlatformHandle handle, const void* data, uint32_t count) {
  ClearLastError();
  uint32_t written = 0;
  if (Platform.writeFile(handle, data, count, &written) && written == count) return 1;
  RecordLastError();
  return 0;
}

int32_t FlushFile(PlatformHandle handle) {
  ClearLastError();
  if (Platform.flushFileBuffers(handle)) return 1;
  RecordLastError();
  return 0;
}

int32_t TruncateFile(PlatformHandle handle) {
  ClearLastError();
  if (Platform.setEndOfFile(handle)) return 1;
  return RecordLastError() == 0 ? 1 : 0;
}

int32_t DeleteFilePath(const char16_t* name) {
  ClearLastError();
  if (Platform.deleteFile(name)) return 1;
  RecordLastError();
  return 0;
}

char16_t* MakeTempFileName(const char16_t* directory, const char16_t* prefix, uint32_t unique) {
  ClearLastError();
  char16_t* name = StrAllocW(kPlatformMaxPath - 1);
  if (Platform.getTempFileName(directory, prefix, unique, name) != 0) return name;
  RecordLastError();
  StrKill(&name);
  return nullptr;
}

char16_t* GetFullPath(const char16_t* name) {
  ClearLastError();
  uint32_t size = kFullPathFirstSize;
  char16_t* full = StrAllocW(size + 1);
  uint32_t length = Platform.getFullPathName(name, size, full);
  if (length >= size && length <= kFullPathLongest) {
    // Too small: the platform answered with the size it needs, terminator included.
    StrKill(&full);
    size = length;
    full = StrAllocW(size + 1);
    length = Platform.getFullPathName(name, size, full);
  }
  // A second answer that still does not fit means the name changed meaning
  // between the calls; the buffer then holds no complete path.
  if (length != 0 && length < size) return full;
  RecordLastError();
  StrKill(&full);
  return nullptr;
}
