// Text at the edge of the POSIX platform layer: the program's 16-bit text and
// backslash paths to the system's bytes and '/' paths, and back.
#include <cstring>
#include <string>

#include "support/posix/posix_internal.h"

namespace posix_layer {

namespace {

// The characters that separate in the program's paths but not in the
// system's. Coming from a system path, each becomes the private-use unit
// kNameMark + its byte, which no widened byte can be, and goes back as the byte.
constexpr char kOrdinaryInSystemPaths[] = "\\:";
constexpr char16_t kNameMark = 0xF000;

bool IsNameMark(uint32_t c) {
  return c > kNameMark && c <= kNameMark + 0x7F &&
         std::strchr(kOrdinaryInSystemPaths, static_cast<int>(c - kNameMark)) != nullptr;
}

}  // namespace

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

void CopyOut(const std::u16string& text, char16_t* buffer) {
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

}  // namespace posix_layer
