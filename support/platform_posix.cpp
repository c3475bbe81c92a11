// The platform layer on Linux and other POSIX systems. Each entry keeps the
// results, the Win32 error codes, the sharing and the path rules of the Win32
// call it stands for:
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
//   HeldOpenForWriting).
// - The message box is a framed text on standard error; it waits for a key on
//   the terminal where there is one (see MessageBox).
// - Console: standard output is written with write(2), waiting on a full
//   non-blocking output; keys are read whole from the controlling terminal;
//   Ctrl+C, SIGTERM and SIGHUP reach a watcher thread through a pipe.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/platform.h"

namespace {

uint32_t lastError = kErrorNone;

// ---- Error codes ----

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

// The Win32 code for errno e. A missing name is a missing file when its
// directory exists and a missing path otherwise, as on Windows.
uint32_t CodeOfErrno(int e, const std::string* path = nullptr) {
  if (e == ENOENT && path && !ParentExists(*path)) return kErrorPathNotFound;
  for (const ErrnoCode& row : kErrnoCodes) {
    if (row.errnoValue == e) return row.code;
  }
  return kErrorGenFailure;
}

template <class T>
T Fail(uint32_t code, T result) {
  lastError = code;
  return result;
}

template <class T>
T FailErrno(T result, const std::string* path = nullptr) {
  return Fail(CodeOfErrno(errno, path), result);
}

// ---- Text at the edge ----

// The characters that separate in the program's paths but not in the
// system's. Coming from a system path, each becomes the private-use unit
// kNameMark + its byte, which no widened byte can be, and goes back as the byte.
constexpr char kOrdinaryInSystemPaths[] = "\\:";
constexpr char16_t kNameMark = 0xF000;

bool IsNameMark(uint32_t c) {
  return c > kNameMark && c <= kNameMark + 0x7F &&
         std::strchr(kOrdinaryInSystemPaths, static_cast<int>(c - kNameMark)) != nullptr;
}

// 16-bit text for the system: a widened byte or a name mark gives the byte
// back; any other unit (a surrogate pair joined) is written in UTF-8. With
// paths, '\' is '/'.
std::string Narrow(const char16_t* s, bool path) {
  std::string out;
  for (; s && *s; ++s) {
    uint32_t c = *s;
    if (IsNameMark(c)) {
      out += static_cast<char>(c - kNameMark);
      continue;
    }
    if (c < 0x80 || c >= 0xFF80) {
      char byte = static_cast<char>(c & 0xFF);
      out += path && byte == '\\' ? '/' : byte;
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*++s - 0xDC00);
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else {
      if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      }
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// System text for the program: every byte widened by sign extension; with
// paths, '/' becomes '\', and a backslash or a colon its name mark.
std::u16string Widen(const std::string& s, bool path) {
  std::u16string out;
  out.reserve(s.size());
  for (char byte : s) {
    if (path && byte == '/') {
      out += u'\\';
    } else if (path && byte != 0 && std::strchr(kOrdinaryInSystemPaths, byte)) {
      out += static_cast<char16_t>(kNameMark + byte);
    } else {
      out += static_cast<char16_t>(static_cast<signed char>(byte));
    }
  }
  return out;
}

std::string PosixPath(const char16_t* name) {
  return Narrow(name, true);
}

// Copies text with its terminator to buffer, which has room for it.
void CopyOut(const std::u16string& text, char16_t* buffer) {
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

// ---- Process and modules ----

// The target of a symbolic link such as /proc/self/exe, or empty.
std::string ReadLink(const char* link) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink(link, buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// The program's arguments as the kernel keeps them, argv[0] first.
std::vector<std::string> ReadArguments() {
  std::vector<std::string> arguments;
  std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (!file) return arguments;
  std::string current;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c != 0) {
      current += static_cast<char>(c);
      continue;
    }
    arguments.push_back(current);
    current.clear();
  }
  std::fclose(file);
  return arguments;
}

// The program's absolute path in backslash form, or empty.
const std::u16string& ExecutablePath() {
  static const std::u16string path = [] {
    std::string target = ReadLink("/proc/self/exe");
    if (target.empty()) {
      std::vector<std::string> arguments = ReadArguments();
      if (!arguments.empty()) target = arguments[0];
    }
    return Widen(target, true);
  }();
  return path;
}

// One argument quoted so that the Windows command-line rules read it back.
std::u16string QuoteArgument(const std::u16string& argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) {
    return argument;
  }
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote are doubled, and the quote escaped.
      if (c == u'"') quoted.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, u'\\');  // before the closing quote
  return quoted + u'"';
}

const char16_t* GetCommandLine() {
  static const std::u16string line = [] {
    const std::u16string& program = ExecutablePath();
    std::u16string text =
        program.find_first_of(u" \t") == std::u16string::npos ? program : u'"' + program + u'"';
    std::vector<std::string> arguments = ReadArguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      text += u' ' + QuoteArgument(Widen(arguments[i], false));
    }
    return text;
  }();
  return line.c_str();
}

// GetModuleFileNameW: a path that does not fit is cut to size - 1 units and
// the terminator, and the result is size.
uint32_t GetModuleFileName(void* module, char16_t* buffer, uint32_t size) {
  std::u16string path = ExecutablePath();
  if (module) {
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return Fail(kErrorModNotFound, 0u);
    if (map->l_name && map->l_name[0]) {
      char* absolute = realpath(map->l_name, nullptr);
      path = Widen(absolute ? absolute : map->l_name, true);
      free(absolute);
    }
  }
  if (path.empty()) return Fail(kErrorFileNotFound, 0u);
  if (!buffer || size == 0) return Fail(kErrorInsufficientBuffer, 0u);
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(char16_t));
    buffer[size - 1] = 0;
    return Fail(kErrorInsufficientBuffer, size);
  }
  CopyOut(path, buffer);
  return static_cast<uint32_t>(path.size());
}

uint32_t GetLastError() {
  return lastError;
}

// ---- Files ----

PlatformHandle HandleOf(int fd) {
  return reinterpret_cast<PlatformHandle>(static_cast<std::intptr_t>(fd));
}

// The descriptor of a handle; -1 for the invalid handle and for 0..2, which
// this layer never hands out, so a stray handle cannot reach a standard stream.
int DescriptorOf(PlatformHandle handle) {
  std::intptr_t value = reinterpret_cast<std::intptr_t>(handle);
  return value > 2 && value <= INT_MAX ? static_cast<int>(value) : -1;
}

// Moves a new descriptor above the standard streams (when one of them was
// closed, open can return 0..2).
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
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
struct OpenFile {
  int fd;
  std::string path;
};
std::vector<OpenFile> openFiles;

// Forgets the file once open on fd; a new descriptor with its number means
// that it was closed.
bool ForgetOpenFile(int fd, OpenFile* forgotten) {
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
  if (type == S_IFREG) openFiles.push_back({fd, path});
  return HandleOf(fd);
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

// Whether another open of the file holds its lock. A file that cannot be
// opened for the test is taken as free; the removal then reports the error.
bool IsLocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

// DeleteFileW: an open file is not shared for deletion, so a locked file
// gives a sharing violation.
int32_t DeleteFile(const char16_t* name) {
  if (!name) return Fail(kErrorInvalidParameter, 0);
  std::string path = PosixPath(name);
  if (IsLocked(path)) return Fail(kErrorSharingViolation, 0);
  return unlink(path.c_str()) == 0 ? 1 : FailErrno(0, &path);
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

// ---- Libraries ----

void* LoadLibrary(const char* fileName) {
  if (!fileName) return Fail(kErrorInvalidParameter, static_cast<void*>(nullptr));
  std::string path = fileName;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return module ? module : Fail(kErrorModNotFound, static_cast<void*>(nullptr));
}

void* GetProcAddress(void* module, const char* name) {
  if (!module || !name) return Fail(kErrorInvalidHandle, static_cast<void*>(nullptr));
  void* entry = dlsym(module, name);
  return entry ? entry : Fail(kErrorProcNotFound, static_cast<void*>(nullptr));
}

int32_t FreeLibrary(void* module) {
  if (!module) return Fail(kErrorInvalidHandle, 0);
  return dlclose(module) == 0 ? 1 : Fail(kErrorInvalidHandle, 0);
}

// ---- Terminal ----

// While a key is read the terminal is out of its line mode. A signal that
// ends the process meanwhile first puts the mode back; a stop (Ctrl+Z) puts
// it back for the shell, and the continue makes it raw again. The handlers
// run on whichever thread gets the signal and use only async-signal-safe
// calls on the saved modes, which are set before modeTerminal names them.
constexpr int kEndingSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,    SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
std::atomic<int> modeTerminal{-1};
struct termios modeSaved;
struct termios modeRaw;

void RestoreTerminalMode() {
  const int fd = modeTerminal.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &modeSaved);
}

void SetHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

// Ends the process by signalNumber with its default action, from a handler
// of it or from any thread.
[[noreturn]] void EndBySignal(int signalNumber) {
  SetHandler(signalNumber, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

void RestoreModeAndEnd(int signalNumber) {
  RestoreTerminalMode();
  EndBySignal(signalNumber);
}

void RestoreModeAndStop(int) {
  const int saved = errno;
  RestoreTerminalMode();
  SetHandler(SIGTSTP, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);  // stops here until the process is continued
  SetHandler(SIGTSTP, RestoreModeAndStop, 0);
  errno = saved;
}

void MakeRawAgain(int) {
  const int saved = errno;
  const int fd = modeTerminal.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &modeRaw);
  errno = saved;
}

// Puts the saved mode back when the read ends, and on an ending or stopping
// signal whose action is the default one (ignored or handled signals are
// left alone); makes the terminal raw again after a stop.
class cModeRestorer {
 public:
  cModeRestorer(int fd, const struct termios& saved, const struct termios& raw) {
    modeSaved = saved;
    modeRaw = raw;
    modeTerminal.store(fd);
    for (int i = 0; i < kEndingSignalCount; ++i) {
      ended_[i] = Replace(kEndingSignals[i], RestoreModeAndEnd, &endedPrevious_[i]);
    }
    stopped_ = Replace(SIGTSTP, RestoreModeAndStop, &stoppedPrevious_);
    continued_ = Replace(SIGCONT, MakeRawAgain, &continuedPrevious_);
  }
  cModeRestorer(const cModeRestorer&) = delete;
  cModeRestorer& operator=(const cModeRestorer&) = delete;
  ~cModeRestorer() {
    const int fd = modeTerminal.exchange(-1);
    tcsetattr(fd, TCSANOW, &modeSaved);
    for (int i = 0; i < kEndingSignalCount; ++i) {
      if (ended_[i]) sigaction(kEndingSignals[i], &endedPrevious_[i], nullptr);
    }
    if (stopped_) sigaction(SIGTSTP, &stoppedPrevious_, nullptr);
    if (continued_) sigaction(SIGCONT, &continuedPrevious_, nullptr);
  }

 private:
  static bool Replace(int signalNumber, void (*handler)(int), struct sigaction* previous) {
    sigaction(signalNumber, nullptr, previous);
    if (previous->sa_handler != SIG_DFL) return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr) == 0;
  }

  struct sigaction endedPrevious_[kEndingSignalCount];
  bool ended_[kEndingSignalCount];
  struct sigaction stoppedPrevious_;
  bool stopped_;
  struct sigaction continuedPrevious_;
  bool continued_;
};

// How long the next byte of a key that sends several may take: the bytes of
// one key arrive together, so a pause means that the key has ended (Esc alone).
constexpr int kKeyFollowMilliseconds = 100;

// Waits until fd is ready for events, or the timeout (-1: none) has passed;
// false on the timeout and on a failure of the wait.
bool AwaitDescriptor(int fd, short events, int timeoutMilliseconds) {
  struct pollfd ready = {fd, events, 0};
  for (;;) {
    const int n = poll(&ready, 1, timeoutMilliseconds);
    if (n > 0) return true;  // also on an error or hang-up: the next call tells
    if (n == 0 || errno != EINTR) return false;
  }
}

// The controlling terminal, opened only where a person is at it (standard
// input or standard output is a terminal): keys are read from it, never from
// standard input.
class cTerminal {
 public:
  cTerminal()
      : fd_(isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)
                ? open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)
                : -1) {}
  cTerminal(const cTerminal&) = delete;
  cTerminal& operator=(const cTerminal&) = delete;
  ~cTerminal() {
    if (fd_ >= 0) close(fd_);
  }

  bool present() const { return fd_ >= 0; }

  // One key without echo and without waiting for a line: its first byte, the
  // rest of the key consumed; -1 on failure.
  int ReadKey() {
    struct termios saved;
    if (fd_ < 0 || tcgetattr(fd_, &saved) != 0) return -1;
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    cModeRestorer restorer(fd_, saved, raw);
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return -1;
    const int key = NextByte(-1);
    if (key >= 0) ConsumeRestOfKey(key);
    return key;
  }

 private:
  // The next byte typed within timeout milliseconds (-1: no limit), or -1.
  int NextByte(int timeoutMilliseconds) {
    if (timeoutMilliseconds >= 0 && !AwaitDescriptor(fd_, POLLIN, timeoutMilliseconds)) return -1;
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = read(fd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? byte : -1;
  }
  int Following() { return NextByte(kKeyFollowMilliseconds); }

  // After the first byte of a key: the bytes of the same key. Escape
  // sequences are CSI (ESC [ parameters final byte; the Linux console's
  // function keys ESC [ [ letter), SS3 (ESC O letter) and Alt+key (ESC and the
  // key, which may itself be a sequence or a UTF-8 letter).
  void ConsumeRestOfKey(int first) {
    constexpr int kEscape = 0x1b;
    int byte = first;
    for (int escapes = 0; byte == kEscape && escapes < 2; ++escapes) {
      byte = Following();
      if (byte == '[') return ConsumeControlSequence();
      if (byte == 'O') {
        Following();
        return;
      }
    }
    if (byte >= 0) ConsumeUtf8Rest(byte);
  }

  void ConsumeControlSequence() {
    int byte = Following();
    if (byte == '[') {
      Following();
      return;
    }
    // Parameter and intermediate bytes, then the final byte; a bound keeps
    // a stream of digits from holding the wait.
    for (int i = 0; i < 32 && byte >= 0x20 && byte <= 0x3F; ++i) byte = Following();
  }

  void ConsumeUtf8Rest(int lead) {
    const int continuations = lead >= 0xF0 && lead <= 0xF4   ? 3
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xC2 && lead <= 0xDF ? 1
                                                             : 0;
    for (int i = 0; i < continuations; ++i) {
      const int byte = Following();
      if (byte < 0x80 || byte > 0xBF) return;
    }
  }

  int fd_;
};

// A terminal that takes control sequences: TERM names one, and not "dumb".
int32_t IsControlTerminal(int fd) {
  if (!isatty(fd)) return 0;
  const char* term = getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0 ? 1 : 0;
}

int32_t StdoutIsTerminal() {
  return IsControlTerminal(STDOUT_FILENO);
}

int32_t StderrIsTerminal() {
  return IsControlTerminal(STDERR_FILENO);
}

// Set when the process is ending by a signal: writes to a blocked output
// then wait a bounded time only, and the end comes after kEndingMilliseconds
// at the latest.
std::atomic<bool> endingBySignal{false};
constexpr int kEndingWriteMilliseconds = 1000;
constexpr int kEndingMilliseconds = 2000;

int32_t WriteStandardOutput(const void* data, uint32_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking output that is full for now: wait until it takes more.
      const int limit = endingBySignal.load() ? kEndingWriteMilliseconds : -1;
      if (AwaitDescriptor(STDOUT_FILENO, POLLOUT, limit)) continue;
      return Fail(kErrorWriteFault, 0);
    }
    return n == 0 ? Fail(kErrorWriteFault, 0) : FailErrno(0);
  }
  return 1;
}

int32_t AwaitStandardInput() {
  if (errno == EINTR) return 1;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
  return AwaitDescriptor(STDIN_FILENO, POLLIN, -1) ? 1 : 0;
}

void WriteControl(const char* sequence) {
  if (StdoutIsTerminal())
    WriteStandardOutput(sequence, static_cast<uint32_t>(std::strlen(sequence)));
}

void ClearScreen() {
  WriteControl("\x1b[H\x1b[2J");
}
void ClearToEndOfLine() {
  WriteControl("\x1b[K");
}

void WriteErrorStatus(const char* text) {
  std::fputs(text, stderr);
  std::fputs("\x1b[K", stderr);
  std::fflush(stderr);
}

void WaitKey() {
  cTerminal terminal;
  terminal.ReadKey();
}

// ---- Ending signals ----

// The handlers only write the signal's number into a pipe, which is safe in
// a handler on any thread; a watcher thread reads it and ends the process.
constexpr int kCleanEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};
void (*endingAction)() = nullptr;

void PassSignalToWatcher(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (write(signalPipe[1], &byte, 1) < 0) {
    // A full pipe already holds a signal for the watcher.
  }
  errno = saved;
}

// Runs body on a detached thread; false when the system cannot start one.
template <class Body>
bool StartDetached(Body body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void WatchForEndingSignal() {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = read(signalPipe[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return;
  endingBySignal.store(true);
  // A write that blocks (a full pipe nobody reads) must not hold the end.
  StartDetached([byte] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndingMilliseconds));
    RestoreTerminalMode();
    EndBySignal(byte);
  });
  if (endingAction != nullptr) endingAction();
  RestoreTerminalMode();
  EndBySignal(byte);
}

// A descriptor above the standard streams, so that no console write can
// reach the pipe when one of them was closed.
bool MovedAboveStandardStreams(int* fd) {
  *fd = AboveStandardStreams(*fd);
  return *fd >= 0;
}

void WatchEndingSignals(void (*onEnd)()) {
  if (signalPipe[0] >= 0) return;  // once per process
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  if (!MovedAboveStandardStreams(&fds[0]) || !MovedAboveStandardStreams(&fds[1])) return;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);  // a handler never waits
  signalPipe[0] = fds[0];
  signalPipe[1] = fds[1];
  endingAction = onEnd;
  // Without a watcher the signals keep their default action.
  if (!StartDetached(WatchForEndingSignal)) return;
  for (int signalNumber : kCleanEndSignals) {
    struct sigaction previous;
    sigaction(signalNumber, nullptr, &previous);
    // A signal the caller ignores (nohup) stays ignored, and one the process
    // already handles keeps its handler.
    if (previous.sa_handler != SIG_DFL) continue;
    SetHandler(signalNumber, PassSignalToWatcher, SA_RESTART);
  }
}

// ---- Message box ----

// The beep sounds where standard error is a terminal, so logs get no BEL.
int32_t MessageBeep(uint32_t) {
  if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
  return 1;
}

struct BoxButtons {
  uint32_t buttons;    // the kMb button value
  const char* prompt;  // shown where a key can be pressed
  int32_t unattended;  // the answer without a terminal, or when the key read fails
};

// Without a terminal nobody can answer: an OK box counts as seen (the text is
// on standard error), a question gets its cautious answer.
constexpr BoxButtons kBoxButtons[] = {
    {kMbOk, "[press any key]", kIdOk},
    {kMbYesNo, "[Y]es / [N]o", kIdNo},
    {kMbYesNoCancel, "[Y]es / [N]o / [C]ancel", kIdCancel},
};

struct BoxKey {
  int key;
  int32_t answer;
  bool withCancel;  // only in boxes with a Cancel button
};

constexpr BoxKey kBoxKeys[] = {
    {'y', kIdYes, false},   {'Y', kIdYes, false},   {'n', kIdNo, false},   {'N', kIdNo, false},
    {'c', kIdCancel, true}, {'C', kIdCancel, true}, {27, kIdCancel, true},
};

int32_t AnswerOfKey(int key, const BoxButtons& buttons) {
  if (buttons.buttons == kMbOk) return kIdOk;
  for (const BoxKey& row : kBoxKeys) {
    if (row.key == key && (!row.withCancel || buttons.buttons == kMbYesNoCancel)) return row.answer;
  }
  return 0;  // not one of the buttons
}

// The framed box: the caption, then every line of the text, between rules.
std::string FramedBox(const std::string& caption, const std::string& text) {
  static const std::string rule = "+" + std::string(60, '-') + "\n";
  std::string box = "\n" + rule + "| " + caption + "\n" + rule;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    box += "| " + line + "\n";
    start = end + 1;
  }
  return box + rule;
}

// MessageBoxW on a console. Returns the answer, kIdOk for an OK box, and
// without a terminal the button row's unattended answer at once. A style
// with buttons this layer does not know gives 0, as a failed box.
int32_t MessageBox(const char16_t* text, const char16_t* caption, uint32_t style) {
  const BoxButtons* buttons = nullptr;
  for (const BoxButtons& row : kBoxButtons) {
    if (row.buttons == (style & 0xF)) buttons = &row;
  }
  if (!buttons) return Fail(kErrorInvalidParameter, 0);
  std::fflush(stdout);
  std::string shown = FramedBox(caption ? Narrow(caption, true) : "Error", Narrow(text, true));
  cTerminal terminal;
  if (terminal.present()) shown += std::string("  ") + buttons->prompt + " ";
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
  if (!terminal.present()) return buttons->unattended;
  int32_t answer = 0;
  while (answer == 0) {
    int key = terminal.ReadKey();
    answer = key < 0 ? buttons->unattended : AnswerOfKey(key, *buttons);
  }
  std::fputc('\n', stderr);
  return answer;
}

// ---- Fault guard ----

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// The innermost guarded call of each thread; the handler jumps back there.
thread_local sigjmp_buf* activeGuard = nullptr;

// The fault handlers belong to the process: the first guarded call of any
// thread installs them and the last one to end puts back what it found.
std::mutex guardHandlersMutex;
int guardedCallsRunning = 0;
struct sigaction actionsBeforeGuard[kFaultSignalCount];

// A fault outside any guarded call of its thread (another thread's call keeps
// the handlers installed) goes to the action found before the guard.
void PassOnFault(int signalNumber, siginfo_t* info, void* context) {
  int i = 0;
  while (kFaultSignals[i] != signalNumber) ++i;
  const struct sigaction& previous = actionsBeforeGuard[i];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signalNumber, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signalNumber);
  } else {
    // The default action ends the process; an ignored fault does too when
    // the faulting instruction runs again.
    signal(signalNumber, previous.sa_handler);
    if (previous.sa_handler == SIG_DFL) raise(signalNumber);
  }
}

void OnFault(int signalNumber, siginfo_t* info, void* context) {
  if (activeGuard) siglongjmp(*activeGuard, 1);
  PassOnFault(signalNumber, info, context);
}

void InstallFaultHandlers() {
  std::lock_guard<std::mutex> lock(guardHandlersMutex);
  if (guardedCallsRunning++ > 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  // On the alternate stack, so that a stack overflow can be handled too.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFaultSignalCount; ++i) {
    sigaction(kFaultSignals[i], &action, &actionsBeforeGuard[i]);
  }
}

void RestoreFaultHandlers() {
  std::lock_guard<std::mutex> lock(guardHandlersMutex);
  if (--guardedCallsRunning > 0) return;
  for (int i = 0; i < kFaultSignalCount; ++i) {
    sigaction(kFaultSignals[i], &actionsBeforeGuard[i], nullptr);
  }
}

// The calling thread's alternate signal stack for one guarded call, where the
// handler runs when the stack itself has overflowed; the thread's previous
// alternate stack is put back afterwards. Inside a handler that already runs
// on an alternate stack that one stays.
class cAlternateStack {
 public:
  cAlternateStack() : memory_(new (std::nothrow) char[kSize]) {
    if (!memory_) return;
    stack_t stack;
    stack.ss_sp = memory_.get();
    stack.ss_size = kSize;
    stack.ss_flags = 0;
    installed_ = sigaltstack(&stack, &previous_) == 0;
  }
  cAlternateStack(const cAlternateStack&) = delete;
  cAlternateStack& operator=(const cAlternateStack&) = delete;
  ~cAlternateStack() {
    if (installed_) sigaltstack(&previous_, nullptr);
  }

 private:
  // Room for the handler and for the sanitizers' work in it.
  static constexpr std::size_t kSize = 256 * 1024;
  std::unique_ptr<char[]> memory_;
  stack_t previous_;
  bool installed_ = false;
};

// Installs the fault handlers and the alternate stack for one guarded call
// and puts back the previous ones and the outer guard when the call ends,
// normally, by a fault or by an exception passing through.
class cFaultGuard {
 public:
  cFaultGuard() : outer_(activeGuard) {
    InstallFaultHandlers();
    activeGuard = &jump;
  }
  cFaultGuard(const cFaultGuard&) = delete;
  cFaultGuard& operator=(const cFaultGuard&) = delete;
  ~cFaultGuard() {
    activeGuard = outer_;
    RestoreFaultHandlers();
  }

  sigjmp_buf jump;

 private:
  cAlternateStack stack_;
  sigjmp_buf* outer_;
};

int32_t GuardedCall(void (*fn)(void*), void* arg) {
  cFaultGuard guard;
  // The signal mask is saved too, so that the fault signal, blocked while its
  // handler runs, is unblocked again after the jump.
  if (sigsetjmp(guard.jump, 1) != 0) return 1;
  fn(arg);
  return 0;
}

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// ---- Threads ----

struct ThreadStart {
  void (*body)(void*);
  void* arg;
};

void* RunThreadStart(void* start) {
  const ThreadStart run = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  run.body(run.arg);
  return nullptr;
}

bool StartThread(void (*body)(void*), void* arg, size_t stackBytes) {
  ThreadStart* start = new (std::nothrow) ThreadStart{body, arg};
  if (start == nullptr) return false;
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attributes, stackBytes > least ? stackBytes : least);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attributes, RunThreadStart, start) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) delete start;
  return started;
}

constexpr size_t kHugePage = size_t{2} << 20;

// Writable at once and charged nothing until used (MAP_NORESERVE), so that a
// block reserved for the largest table costs only the pages it comes to use.
void* ReservePages(size_t bytes) {
  if (bytes == 0) return nullptr;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (bytes < kHugePage) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, kFlags, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  // Mapped with a huge page to spare, then cut to the aligned part.
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const size_t mapped = bytes + kHugePage;
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, kFlags, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(block, aligned - start);
  const uintptr_t end = aligned + bytes, mapped_end = start + mapped;
  if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
#ifdef MADV_HUGEPAGE
  if (bytes > kHugePage) {
    madvise(reinterpret_cast<void*>(aligned + kHugePage), bytes - kHugePage,
            MADV_HUGEPAGE);  // a hint only
  }
#endif
  return reinterpret_cast<void*>(aligned);
}

bool CommitPages(void*, size_t) {
  return true;  // the pages come at their first use
}

void FreePages(void* block, size_t bytes) {
  if (block != nullptr && bytes != 0) munmap(block, bytes);
}

}  // namespace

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
    .freePages = FreePages,
    .startThread = StartThread,
};

void PlatformStartup() {
  signal(SIGPIPE, SIG_IGN);
  // A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a
  // full disk does, instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
}
