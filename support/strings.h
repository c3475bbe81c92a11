// Dual-width strings: the class cStrAW, which holds one text in 8-bit and
// 16-bit form, and free functions on plain zero-terminated strings of either
// width (names ending in A: 8-bit, W: 16-bit).
//
// Rules for every function here:
// - A null string reads as the empty string, except where a function says
//   otherwise; functions returning an address give null for a null string.
// - 8-bit characters are signed: bytes 0x80..0xFF count as below 32.
// - Widening extends the sign (0xE9 -> 0xFFE9); narrowing keeps the low 8
//   bits (0x0141 -> 0x41). Widening then narrowing gives back every byte.
// - A blank is a character of code 32 or less; a visible one is above 32.
// - Every buffer made here comes from StrAllocA/StrAllocW; a longer string is
//   always a new buffer. A slot is a pointer variable that is null or owns one
//   such buffer; functions taking a slot build the new buffer first, then free
//   the old one, so a source may point into the slot's own string.
#pragma once

#include <cstdint>

#include "support/memory.h"

// One text in both widths. Either both forms are null or both are strings
// holding the same characters; the form given is copied unchanged and the
// other one derived from it at construction or assignment, never later.
class cStrAW {
 public:
  cStrAW() = default;
  // strA = StrCloneA(text), strW = StrAToW(text); null gives two empty strings.
  explicit cStrAW(const char* text);
  cStrAW(const cStrAW&) = delete;
  cStrAW& operator=(const cStrAW&) = delete;
  ~cStrAW();

  // Frees both forms; a non-null text gives strA = StrWToA(text) and
  // strW = StrCloneW(text), a null text leaves both null.
  void AssignW(const char16_t* text);

  char* strA = nullptr;
  char16_t* strW = nullptr;
};

// Frees the slot's buffer (if the slot address and the slot are not null) and
// nulls the slot; returns the slot address.
char** StrKill(char** slot);
char16_t** StrKill(char16_t** slot);

// Characters before the terminator; 0 for null.
uint32_t StrLenA(const char* s);
uint32_t StrLenW(const char16_t* s);

// Address of the terminator; null for null.
char* StrEndA(const char* s);
char16_t* StrEndW(const char16_t* s);

// New copy; null or empty gives a new empty string.
char* StrCloneA(const char* s);
char16_t* StrCloneW(const char16_t* s);

// New string of the other width, same length, by the widening / narrowing rule.
char16_t* StrAToW(const char* s);
char* StrWToA(const char16_t* s);

// New buffer with room for length(s) + extra characters and the terminator,
// holding a copy of s. *end (when end is given) is first set to null, then to
// the copy's terminator, where appending continues.
char* StrCloneExtraA(const char* s, uint32_t extra, char** end = nullptr);
char16_t* StrCloneExtraW(const char16_t* s, uint32_t extra, char16_t** end = nullptr);

// Makes StrCloneExtra(s, extra, end), then frees the slot's old buffer and
// stores the new one; returns it. s may be the slot's own string.
char* StrGrowA(char** slot, const char* s, uint32_t extra, char** end = nullptr);
char16_t* StrGrowW(char16_t** slot, const char16_t* s, uint32_t extra, char16_t** end = nullptr);

// Makes StrCloneW(s), then frees the slot's old buffer and stores the copy;
// returns it. s may be the slot's own string.
char16_t* StrAssignW(char16_t** slot, const char16_t* s);

// Appends the pieces in order (null pieces are skipped) to the slot's string; a
// null slot starts empty. Returns the slot's new string. A piece may point
// into the slot's current string: the old buffer is freed only at the end.
char* StrAppendA(char** slot, const char* p1, const char* p2 = nullptr, const char* p3 = nullptr,
                 const char* p4 = nullptr, const char* p5 = nullptr);
char16_t* StrAppendW(char16_t** slot, const char16_t* p1, const char16_t* p2 = nullptr,
                     const char16_t* p3 = nullptr, const char16_t* p4 = nullptr,
                     const char16_t* p5 = nullptr);

// 1 when s is null or holds only blanks (the empty string included), else 0.
int32_t StrIsBlankA(const char* s);
int32_t StrIsBlankW(const char16_t* s);

// Address of the first c; null when s is null, c does not occur or c is 0.
char* StrFindCharA(const char* s, char c);
char16_t* StrFindCharW(const char16_t* s, char16_t c);

// Address of the first (StrFindAnyW) or last (StrFindLastAnyW) character of s
// that occurs in set; *found (when given) receives that character. Null and
// *found = 0 when s or set is null or empty, or nothing matches.
char16_t* StrFindAnyW(const char16_t* s, const char16_t* set, char16_t* found = nullptr);
char16_t* StrFindLastAnyW(const char16_t* s, const char16_t* set, char16_t* found = nullptr);

// Every from becomes to, in place; returns s. Replacing by 0 cuts the string
// at the first occurrence; a from of 0 changes nothing.
char* StrReplaceCharA(char* s, char from, char to);
char16_t* StrReplaceCharW(char16_t* s, char16_t from, char16_t to);

// Flags of StrCleanA/StrCleanW. Flags 0: mask to 7 bits, turn every control
// character into a space, drop leading and trailing blanks, reduce each run of
// spaces to one.
constexpr uint32_t CLEAN_KEEP_8BIT = 0x0001;      // do not mask characters to 7 bits
constexpr uint32_t CLEAN_KEEP_LEADING = 0x0002;   // keep blanks before the first visible one
constexpr uint32_t CLEAN_KEEP_TRAILING = 0x0004;  // keep blanks after the last visible one
constexpr uint32_t CLEAN_KEEP_RUNS = 0x0008;      // keep runs of spaces
constexpr uint32_t CLEAN_KEEP_CONTROLS = 0x0010;  // keep characters below 32 as they are
constexpr uint32_t CLEAN_KEEP_CR = 0x0020;        // when controls become spaces, keep CR
constexpr uint32_t CLEAN_KEEP_LF = 0x0040;        // likewise keep LF
constexpr uint32_t CLEAN_KEEP_TAB = 0x0080;       // likewise keep TAB
constexpr uint32_t CLEAN_UPPER = 0x0100;          // finally upper-case ASCII letters
constexpr uint32_t CLEAN_LOWER = 0x0200;          // finally lower-case them (without UPPER)
constexpr uint32_t CLEAN_NONE = 0x8000;           // leave the string untouched

// Cleans s in place by the flags above and returns it. Without CLEAN_KEEP_8BIT
// a character whose low 7 bits are 0 becomes the terminator and cuts there.
char* StrCleanA(char* s, uint32_t flags);
char16_t* StrCleanW(char16_t* s, uint32_t flags);
