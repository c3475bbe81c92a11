// cKaFile::ResolvePath: from a typed name and a default extension to the full
// path of the file to open. Paths use the Windows rules (backslash and colon
// separate); the platform layer translates them at its edge.
#include <cstddef>

#include "files/file_ops.h"
#include "files/ka_file.h"
#include "support/environment.h"
#include "support/strings.h"

namespace {

// Characters no file name may hold; tested on the final name.
constexpr char16_t kRefusedCharacters[] = u"*?|<>\"";
constexpr char16_t kSeparators[] = u":\\";
constexpr char16_t kTempPrefix[] = u"~KA";

// Names that Windows gives to devices in every directory, with any extension.
constexpr const char16_t* kDeviceNames[] = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3",   u"COM4",
    u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2",   u"LPT3",
    u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9", u"CONIN$", u"CONOUT$"};

char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
}

// The length of the file part's base name: up to its first '.', without the
// spaces Windows ignores before it.
size_t BaseNameLength(const char16_t* filePart) {
  size_t length = 0;
  while (filePart[length] != 0 && filePart[length] != u'.') ++length;
  while (length > 0 && filePart[length - 1] == u' ') --length;
  return length;
}

bool IsDeviceBaseName(const char16_t* filePart) {
  const size_t length = BaseNameLength(filePart);
  for (const char16_t* device : kDeviceNames) {
    size_t i = 0;
    while (i < length && device[i] != 0 && UpperAscii(filePart[i]) == device[i]) ++i;
    if (i == length && device[i] == 0) return true;
  }
  return false;
}

// A path that leads to a device instead of a file: the device namespace
// (\\.\ or \\?\, where raw disks and ports live) or a reserved device name.
// The a-file is always an ordinary file.
bool NamesDevice(const char16_t* fullPath) {
  const char16_t* p = fullPath;
  if ((p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/') &&
      (p[2] == u'.' || p[2] == u'?') && (p[3] == u'\\' || p[3] == u'/')) {
    return true;
  }
  char16_t separator = 0;
  const char16_t* last = StrFindLastAnyW(fullPath, u":\\/", &separator);
  return IsDeviceBaseName(last != nullptr ? last + 1 : fullPath);
}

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
    char16_t refused = 0;
    // The device test runs before and after completion: the platform may turn
    // a device name into a device path, or a device path into something else.
    const bool refusedName =
        StrFindAnyW(path, kRefusedCharacters, &refused) != nullptr || NamesDevice(path);
    char16_t* full = refusedName ? nullptr : GetFullPath(path);
    failed = full == nullptr || NamesDevice(full);
    StrKill(&path);
    path = full;
  }
  if (failed) {
    Reset(0);
    return 0;
  }
  return 1;
}
