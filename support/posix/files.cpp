// The POSIX platform layer's file entries: descriptors as handles, the lock
// that stands for the Win32 sharing mode, writes that leave nothing when they
// fail part way, temporary names and full paths.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "support/posix/posix_internal.h"

namespace posix_layer {

namespace {

PlatformHandle HandleOf(int fd) {
  return reinterpret_cast<PlatformHandle>(static_cast<std::intptr_t>(fd));
}

// The descriptor of a handle; -1 for the invalid handle and for 0..2, which
// this layer never hands out, so a stray handle cannot reach a standard stream.
int DescriptorOf(PlatformHandle handle) {
  std::intptr_t value = reinterpret_cast<std::intptr_t>(handle);
  return value > 2 && value <= INT_MAX ? static_cast<int>(value) : -1;
}

// The file type bits of an open descriptor, 0 when they cannot be had.
mode_t FileType(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// Whether a process (this one included) holds the regular file path open for
// writing, as far as Linux can tell: a read lease cannot be placed on such a
// file. Where no lease can be had (file systems without leases, another
// user's file without CAP_LEASE, other systems) and for a missing file or one
// that is no regular file, nobody is known to hold it. A writer that opens the
// file between this test and the caller's own open is not seen.
bool HeldOpenForWriting(const std::string& path) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool held = false;
  // A writer opening the file while the lease is held breaks it with a
  // signal to this process: SIGIO unless set otherwise, whose default action
  // would end the process, so SIGURG, which is ignored by default. The lease
  // is given up at once.
  if (FileType(fd) == S_IFREG && fcntl(fd, F_SETSIG, SIGURG) == 0) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
      held = errno == EAGAIN;
    }
  }
  close(fd);
  return held;
#else
  (void)path;
  return false;
#endif
}

// The files open for writing, with the names they were opened by. Another
// process may delete, replace or cut a file that this one writes (the lock
// binds only those who ask for it); the close tells, as Windows refuses it.
// Threads open and close files at once: the table has a lock.
struct OpenFile {
  int fd;
  std::string path;
};
std::vector<OpenFile> openFiles;
std::mutex openFilesLock;

// Forgets the file once open on fd; a new descriptor with its number means
// that it was closed.
bool ForgetOpenFile(int fd, OpenFile* forgotten) {
  std::lock_guard<std::mutex> hold(openFilesLock);
  for (auto entry = openFiles.begin(); entry != openFiles.end(); ++entry) {
    if (entry->fd != fd) continue;
    if (forgotten) *forgotten = *entry;
    openFiles.erase(entry);
    return true;
  }
  return false;
}

// Whether the file open on fd lost what was written to it: it has no name any
// more, its name leads to another file, or it is shorter than written. A cut
// followed by more writes leaves a hole where the lost part was (a hole
// smaller than a block is not seen). Moves the position; the file is closed next.
bool TakenAway(int fd, const std::string& path) {
  struct stat opened, named;
  if (fstat(fd, &opened) != 0) return false;
  if (opened.st_nlink == 0) return true;
  if (stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return true;
  }
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position > opened.st_size) return true;
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  return hole >= 0 && hole < opened.st_size;
}

// A write that fails part way (a full disk, the file-size limit) is taken back
// where it extended a regular file, so that the file ends where it ended
// before, as on Windows, where such a write leaves nothing. Returns the count
// that stays written.
uint32_t TakeBackPartialWrite(int fd, uint32_t done) {
  if (done == 0) return 0;
  struct stat info;
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < done || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != end) {
    return done;
  }
  off_t start = end - static_cast<off_t>(done);
  if (ftruncate(fd, start) != 0 || lseek(fd, start, SEEK_SET) != start) return done;
  return 0;
}

// How long a write to a full pipe waits for its reader to make room.
constexpr int kPipeWaitMilliseconds = 2000;

bool WaitForRoom(int fd) {
  struct pollfd watched = {fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&watched, 1, kPipeWaitMilliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (watched.revents & POLLOUT);
}

// Whether another open of the file holds its lock. A file that cannot be
// opened for the test is taken as free; the removal then reports the error.
bool IsLocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

// dir\<prefix><hex>.TMP with the first three units of prefix and number.
std::u16string TempName(const char16_t* dir, const char16_t* prefix, uint32_t number) {
  std::u16string name = dir;
  if (!name.empty() && name.back() != u'\\') name += u'\\';
  for (int i = 0; i < 3 && prefix && prefix[i]; ++i) name += prefix[i];
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X.TMP", number);
  for (const char* p = hex; *p; ++p) name += static_cast<char16_t>(*p);
  return name;
}

// The current directory in backslash form; false when it cannot be had.
bool CurrentDirectory(std::u16string* directory) {
  std::vector<char> buffer(256);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return FailErrno(false);
    buffer.resize(buffer.size() * 2);
  }
  // Linux marks a directory outside the process's root with "(unreachable)".
  if (buffer[0] != '/') return Fail(kErrorPathNotFound, false);
  *directory = Widen(buffer.data(), true);
  return true;
}

// An absolute backslash path with "." and ".." resolved and empty components
// dropped; a trailing separator stays, as GetFullPathNameW keeps it.
std::u16string Normalise(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string part = path.substr(start, end - start);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::u16string result;
  for (const std::u16string& part : parts) result += u'\\' + part;
  if (result.empty() || path.back() == u'\\') result += u'\\';
  return result;
}

}  // namespace

int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

PlatformHandle CreateFile(const char16_t* name) {
  if (!name) return Fail(kErrorInvalidParameter, InvalidPlatformHandle());
  std::string path = PosixPath(name);
  // Shared for reading only: a writer that takes no lock refuses the open as
  // well as another instance, whose lock is tested below.
  if (HeldOpenForWriting(path)) return Fail(kErrorSharingViolation, InvalidPlatformHandle());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd >= 0) fd = AboveStandardStreams(fd);
  if (fd < 0) return FailErrno(InvalidPlatformHandle(), &path);
  // Only files are shared by the lock: devices such as /dev/null stay open to
  // every writer, as Windows devices ignore the sharing mode.
  const mode_t type = FileType(fd);
  if (type == S_IFREG && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    uint32_t code = errno == EWOULDBLOCK ? kErrorSharingViolation : CodeOfErrno(errno);
    close(fd);
    return Fail(code, InvalidPlatformHandle());
  }
  // Writes to a pipe must not block for ever when nobody reads it: they wait
  // for room in WriteFile, for a limited time.
  if (type == S_IFIFO) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  ForgetOpenFile(fd, nullptr);
  if (type == S_IFREG) {
    std::lock_guard<std::mutex> hold(openFilesLock);
    openFiles.push_back({fd, path});
  }
  return HandleOf(fd);
}

int32_t WriteFile(PlatformHandle file, const void* data, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  int fd = DescriptorOf(file);
  if (fd < 0) return Fail(kErrorInvalidHandle, 0);
  if (!data && count != 0) return Fail(kErrorInvalidParameter, 0);
  const char* bytes = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitForRoom(fd)) continue;
    if (n <= 0) {
      uint32_t code = n < 0 && errno != EAGAIN ? CodeOfErrno(errno) : kErrorWriteFault;
      done = TakeBackPartialWrite(fd, done);
      if (written) *written = done;
      return Fail(code, 0);
    }
    done += static_cast<uint32_t>(n);
  }
  if (written) *written = done;
  return 1;
}

int32_t FlushFileBuffers(PlatformHandle file) {
  int fd = DescriptorOf(file);
  if (fd < 0) return Fail(kErrorInvalidHandle, 0);
  // Only a file has stable storage behind it; a device or a pipe has taken
  // every byte that its writes reported.
  const mode_t type = FileType(fd);
  if (type != 0 && type != S_IFREG) return 1;
  return fsync(fd) == 0 ? 1 : FailErrno(0);
}

int32_t SetEndOfFile(PlatformHandle file) {
  int fd = DescriptorOf(file);
  if (fd < 0) return Fail(kErrorInvalidHandle, 0);
  // Devices and pipes have no end to move: there is nothing to cut, so the
  // first write is what tells whether they take data.
  if (FileType(fd) != S_IFREG) return 1;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return FailErrno(0);
  return ftruncate(fd, position) == 0 ? 1 : FailErrno(0);
}

int32_t CloseHandle(PlatformHandle file) {
  int fd = DescriptorOf(file);
  if (fd < 0) return Fail(kErrorInvalidHandle, 0);
  OpenFile opened;
  const bool takenAway = ForgetOpenFile(fd, &opened) && TakenAway(fd, opened.path);
  if (close(fd) != 0) return FailErrno(0);
  return takenAway ? Fail(kErrorFileInvalid, 0) : 1;
}

// DeleteFileW: an open file is not shared for deletion, so a locked file
// gives a sharing violation.
int32_t DeleteFile(const char16_t* name) {
  if (!name) return Fail(kErrorInvalidParameter, 0);
  std::string path = PosixPath(name);
  if (IsLocked(path)) return Fail(kErrorSharingViolation, 0);
  return unlink(path.c_str()) == 0 ? 1 : FailErrno(0, &path);
}

PlatformHandle OpenFileToRead(const char16_t* name) {
  if (!name) return Fail(kErrorInvalidParameter, InvalidPlatformHandle());
  std::string path = PosixPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) fd = AboveStandardStreams(fd);
  if (fd < 0) return FailErrno(InvalidPlatformHandle(), &path);
  return HandleOf(fd);
}

int32_t ReadFile(PlatformHandle file, void* data, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  int fd = DescriptorOf(file);
  if (fd < 0) return Fail(kErrorInvalidHandle, 0);
  if (!data && count != 0) return Fail(kErrorInvalidParameter, 0);
  char* bytes = static_cast<char*>(data);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno(0);
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (read) *read = done;
  return 1;
}

// MoveFileExW with MOVEFILE_REPLACE_EXISTING: rename replaces in one step;
// MOVEFILE_WRITE_THROUGH: the directory is flushed before it returns.
int32_t ReplaceFile(const char16_t* from, const char16_t* to) {
  if (!from || !to) return Fail(kErrorInvalidParameter, 0);
  std::string source = PosixPath(from);
  std::string target = PosixPath(to);
  if (rename(source.c_str(), target.c_str()) != 0) return FailErrno(0, &target);
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return 1;
}

// GetTempFileNameW. With unique 0 it tries numbers from a time-based start
// until it creates a new empty file (O_EXCL); otherwise it only forms the name.
uint32_t GetTempFileName(const char16_t* dir, const char16_t* prefix, uint32_t unique,
                         char16_t* name) {
  if (!dir || !name) return Fail(kErrorInvalidParameter, 0u);
  // Within this length every name formed fits in kPlatformMaxPath.
  if (std::char_traits<char16_t>::length(dir) > kLongestTempDirectory) {
    return Fail(kErrorBufferOverflow, 0u);
  }
  if (unique != 0) {
    std::u16string formed = TempName(dir, prefix, unique & 0xFFFF);
    CopyOut(formed, name);
    return unique;
  }
  static uint32_t calls = 0;
  uint32_t start = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid() ^ ++calls);
  for (uint32_t i = 0; i < 0x10000; ++i) {
    uint32_t number = (start + i) & 0xFFFF;
    if (number == 0) continue;
    std::u16string formed = TempName(dir, prefix, number);
    std::string path = PosixPath(formed.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return FailErrno(0u, &path);
    close(fd);
    CopyOut(formed, name);
    return number;
  }
  return Fail(kErrorFileExists, 0u);
}

// GetFullPathNameW: the length without the terminator, or the size needed
// with it when the buffer is too small, or 0 on failure.
uint32_t GetFullPathName(const char16_t* name, uint32_t size, char16_t* buffer) {
  if (!name) return Fail(kErrorInvalidParameter, 0u);
  if (!*name) return Fail(kErrorInvalidName, 0u);
  std::u16string full = name;
  if (name[0] != u'\\') {
    std::u16string directory;
    if (!CurrentDirectory(&directory)) return 0;
    full = directory + u'\\' + full;
  }
  full = Normalise(full);
  if (full.size() >= UINT32_MAX) return Fail(kErrorFilenameExcedRange, 0u);
  uint32_t length = static_cast<uint32_t>(full.size());
  if (!buffer || size <= length) return length + 1;
  CopyOut(full, buffer);
  return length;
}

}  // namespace posix_layer
