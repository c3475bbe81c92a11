// The process environment: the program's directory and file name, filled once
// by a static initialiser, and the error-reporting exclusion.
#include "support/environment.h"

#include "support/platform.h"
#include "support/syscalls.h"

// Constructed in this order and destroyed in the reverse one.
cStrAW programFileName;
cStrAW programDirectory;

namespace {

// The position after the last separator (backslash or colon) of path, or path itself.
char16_t* FileNamePart(char16_t* path) {
  char16_t* last = StrFindLastAnyW(path, u"\\:");
  return last != nullptr ? last + 1 : path;
}

// Fills the environment before the entry point runs. The platform table is
// constant-initialised, so it is ready whatever the order of initialisers.
struct cEnvironmentFiller {
  cEnvironmentFiller() { FillProcessEnvironment(); }
} environmentFiller;

}  // namespace

char16_t* SplitCommandLine(char16_t** pathStart, char16_t** fileNameStart, char16_t** directory) {
  char16_t* copy = StrCloneW(Platform.getCommandLine());
  char16_t* path = copy;
  while (*path != 0 && *path <= 32) ++path;
  char16_t* end = path;
  if (*path == u'"') {
    end = ++path;
    while (*end != 0 && *end != u'"') ++end;
  } else {
    while (*end > 32) ++end;
  }
  *end = 0;
  char16_t* name = FileNamePart(path);
  if (pathStart) *pathStart = path;
  if (fileNameStart) *fileNameStart = name;
  if (directory) {
    char16_t saved = *name;
    *name = 0;
    *directory = StrCloneW(path);
    *name = saved;
  }
  return copy;
}

char16_t* QueryModuleFileName() {
  char16_t* path = QueryModulePath(nullptr);
  if (!path) return nullptr;
  char16_t* name = StrCloneW(FileNamePart(path));
  StrKill(&path);
  return name;
}

char16_t* QueryModuleDirectory() {
  char16_t* path = QueryModulePath(nullptr);
  if (!path) return nullptr;
  *FileNamePart(path) = 0;
  char16_t* directory = StrCloneW(path);
  StrKill(&path);
  return directory;
}

void ExcludeFromErrorReporting(const char16_t* fileName) {
  if (StrIsBlankW(fileName)) return;
  void* library = LoadDll("faultrep");
  if (!library) return;
  using ExcludeEntry = int32_t (*)(const char16_t*);
  if (void* entry = FindDllEntry(library, "AddERExcludedApplicationW")) {
    reinterpret_cast<ExcludeEntry>(entry)(fileName);
  }
  FreeDll(&library);
}

void FillProcessEnvironment() {
  ClearLastError();
  char16_t* fileName = nullptr;
  char16_t* directory = nullptr;
  char16_t* commandLine = SplitCommandLine(nullptr, &fileName, &directory);
  if (StrIsBlankW(directory)) {
    StrKill(&directory);
    directory = QueryModuleDirectory();
  }
  fileName = StrIsBlankW(fileName) ? QueryModuleFileName() : StrCloneW(fileName);
  programFileName.AssignW(fileName);
  StrKill(&fileName);
  programDirectory.AssignW(directory);
  StrKill(&directory);
  StrKill(&commandLine);
  ExcludeFromErrorReporting(programFileName.strW);
}
