// The system-call layer: the last-error convention, the message box kinds and
// answers, library names and entry lookup, and the module-path query, with the
// platform entries replaced to record and inject.
#include "support/syscalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/strings.h"
#include "tests/support/platform_swap.h"

namespace {

// What the replaced entries saw and what they answer.
struct Recorder {
  // The state is static because the replaced entries are plain functions with no object to reach
  // it through. It outlives each test.
  static inline uint32_t error = 0;
  static inline std::vector<uint32_t> beeps;
  static inline std::vector<uint32_t> boxStyles;
  static inline std::u16string boxText;
  static inline std::u16string boxCaption;
  // Kept apart because boxCaption stores a null caption as an empty text.
  static inline bool captionWasNull = false;
  static inline int32_t answer = kIdOk;
  // One log shared by the load, lookup, free and module-path entries, so a test sees their calls
  // in order, and an empty log means none was reached.
  static inline std::vector<std::string> names;
  static inline std::u16string modulePath;

  static uint32_t LastError() { return error; }
  static int32_t Beep(uint32_t style) {
    beeps.push_back(style);
    return 1;
  }
  static int32_t Box(const char16_t* text, const char16_t* caption, uint32_t style) {
    boxStyles.push_back(style);
    boxText = text ? text : u"(null)";
    captionWasNull = caption == nullptr;
    boxCaption = caption ? caption : u"";
    return answer;
  }
  static void* Load(const char* name) {
    names.push_back(name);
    // Loading always fails, so the LoadDll test can check only the names passed on.
    return nullptr;
  }
  // Only the decorated name is exported.
  static void* Proc(void*, const char* name) {
    names.push_back(name);
    // The address of error is just a recognizable non-null pointer; nothing calls it as an entry.
    return std::string(name) == "_Entry" ? reinterpret_cast<void*>(&error) : nullptr;
  }
  static int32_t Free(void*) {
    names.push_back("free");
    return 1;
  }
  // GetModuleFileNameW's cut: size - 1 units and the terminator, result size.
  static uint32_t ModuleName(void*, char16_t* buffer, uint32_t size) {
    names.push_back("module " + std::to_string(size));
    // An empty modulePath stands for a failing call, which Windows reports as 0.
    if (modulePath.empty()) return 0;
    std::u16string shown = modulePath.substr(0, size - 1);
    std::copy(shown.begin(), shown.end(), buffer);
    buffer[shown.size()] = 0;
    // A path of exactly size units is cut too, since the terminator needs a place. Returning size
    // is how the caller learns of the cut.
    return modulePath.size() >= size ? size : static_cast<uint32_t>(modulePath.size());
  }
};

class SyscallsTest : public PlatformSwapTest {
 protected:
  // Only the logs and the answer are reset. error, modulePath and the box texts keep their values
  // from earlier tests, so a test must set them, or show a box, before relying on them.
  void SetUp() override {
    Recorder::beeps.clear();
    Recorder::boxStyles.clear();
    Recorder::names.clear();
    Recorder::answer = kIdOk;
    Platform.getLastError = Recorder::LastError;
    Platform.messageBeep = Recorder::Beep;
    Platform.messageBox = Recorder::Box;
    Platform.loadLibrary = Recorder::Load;
    Platform.getProcAddress = Recorder::Proc;
    Platform.freeLibrary = Recorder::Free;
    Platform.getModuleFileName = Recorder::ModuleName;
  }
};

TEST_F(SyscallsTest, LastErrorIsRecordedAndCleared) {
  Recorder::error = kErrorSharingViolation;
  EXPECT_EQ(RecordLastError(), 32u);
  EXPECT_EQ(LastErrorCode, 32u);
  // The platform would still answer 32 here, so the 0 shows that LastErrorCode is a stored copy,
  // not a fresh query.
  ClearLastError();
  EXPECT_EQ(LastErrorCode, 0u);
}

TEST_F(SyscallsTest, StylesOfTheKinds) {
  struct Row {
    int8_t kind;
    uint32_t style;
  };
  // The valid kinds share 0x52000 and differ only in the low byte. A kind outside the range gives
  // 0; 0x82 is -126 as an int8_t, so it tests the negative side.
  const Row rows[] = {{MSG_INFORMATION, 0x52040},
                      {MSG_WARNING, 0x52030},
                      {MSG_ERROR, 0x52010},
                      {MSG_QUESTION, 0x52024},
                      {MSG_QUESTION_CANCEL, 0x52023},
                      {5, 0},
                      {-1, 0},
                      {static_cast<int8_t>(0x82), 0}};
  for (const Row& row : rows) EXPECT_EQ(MessageBoxStyle(row.kind), row.style) << int{row.kind};
}

TEST_F(SyscallsTest, BoxBeepsWithItsStyleAndMapsTheAnswer) {
  struct Row {
    int8_t kind;
    int32_t platformAnswer;
    int32_t result;
  };
  // OK gives 1 and No gives 0. Yes, Cancel and 0, the platform's answer when the box fails, all
  // give -1.
  const Row rows[] = {{MSG_ERROR, kIdOk, 1},
                      {MSG_QUESTION, kIdNo, 0},
                      {MSG_QUESTION, kIdYes, -1},
                      {MSG_QUESTION_CANCEL, kIdCancel, -1},
                      {MSG_INFORMATION, 0, -1}};
  for (const Row& row : rows) {
    // Cleared for each row, so that the sizes below count the calls of this row alone.
    Recorder::beeps.clear();
    Recorder::boxStyles.clear();
    Recorder::answer = row.platformAnswer;
    EXPECT_EQ(ShowMessageBox(row.kind, "text", "caption"), row.result);
    ASSERT_EQ(Recorder::beeps.size(), 1u);
    ASSERT_EQ(Recorder::boxStyles.size(), 1u);
    EXPECT_EQ(Recorder::beeps[0], MessageBoxStyle(row.kind));
    EXPECT_EQ(Recorder::boxStyles[0], MessageBoxStyle(row.kind));
  }
  EXPECT_EQ(Recorder::boxText, u"text");
  EXPECT_EQ(Recorder::boxCaption, u"caption");
}

TEST_F(SyscallsTest, KindsWithoutABoxShowAndSoundNothing) {
  for (int8_t kind : {int8_t{5}, int8_t{-1}, int8_t{127}}) {
    // An answered box can give -1 as well, so the empty logs below are what prove that no box was
    // shown.
    EXPECT_EQ(ShowMessageBox(kind, "text", "caption"), -1);
    EXPECT_EQ(MessageBoxKindW(kind, u"text", nullptr), -1);
  }
  EXPECT_TRUE(Recorder::beeps.empty());
  EXPECT_TRUE(Recorder::boxStyles.empty());
}

TEST_F(SyscallsTest, NullTextAndCaption) {
  // A null text reaches the platform as an empty one, but a null caption is passed on as null.
  EXPECT_EQ(ShowMessageBox(MSG_ERROR, nullptr, nullptr), 1);
  EXPECT_EQ(Recorder::boxText, u"");
  EXPECT_TRUE(Recorder::captionWasNull);
  EXPECT_EQ(MessageBoxKindW(MSG_WARNING, nullptr, u"c"), 1);
  EXPECT_EQ(Recorder::boxText, u"");
  EXPECT_FALSE(Recorder::captionWasNull);

  // The 8-bit text is widened by the sign rule.
  const char text[] = {'a', static_cast<char>(0xE9), 0};
  ShowMessageBox(MSG_ERROR, text, "x");
  EXPECT_EQ(Recorder::boxText, (std::u16string{u'a', 0xFFE9}));
}

TEST_F(SyscallsTest, BoxTakesAnyLength) {
  // Long enough to show that the text is not cut to a small fixed buffer while being widened.
  std::string text(100000, 'x');
  EXPECT_EQ(ShowMessageBox(MSG_ERROR, text.c_str(), "long"), 1);
  EXPECT_EQ(Recorder::boxText.size(), text.size());
}

TEST_F(SyscallsTest, LibraryNames) {
  EXPECT_EQ(LoadDll("faultrep"), nullptr);
  // 507 characters, ".dll" and the terminator make 512, the most that fits. One more is refused
  // before the loader is called, so the log holds two names.
  std::string longest(507, 'n');
  EXPECT_EQ(LoadDll(longest.c_str()), nullptr);
  EXPECT_EQ(LoadDll((longest + "n").c_str()), nullptr);  // refused: the name would not fit
  EXPECT_EQ(Recorder::names, (std::vector<std::string>{"faultrep.dll", longest + ".dll"}));
}

TEST_F(SyscallsTest, EntryLookupTriesTheDecoratedName) {
  // Any non-null address serves as the module, since the replaced lookup ignores it.
  int module = 0;
  EXPECT_EQ(FindDllEntry(&module, "Entry"), &Recorder::error);
  EXPECT_EQ(FindDllEntry(&module, "Other"), nullptr);
  // The plain name is tried first and the underscore form only after it fails.
  EXPECT_EQ(Recorder::names, (std::vector<std::string>{"Entry", "_Entry", "Other", "_Other"}));
  Recorder::names.clear();
  // Null and the invalid handle are turned away before the platform is asked, as the empty log
  // shows.
  EXPECT_EQ(FindDllEntry(nullptr, "Entry"), nullptr);
  EXPECT_EQ(FindDllEntry(InvalidPlatformHandle(), "Entry"), nullptr);
  EXPECT_TRUE(Recorder::names.empty());
}

TEST_F(SyscallsTest, FreeDllNullsTheSlot) {
  void* empty = nullptr;
  // An empty slot and a missing one both count as success, without a call to the platform.
  EXPECT_EQ(FreeDll(&empty), 1);
  EXPECT_EQ(FreeDll(nullptr), 1);
  EXPECT_TRUE(Recorder::names.empty());
  int module = 0;
  void* slot = &module;
  EXPECT_EQ(FreeDll(&slot), 1);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Recorder::names, std::vector<std::string>{"free"});
}

TEST_F(SyscallsTest, ModulePathGrowsPastACutPath) {
  Recorder::modulePath = u"C:\\Tools\\prog.exe";
  char16_t* path = QueryModulePath(nullptr);
  EXPECT_EQ(std::u16string(path), Recorder::modulePath);
  StrKill(&path);
  // The path has 17 units, so the first buffer of 256 is enough and there is no second call.
  EXPECT_EQ(Recorder::names, std::vector<std::string>{"module 256"});

  // 300 units do not fit 256: the cut path is not taken, the call is retried.
  Recorder::names.clear();
  // 1 + 298 + 2 units make 301. The first call returns 256, equal to its size, which marks a cut;
  // the buffer doubles to 512, and the answer 301 is below that.
  Recorder::modulePath = u"\\" + std::u16string(298, u'd') + u"\\p";
  path = QueryModulePath(nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::u16string(path), Recorder::modulePath);
  StrKill(&path);
  EXPECT_EQ(Recorder::names, (std::vector<std::string>{"module 256", "module 512"}));

  Recorder::modulePath.clear();
  // A failed query gives null, not an empty string, so callers must check before reading the path.
  EXPECT_EQ(QueryModulePath(nullptr), nullptr);
}

}  // namespace
