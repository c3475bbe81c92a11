// The POSIX platform layer's process, module, library and memory entries: the
// command line and module paths as Windows gives them, dlopen for the
// libraries, and address space straight from mmap.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support/posix/posix_internal.h"

namespace posix_layer {

// ---- Process and modules ----

namespace {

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

}  // namespace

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

// ---- Memory ----

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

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

void DecommitPages(void* block, size_t keep, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t from = (keep + page - 1) / page * page;
  if (block == nullptr || from >= bytes) return;
  madvise(static_cast<char*>(block) + from, bytes - from, MADV_DONTNEED);
}

void FreePages(void* block, size_t bytes) {
  if (block != nullptr && bytes != 0) munmap(block, bytes);
}

// Under an address-space limit, each thread's own malloc arena (64 MiB of
// address space, taken at its first allocation or free) would soon take the
// limit from the tables: the threads then share one arena per 256 MiB of
// the limit, at least one and at most 64.
void LimitMallocArenas() {
#if defined(__GLIBC__)
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t arenas = limit.rlim_cur / (rlim_t{256} << 20);
  mallopt(M_ARENA_MAX, arenas < 1 ? 1 : arenas > 64 ? 64 : static_cast<int>(arenas));
#endif
}

// ---- Threads ----

namespace {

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

}  // namespace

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

}  // namespace posix_layer
