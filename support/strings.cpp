// Dual-width strings: cStrAW and the free string functions. Each function is
// written once as a template over the character type; the A and W names are
// thin instances of it.
#include "support/strings.h"

#include <cstddef>

namespace {

// The numeric value of a character: 8-bit characters are signed, 16-bit units
// unsigned.
int32_t Code(char c) {
  return static_cast<signed char>(c);
}
int32_t Code(char16_t c) {
  return c;
}

bool IsVisible(int32_t code) {
  return code > 32;
}

template <class C>
C* Alloc(uint32_t n);
template <>
char* Alloc<char>(uint32_t n) {
  return StrAllocA(n);
}
template <>
char16_t* Alloc<char16_t>(uint32_t n) {
  return StrAllocW(n);
}

template <class C>
void Kill(C** slot) {
  if (!slot || !*slot) return;
  delete[] * slot;
  *slot = nullptr;
}

template <class C>
std::size_t Length(const C* s) {
  std::size_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  return n;
}

// Lengths are 32-bit throughout the system; a longer string is cut there.
template <class C>
uint32_t Length32(const C* s) {
  std::size_t n = Length(s);
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

template <class C>
C* End(const C* s) {
  return s ? const_cast<C*>(s + Length(s)) : nullptr;
}

// Copies count characters; the buffers of this layer hold at most UINT32_MAX
// bytes, so the byte count fits the copy's 32-bit size.
template <class C>
void CopyChars(C* to, const C* from, uint32_t count) {
  CopyMem(to, from, static_cast<uint32_t>(uint64_t{count} * sizeof(C)));
}

// A new buffer with room for length(s) + extra and the terminator, holding s;
// null when its size in bytes cannot be expressed in 32 bits.
template <class C>
C* CloneExtra(const C* s, uint32_t extra, C** end) {
  if (end) *end = nullptr;
  uint32_t length = Length32(s);
  if ((uint64_t{length} + extra + 1) * sizeof(C) > UINT32_MAX) return nullptr;
  C* copy = Alloc<C>(length + extra);
  if (!copy) return nullptr;
  CopyChars(copy, s, length);
  copy[length] = 0;
  if (end) *end = copy + length;
  return copy;
}

// Stores fresh in the slot after freeing the old buffer; the old buffer is
// released only now, so fresh may have been made from it.
template <class C>
C* Replace(C** slot, C* fresh) {
  if (!fresh) return nullptr;
  if (slot) {
    Kill(slot);
    *slot = fresh;
  }
  return fresh;
}

template <class C>
C* Append(C** slot, const C* const (&pieces)[5]) {
  uint64_t total = 0;
  for (const C* piece : pieces) total += Length32(piece);
  if (total > UINT32_MAX) return nullptr;
  C* end = nullptr;
  C* fresh = CloneExtra(slot ? *slot : nullptr, static_cast<uint32_t>(total), &end);
  if (!fresh) return nullptr;
  for (const C* piece : pieces) {
    uint32_t length = Length32(piece);
    CopyChars(end, piece, length);
    end += length;
    *end = 0;
  }
  return Replace(slot, fresh);
}

template <class C>
int32_t IsBlank(const C* s) {
  if (s) {
    for (; *s; ++s) {
      if (IsVisible(Code(*s))) return 0;
    }
  }
  return 1;
}

template <class C>
C* FindChar(const C* s, C c) {
  if (!s || c == 0) return nullptr;
  for (; *s; ++s) {
    if (*s == c) return const_cast<C*>(s);
  }
  return nullptr;
}

// The first (or last) character of s found in set.
template <class C>
C* FindAny(const C* s, const C* set, C* found, bool last) {
  if (found) *found = 0;
  if (!s || !set || !*set) return nullptr;
  const C* hit = nullptr;
  for (const C* p = s; *p; ++p) {
    if (FindChar(set, *p)) {
      hit = p;
      if (!last) break;
    }
  }
  if (hit && found) *found = *hit;
  return const_cast<C*>(hit);
}

template <class C>
C* ReplaceChar(C* s, C from, C to) {
  if (!s || from == 0) return s;
  for (C* p = s; *p; ++p) {
    if (*p != from) continue;
    *p = to;
    if (to == 0) break;
  }
  return s;
}

// Whether the control character c stays as it is when controls become spaces.
bool KeepsControl(int32_t c, uint32_t flags) {
  return (c == 13 && (flags & CLEAN_KEEP_CR)) || (c == 10 && (flags & CLEAN_KEEP_LF)) ||
         (c == 9 && (flags & CLEAN_KEEP_TAB));
}

template <class C>
C* Clean(C* s, uint32_t flags) {
  if (!s || !*s || (flags & CLEAN_NONE)) return s;
  if (!(flags & CLEAN_KEEP_8BIT)) {
    for (C* p = s; *p; ++p) {
      *p = static_cast<C>(Code(*p) & 0x7F);
      if (*p == 0) break;
    }
  }
  constexpr uint32_t kKeepAll = CLEAN_KEEP_LEADING | CLEAN_KEEP_CONTROLS | CLEAN_KEEP_RUNS;
  if ((flags & kKeepAll) != kKeepAll) {
    C* write = s;
    bool seen = (flags & CLEAN_KEEP_LEADING) != 0;
    for (const C* read = s; *read; ++read) {
      C c = *read;
      if (Code(c) < 32 && !(flags & CLEAN_KEEP_CONTROLS) && !KeepsControl(Code(c), flags)) c = ' ';
      if (IsVisible(Code(c))) {
        *write++ = c;
        seen = true;
      } else if (!seen) {
        continue;
      } else if (c == ' ' && write > s && write[-1] == ' ' && !(flags & CLEAN_KEEP_RUNS)) {
        continue;
      } else {
        *write++ = c;
      }
    }
    *write = 0;
  }
  if (!(flags & CLEAN_KEEP_TRAILING)) {
    C* end = End(s);
    while (end > s && !IsVisible(Code(end[-1]))) --end;
    *end = 0;
  }
  if (flags & (CLEAN_UPPER | CLEAN_LOWER)) {
    bool upper = (flags & CLEAN_UPPER) != 0;
    for (C* p = s; *p; ++p) {
      if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<C>(*p - 'a' + 'A');
      if (!upper && *p >= 'A' && *p <= 'Z') *p = static_cast<C>(*p - 'A' + 'a');
    }
  }
  return s;
}

}  // namespace

cStrAW::cStrAW(const char* text) : strA(StrCloneA(text)), strW(StrAToW(text)) {}

cStrAW::~cStrAW() {
  StrKill(&strA);
  StrKill(&strW);
}

void cStrAW::AssignW(const char16_t* text) {
  // The new forms are made before the old ones go, so text may be strW itself.
  char* narrow = text ? StrWToA(text) : nullptr;
  char16_t* wide = text ? StrCloneW(text) : nullptr;
  StrKill(&strA);
  StrKill(&strW);
  strA = narrow;
  strW = wide;
}

char** StrKill(char** slot) {
  Kill(slot);
  return slot;
}
char16_t** StrKill(char16_t** slot) {
  Kill(slot);
  return slot;
}

uint32_t StrLenA(const char* s) {
  return Length32(s);
}
uint32_t StrLenW(const char16_t* s) {
  return Length32(s);
}

char* StrEndA(const char* s) {
  return End(s);
}
char16_t* StrEndW(const char16_t* s) {
  return End(s);
}

char* StrCloneA(const char* s) {
  return CloneExtra(s, 0, static_cast<char**>(nullptr));
}
char16_t* StrCloneW(const char16_t* s) {
  return CloneExtra(s, 0, static_cast<char16_t**>(nullptr));
}

char16_t* StrAToW(const char* s) {
  uint32_t length = Length32(s);
  char16_t* wide = StrAllocW(length);
  for (uint32_t i = 0; i < length; ++i) wide[i] = static_cast<char16_t>(Code(s[i]));
  wide[length] = 0;
  return wide;
}

char* StrWToA(const char16_t* s) {
  uint32_t length = Length32(s);
  char* narrow = StrAllocA(length);
  for (uint32_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(s[i] & 0xFF);
  narrow[length] = 0;
  return narrow;
}

char* StrCloneExtraA(const char* s, uint32_t extra, char** end) {
  return CloneExtra(s, extra, end);
}
char16_t* StrCloneExtraW(const char16_t* s, uint32_t extra, char16_t** end) {
  return CloneExtra(s, extra, end);
}

char* StrGrowA(char** slot, const char* s, uint32_t extra, char** end) {
  return Replace(slot, CloneExtra(s, extra, end));
}
char16_t* StrGrowW(char16_t** slot, const char16_t* s, uint32_t extra, char16_t** end) {
  return Replace(slot, CloneExtra(s, extra, end));
}

char16_t* StrAssignW(char16_t** slot, const char16_t* s) {
  return Replace(slot, StrCloneW(s));
}

char* StrAppendA(char** slot, const char* p1, const char* p2, const char* p3, const char* p4,
                 const char* p5) {
  return Append(slot, {p1, p2, p3, p4, p5});
}
char16_t* StrAppendW(char16_t** slot, const char16_t* p1, const char16_t* p2, const char16_t* p3,
                     const char16_t* p4, const char16_t* p5) {
  return Append(slot, {p1, p2, p3, p4, p5});
}

int32_t StrIsBlankA(const char* s) {
  return IsBlank(s);
}
int32_t StrIsBlankW(const char16_t* s) {
  return IsBlank(s);
}

char* StrFindCharA(const char* s, char c) {
  return FindChar(s, c);
}
char16_t* StrFindCharW(const char16_t* s, char16_t c) {
  return FindChar(s, c);
}

char16_t* StrFindAnyW(const char16_t* s, const char16_t* set, char16_t* found) {
  return FindAny(s, set, found, false);
}
char16_t* StrFindLastAnyW(const char16_t* s, const char16_t* set, char16_t* found) {
  return FindAny(s, set, found, true);
}

char* StrReplaceCharA(char* s, char from, char to) {
  return ReplaceChar(s, from, to);
}
char16_t* StrReplaceCharW(char16_t* s, char16_t from, char16_t to) {
  return ReplaceChar(s, from, to);
}

char* StrCleanA(char* s, uint32_t flags) {
  return Clean(s, flags);
}
char16_t* StrCleanW(char16_t* s, uint32_t flags) {
  return Clean(s, flags);
}
