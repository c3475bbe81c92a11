// Dual-width strings: the width rules, null handling, slots, searching and the
// cleaning flags.
#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Owns a string made by the string layer for the length of a test.
template <class C>
struct cOwned {
  // Takes over a string the layer allocated. The string may be null, since StrKill treats an empty
  // slot as nothing to do.
  explicit cOwned(C* text) : s(text) {}
  ~cOwned() { StrKill(&s); }
  // A copy would hold the same pointer, and the two destructors would free it twice.
  cOwned(const cOwned&) = delete;
  cOwned& operator=(const cOwned&) = delete;
  C* s;
};

// A null becomes the visible text "(null)", because building a std::u16string from a null pointer
// is undefined. It also lets a comparison tell a null result from an empty string.
std::u16string W(const char16_t* s) {
  return s ? std::u16string(s) : u"(null)";
}
std::string A(const char* s) {
  return s ? std::string(s) : "(null)";
}

TEST(StringWidthTest, WideningExtendsTheSignAndNarrowingKeepsTheLowByte) {
  // As a signed byte 0xE9 is -23, which widens to 0xFFE9, and 0x80 is -128, which widens to
  // 0xFF80. 'A' is positive and stays 0x41.
  const char bytes[] = {'A', static_cast<char>(0xE9), static_cast<char>(0x80), 0};
  cOwned<char16_t> wide(StrAToW(bytes));
  EXPECT_EQ(W(wide.s), (std::u16string{0x41, 0xFFE9, 0xFF80}));

  // Narrowing drops the high byte, so 0x0141 comes out as 0x41, the same 'A' that 0x0041 gives. A
  // wide text therefore may not survive the trip to bytes and back.
  const char16_t units[] = {0x0041, 0xFFE9, 0x0141, 0};
  cOwned<char> narrow(StrWToA(units));
  EXPECT_EQ(A(narrow.s), (std::string{'A', static_cast<char>(0xE9), 'A'}));

  // Every byte comes back unchanged from a round trip.
  char all[256];
  // Values 1 to 255 go to indexes 0 to 254. Zero is left out because it would end the string at
  // once.
  for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<char>(i);
  all[255] = 0;
  cOwned<char16_t> allWide(StrAToW(all));
  cOwned<char> back(StrWToA(allWide.s));
  EXPECT_EQ(A(back.s), A(all));
}

TEST(StringWidthTest, NullReadsAsEmpty) {
  EXPECT_EQ(StrLenA(nullptr), 0u);
  EXPECT_EQ(StrLenW(nullptr), 0u);
  // For null the end functions hand null back, while the clone and width functions below allocate
  // an empty string that must be freed.
  EXPECT_EQ(StrEndA(nullptr), nullptr);
  EXPECT_EQ(StrEndW(nullptr), nullptr);
  cOwned<char> a(StrCloneA(nullptr));
  cOwned<char16_t> w(StrCloneW(nullptr));
  cOwned<char16_t> widened(StrAToW(nullptr));
  cOwned<char> narrowed(StrWToA(nullptr));
  for (const void* made :
       {static_cast<const void*>(a.s), static_cast<const void*>(w.s),
        static_cast<const void*>(widened.s), static_cast<const void*>(narrowed.s)}) {
    ASSERT_NE(made, nullptr);
  }
  EXPECT_EQ(A(a.s), "");
  EXPECT_EQ(W(w.s), u"");
  EXPECT_EQ(W(widened.s), u"");
  EXPECT_EQ(A(narrowed.s), "");

  const char text[] = "abc";
  EXPECT_EQ(StrEndA(text), text + 3);
  EXPECT_EQ(StrLenW(u"abcd"), 4u);
}

TEST(StringWidthTest, DualWidthObjectDerivesTheOtherForm) {
  // An object made without a text holds no strings at all, unlike one made from a null text, which
  // holds two empty ones.
  cStrAW empty;
  EXPECT_EQ(empty.strA, nullptr);
  EXPECT_EQ(empty.strW, nullptr);

  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    cStrAW made(text);
    ASSERT_NE(made.strA, nullptr);
    ASSERT_NE(made.strW, nullptr);
    EXPECT_EQ(A(made.strA), "");
    EXPECT_EQ(W(made.strW), u"");
  }

  const char bytes[] = {'x', static_cast<char>(0xE9), 0};
  cStrAW made(bytes);
  EXPECT_EQ(A(made.strA), A(bytes));
  EXPECT_EQ(W(made.strW), (std::u16string{u'x', 0xFFE9}));

  // The wide form is kept as given and the narrow one derived from it: 0x0141 loses its high byte
  // and becomes 'A'.
  made.AssignW(u"\u0141z");
  EXPECT_EQ(A(made.strA), "Az");
  EXPECT_EQ(W(made.strW), u"\u0141z");
  // Assigning the object's own wide form keeps the text.
  made.AssignW(made.strW);
  EXPECT_EQ(W(made.strW), u"\u0141z");
  EXPECT_EQ(A(made.strA), "Az");
  // Assigning null empties both slots, where constructing from null fills them with empty strings.
  made.AssignW(nullptr);
  EXPECT_EQ(made.strA, nullptr);
  EXPECT_EQ(made.strW, nullptr);
}

TEST(StringSlotTest, KillFreesAndNullsTheSlot) {
  char* a = StrCloneA("x");
  EXPECT_EQ(StrKill(&a), &a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(StrKill(&a), &a);  // an empty slot is nothing to do
  char16_t** noSlot = nullptr;
  EXPECT_EQ(StrKill(noSlot), nullptr);
}

TEST(StringSlotTest, CloneExtraLeavesRoomAndTheEnd) {
  char16_t* end = reinterpret_cast<char16_t*>(&end);  // must be overwritten
  // Two units of text, three extra and the terminator make room for six. The end pointer stands on
  // the terminator at index 2, where appending starts.
  cOwned<char16_t> copy(StrCloneExtraW(u"ab", 3, &end));
  ASSERT_NE(copy.s, nullptr);
  EXPECT_EQ(end, copy.s + 2);
  // The room is usable: three more units and the terminator.
  end[0] = u'c';
  end[1] = u'd';
  end[2] = u'e';
  end[3] = 0;
  EXPECT_EQ(W(copy.s), u"abcde");

  // A size beyond 32 bits is refused rather than wrapped.
  char* tooLongEnd = reinterpret_cast<char*>(&tooLongEnd);
  // UINT32_MAX plus two characters and the terminator would wrap to 2 in 32 bits, a buffer far too
  // small. The refusal also nulls the end pointer, which was set to a non-null value to show that.
  EXPECT_EQ(StrCloneExtraA("ab", UINT32_MAX, &tooLongEnd), nullptr);
  EXPECT_EQ(tooLongEnd, nullptr);
}

TEST(StringSlotTest, GrowAssignAndAppendAcceptTheSlotsOwnString) {
  char16_t* slot = StrCloneW(u"abc");
  char16_t* end = nullptr;
  // The source is the slot's current string, so its text has to be copied before that buffer is
  // released. The result is also stored in the slot, and the slot remains its owner.
  char16_t* grown = StrGrowW(&slot, slot, 2, &end);
  EXPECT_EQ(grown, slot);
  EXPECT_EQ(W(slot), u"abc");
  EXPECT_EQ(end, slot + 3);

  EXPECT_EQ(StrAssignW(&slot, slot), slot);
  EXPECT_EQ(W(slot), u"abc");
  // The slot gets an allocated empty string here, not null: W would show a null as "(null)".
  StrAssignW(&slot, nullptr);
  EXPECT_EQ(W(slot), u"");

  // A piece inside the slot's own string is read before the old buffer goes.
  StrAssignW(&slot, u"xy");
  // The slot holds "xy", and the pieces are "xy", "-" and "y", the last starting at the second
  // unit. Together they make "xyxy-y".
  StrAppendW(&slot, slot, u"-", slot + 1);
  EXPECT_EQ(W(slot), u"xyxy-y");
  StrKill(&slot);

  char* a = nullptr;
  // Appending can start from a null slot, and null or empty pieces are skipped without ending the
  // list.
  EXPECT_EQ(A(StrAppendA(&a, "ab", nullptr, "", "c", nullptr)), "abc");
  EXPECT_EQ(A(a), "abc");
  StrAppendA(&a, "d", "e", "f", "g", "h");
  EXPECT_EQ(A(a), "abcdefgh");
  char* grownA = StrGrowA(&a, "q", 0);
  EXPECT_EQ(A(grownA), "q");
  StrKill(&a);
}

TEST(StringSearchTest, BlankTestFollowsTheSignedRule) {
  // Blank means no unit above the space, compared as signed. The byte 0xE9 is -23 and counts as
  // blank, while the unit 0x00E9 is 233 and does not.
  const char e9[] = {static_cast<char>(0xE9), 0};
  const char16_t e9w[] = {0x00E9, 0};
  struct Row {
    const char* text;
    int32_t blank;
  };
  const Row rows[] = {{nullptr, 1}, {"", 1}, {" \t\n \r", 1}, {e9, 1}, {"  a ", 0}};
  for (const Row& row : rows) EXPECT_EQ(StrIsBlankA(row.text), row.blank) << A(row.text);
  EXPECT_EQ(StrIsBlankW(nullptr), 1);
  EXPECT_EQ(StrIsBlankW(u" \t"), 1);
  EXPECT_EQ(StrIsBlankW(e9w), 0);
}

TEST(StringSearchTest, FindCharAndSets) {
  const char text[] = "a.b.c";
  EXPECT_EQ(StrFindCharA(text, '.'), text + 1);
  // Searching for 0 finds nothing; the terminator is not a match.
  EXPECT_EQ(StrFindCharA(text, 0), nullptr);
  EXPECT_EQ(StrFindCharA(text, 'z'), nullptr);
  EXPECT_EQ(StrFindCharW(nullptr, u'a'), nullptr);

  const char16_t path[] = u"C:\\dir\\name";
  char16_t found = u'?';
  // The set's order does not matter, only the position in the text: the colon at index 1 comes
  // before the backslashes at 2 and 6.
  EXPECT_EQ(StrFindAnyW(path, u"\\:", &found), path + 1);
  EXPECT_EQ(found, u':');
  EXPECT_EQ(StrFindLastAnyW(path, u"\\:", &found), path + 6);
  EXPECT_EQ(found, u'\\');
  for (const char16_t* set : {static_cast<const char16_t*>(nullptr), u"", u"xyz"}) {
    // The marker is set again before each call, so that reading 0 afterwards proves the failed
    // search wrote it.
    found = u'?';
    EXPECT_EQ(StrFindAnyW(path, set, &found), nullptr);
    EXPECT_EQ(found, 0);
    found = u'?';
    EXPECT_EQ(StrFindLastAnyW(path, set, &found), nullptr);
    EXPECT_EQ(found, 0);
  }
  EXPECT_EQ(StrFindAnyW(nullptr, u"a", nullptr), nullptr);
  EXPECT_EQ(StrFindAnyW(u"", u"a", nullptr), nullptr);
}

TEST(StringSearchTest, ReplaceChar) {
  char cut[] = "name.ext.more";
  // Putting 0 in place of a dot ends the string at the first one.
  EXPECT_EQ(StrReplaceCharA(cut, '.', 0), cut);
  EXPECT_EQ(A(cut), "name");
  char16_t slashes[] = u"a/b/c";
  StrReplaceCharW(slashes, u'/', u'\\');
  EXPECT_EQ(W(slashes), u"a\\b\\c");
  StrReplaceCharW(slashes, 0, u'x');  // a from of 0 changes nothing
  EXPECT_EQ(W(slashes), u"a\\b\\c");
  EXPECT_EQ(StrReplaceCharA(nullptr, 'a', 'b'), nullptr);
}

struct CleanCase {
  std::string text;
  uint32_t flags;
  std::string expected;
};

TEST(StringCleanTest, FlagsOnEightBitText) {
  // Two leading spaces, two tabs, three inner spaces and two trailing ones, so each flag leaves
  // its own trace. With only CLEAN_KEEP_RUNS the tabs still turn into spaces, but both remain.
  const std::string sample = "  a\t\tb   c  ";
  // Without CLEAN_KEEP_8BIT the byte is masked: 0xE9 & 0x7F is 0x69, the letter 'i'.
  const std::string e9(1, static_cast<char>(0xE9));
  const CleanCase cases[] = {
      {sample, 0, "a b c"},
      {sample, CLEAN_KEEP_RUNS, "a  b   c"},
      {sample, CLEAN_KEEP_LEADING, " a b c"},
      {sample, CLEAN_KEEP_TRAILING, "a b c "},
      {sample, CLEAN_KEEP_TAB, "a\t\tb c"},
      {sample, CLEAN_KEEP_CONTROLS | CLEAN_KEEP_RUNS, "a\t\tb   c"},
      {sample, CLEAN_KEEP_LEADING | CLEAN_KEEP_CONTROLS | CLEAN_KEEP_RUNS, "  a\t\tb   c"},
      {sample, CLEAN_NONE, sample},
      {"a\r\nb", 0, "a b"},
      {"a\r\nb", CLEAN_KEEP_CR | CLEAN_KEEP_LF, "a\r\nb"},
      {"a\rb\nc", CLEAN_KEEP_LF, "a b\nc"},
      {"x" + e9 + "y", 0, "xiy"},                              // masked to 7 bits
      {"x" + e9 + "y", CLEAN_KEEP_8BIT, "x y"},                // a signed byte is a control
      {"x" + e9, CLEAN_KEEP_8BIT | CLEAN_KEEP_CONTROLS, "x"},  // and a trailing blank
      {"Mixed Case 9", CLEAN_UPPER, "MIXED CASE 9"},
      {"Mixed Case 9", CLEAN_LOWER, "mixed case 9"},
      {"Mixed", CLEAN_UPPER | CLEAN_LOWER, "MIXED"},
      {"   ", 0, ""},
      {"", 0, ""},
  };
  for (const CleanCase& c : cases) {
    // Cleaning works in place, so each case gets its own writable copy.
    std::string buffer = c.text;
    EXPECT_EQ(StrCleanA(buffer.data(), c.flags), buffer.data());
    // Cleaning moves the terminator but not the std::string's size, so the result is read through
    // c_str().
    EXPECT_EQ(std::string(buffer.c_str()), c.expected)
        << "flags " << c.flags << " on [" << c.text << "]";
  }
  EXPECT_EQ(StrCleanA(nullptr, 0), nullptr);
}

TEST(StringCleanTest, SixteenBitUnitsAreMaskedWhole) {
  struct Case {
    std::u16string text;
    uint32_t flags;
    std::u16string expected;
  };
  // The mask covers all sixteen bits: 0x00E9 gives 0x69, 'i', but 0x0100 gives 0 and cuts the text
  // there.
  const Case cases[] = {
      {u"\u00E9t\u00E9", 0, u"iti"},
      {u"ab\u0100cd", 0, u"ab"},                  // the masked unit becomes the terminator
      {u"a\u00E9", CLEAN_KEEP_8BIT, u"a\u00E9"},  // a unit above 127 is visible
      {u"  sub  run1 ", CLEAN_KEEP_RUNS, u"sub  run1"},
      {u"\x01name\x1F", 0, u"name"},
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.text;
    StrCleanW(buffer.data(), c.flags);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected);
  }
}

}  // namespace
