// cKaFile::ResolvePath: from a typed name and a default extension to the full
// path of the file to open. Paths use the Windows rules (backslash and colon
// separate); the platform layer translates them at its edge.
#include "files/file_ops.h"
#include "files/ka_file.h"
#include "support/environment.h"
#include "support/strings.h"

namespace {

// Characters no file name may hold. They are looked for in the typed name
// only: the program's directory is the system's own (a Linux directory may
// hold them, a Windows one reached through "\\?\" holds a '?').
constexpr char16_t kRefusedCharacters[] = u"*?|<>\"";
constexpr char16_t kSeparators[] = u":\\";
constexpr char16_t kTempPrefix[] = u"~KA";

}  // namespace

int32_t cKaFile::ResolvePath(const char16_t* name, const char16_t* defaultExtension) {
  Reset(1);
  StrAssignW(&path, name);
  StrCleanW(path, CLEAN_KEEP_RUNS);
  StrReplaceCharW(path, u'/', u'\\');

  // A leading '%' puts even a name with directories below the program's directory.
  bool percentLed = false;
  if (path[0] == u'%') {
    percentLed = true;
    path[0] = u' ';
    StrCleanW(path, CLEAN_KEEP_RUNS);
  }

  bool hasDirectory = false;
  if (path[0] != 0) {
    char16_t separator = 0;
    const char16_t* last = StrFindLastAnyW(path, kSeparators, &separator);
    hasDirectory = last != nullptr;
    const char16_t* filePart = hasDirectory ? last + 1 : path;
    if (StrFindCharW(filePart, u'.') == nullptr && defaultExtension != nullptr) {
      const char16_t* extension = defaultExtension;
      while (*extension != 0 && *extension <= u' ') ++extension;
      if (*extension != 0) {
        StrAppendW(&path, *extension == u'.' ? nullptr : u".", extension, nullptr, nullptr,
                   nullptr);
      }
    }
  } else {
    percentLed = false;
    StrKill(&path);
  }

  char16_t refused = 0;
  if (path != nullptr && StrFindAnyW(path, kRefusedCharacters, &refused) != nullptr) {
    Reset(0);
    return 0;
  }

  char16_t* directory = StrCloneW(programDirectory.strW);
  bool failed = false;
  if (path != nullptr) {
    if (percentLed || !hasDirectory) {
      char16_t* joined = nullptr;
      StrAppendW(&joined, directory, path, nullptr, nullptr, nullptr);
      StrKill(&path);
      path = joined;
    }
  } else {
    path = MakeTempFileName(directory, kTempPrefix, 0);
    if (path != nullptr) {
      DeleteFilePath(path);
    } else {
      failed = true;
    }
  }
  StrKill(&directory);

  if (!failed) {
    char16_t* full = GetFullPath(path);
    failed = full == nullptr;
    StrKill(&path);
    path = full;
  }
  if (failed) {
    Reset(0);
    return 0;
  }
  return 1;
}
