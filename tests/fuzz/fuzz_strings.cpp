// Fuzz target: string cleaning and path resolution. StrCleanA and StrCleanW
// run with every combination of flags and are compared with a plain reference
// of the cleaning rules; cKaFile::ResolvePath takes arbitrary 16-bit names and
// must leave the object closed, with a usable path or none at all.
//
// Input layout: byte 0 picks the operation, bytes 1-2 the flags (cleaning) or
// the default extension (resolution); the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/ka_file.h"
#include "support/strings.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The character code that the cleaning rules compare: 8-bit characters are
// signed, 16-bit units are not.
int32_t Code(char c) {
  return static_cast<signed char>(c);
}
int32_t Code(char16_t c) {
  return c;
}

template <class C>
std::basic_string<C> ReferenceClean(std::basic_string<C> s, uint32_t flags) {
  if (s.empty() || (flags & CLEAN_NONE)) return s;
  if (!(flags & CLEAN_KEEP_8BIT)) {
    for (C& c : s) c = static_cast<C>(c & 0x7F);
    s = s.substr(0, s.find(C{0}));  // a character masked to 0 ends the string
  }
  const uint32_t keepAll = CLEAN_KEEP_LEADING | CLEAN_KEEP_CONTROLS | CLEAN_KEEP_RUNS;
  if ((flags & keepAll) != keepAll) {
    std::basic_string<C> out;
    bool seen = (flags & CLEAN_KEEP_LEADING) != 0;
    for (C c : s) {
      if (Code(c) < 32 && !(flags & CLEAN_KEEP_CONTROLS)) {
        const bool kept = (c == 13 && (flags & CLEAN_KEEP_CR)) ||
                          (c == 10 && (flags & CLEAN_KEEP_LF)) ||
                          (c == 9 && (flags & CLEAN_KEEP_TAB));
        if (!kept) c = ' ';
      }
      if (Code(c) > 32) {
        out += c;
        seen = true;
      } else if (!seen) {
        // leading blank: dropped
      } else if (c == ' ' && !out.empty() && out.back() == ' ' && !(flags & CLEAN_KEEP_RUNS)) {
        // second space of a run: dropped
      } else {
        out += c;
      }
    }
    s = out;
  }
  if (!(flags & CLEAN_KEEP_TRAILING))
    while (!s.empty() && Code(s.back()) <= 32) s.pop_back();
  for (C& c : s) {
    if ((flags & CLEAN_UPPER) && c >= 'a' && c <= 'z') c = static_cast<C>(c - 'a' + 'A');
    if (!(flags & CLEAN_UPPER) && (flags & CLEAN_LOWER) && c >= 'A' && c <= 'Z')
      c = static_cast<C>(c - 'A' + 'a');
  }
  return s;
}

// Cleans a copy of text (up to its first 0) in an exactly sized buffer from the
// library's own allocator and compares the result with the reference.
template <class C, class Clean>
void CheckClean(const std::basic_string<C>& input, uint32_t flags, Clean clean) {
  const std::basic_string<C> text = input.substr(0, input.find(C{0}));
  C* buffer = new C[text.size() + 1];
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(C));
  C* result = clean(buffer, flags);
  if (result != buffer) Fail("cleaning returned another buffer");
  if (std::basic_string<C>(buffer) != ReferenceClean(text, flags)) Fail("cleaning differs");
  delete[] buffer;
  // A null string is returned as it is.
  if (clean(nullptr, flags) != nullptr) Fail("cleaning a null string");
}

bool IsSimpleName(const std::u16string& name) {
  if (name.size() < 5) return false;  // keeps clear of the device names (CON, COM1, ...)
  for (char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

bool EndsWith(const char16_t* s, const std::u16string& tail) {
  const std::u16string text(s);
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A name that cleans to nothing, or to '%' alone, asks for a new temporary name.
bool NamesTemporaryFile(const std::u16string& name) {
  std::u16string cleaned = ReferenceClean(name, CLEAN_KEEP_RUNS);
  if (!cleaned.empty() && cleaned[0] == u'%') {
    cleaned[0] = u' ';
    cleaned = ReferenceClean(cleaned, CLEAN_KEEP_RUNS);
  }
  return cleaned.empty();
}

void CheckResolvePath(const std::u16string& input, uint8_t extensionChoice) {
  static const char16_t* const kExtensions[] = {u"txt", u".txt", nullptr, u"  dat", u"", u"\t.x"};
  const char16_t* extension = kExtensions[extensionChoice % 6];
  const std::u16string name = input.substr(0, input.find(char16_t{0}));
  cKaFile file;
  const int32_t result = file.ResolvePath(name.c_str(), extension);
  if (file.IsOpen()) Fail("ResolvePath left the file open");
  if (result != (file.path != nullptr ? 1 : 0)) Fail("ResolvePath result and path disagree");
  if (file.path != nullptr) {
    for (const char16_t* p = u"*?|<>\""; *p != 0; ++p)
      if (StrFindCharW(file.path, *p) != nullptr) Fail("resolved path holds a refused character");
    if (file.path[0] == 0) Fail("resolved path is empty");
  }
  // A plain word lands in the program's directory with the default extension.
  if (IsSimpleName(name) && extension != nullptr && std::u16string(extension) == u"txt") {
    if (result != 1 || !EndsWith(file.path, u"\\" + name + u".txt"))
      Fail("a plain name did not resolve to name.txt");
  }
  // The same name a second time gives the same path, unless it asked for a
  // new temporary name.
  if (result == 1 && !NamesTemporaryFile(name)) {
    const std::u16string first(file.path);
    if (file.ResolvePath(name.c_str(), extension) != 1 || first != file.path)
      Fail("resolving the same name twice differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t operation = data[0] % 3;
  const uint32_t flags = (data[1] | (uint32_t{data[2]} << 8)) & 0x83FF;
  const uint8_t* text = data + 3;
  const size_t length = size - 3;
  if (operation == 0) {
    CheckClean(std::string(reinterpret_cast<const char*>(text), length), flags, StrCleanA);
  } else {
    std::u16string wide(length / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
    if (operation == 1) {
      CheckClean(wide, flags, StrCleanW);
    } else {
      CheckResolvePath(wide, data[1]);
    }
  }
  return 0;
}
