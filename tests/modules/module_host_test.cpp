// The host side of module loading: the test module is found through LoadDll
// and FindDllEntry and calls the memory helpers that this program exports.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "support/memory.h"
#include "support/strings.h"
#include "support/syscalls.h"

namespace {

// The module's base name in the program's own path form, with backslashes.
std::string ModuleBaseName() {
  std::string name = KRV_TEST_MODULE;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// A small heap for the probe, so that the module's call stays quick.
void* SmallHeap(std::size_t size) {
  return size <= 5000 ? std::malloc(size) : nullptr;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { module_ = LoadDll(ModuleBaseName().c_str()); }
  void TearDown() override { FreeDll(&module_); }
  void* module_ = nullptr;
};

TEST_F(ModuleTest, ModuleCallsTheExportedHelpers) {
  ASSERT_NE(module_, nullptr) << ModuleBaseName();
  using UseHost = uint32_t (*)();
  auto useHost = reinterpret_cast<UseHost>(FindDllEntry(module_, "KrvModuleUseHost"));
  ASSERT_NE(useHost, nullptr);
  EXPECT_EQ(useHost(), 0u);

  auto largestBlock = reinterpret_cast<UseHost>(FindDllEntry(module_, "KrvModuleLargestBlock"));
  ASSERT_NE(largestBlock, nullptr);
  const HeapProbeCalls saved = HeapProbe;
  HeapProbe = {SmallHeap, std::free};
  EXPECT_EQ(largestBlock(), 5000u);
  HeapProbe = saved;
}

TEST_F(ModuleTest, GuardEndsTheModulesTrapAndEndlessRecursion) {
  ASSERT_NE(module_, nullptr);
  struct rlimit stack;
  // An unlimited stack grows into memory rather than overflowing.
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur == RLIM_INFINITY) {
    GTEST_SKIP() << "no stack limit";
  }
  using GuardFaults = uint32_t (*)();
  auto guardFaults = reinterpret_cast<GuardFaults>(FindDllEntry(module_, "KrvModuleGuardFaults"));
  ASSERT_NE(guardFaults, nullptr);
  EXPECT_EQ(guardFaults(), 0u);
  // The host goes on, its guard still working.
  int ran = 0;
  EXPECT_EQ(Except([](void* arg) { *static_cast<int*>(arg) = 1; }, &ran), 0);
  EXPECT_EQ(ran, 1);
}

TEST_F(ModuleTest, DecoratedEntryAndModulePath) {
  ASSERT_NE(module_, nullptr);
  using Decorated = int32_t (*)();
  auto decorated = reinterpret_cast<Decorated>(FindDllEntry(module_, "KrvModuleDecorated"));
  ASSERT_NE(decorated, nullptr);
  EXPECT_EQ(decorated(), 42);
  EXPECT_EQ(FindDllEntry(module_, "KrvModuleMissing"), nullptr);

  char16_t* path = QueryModulePath(module_);
  ASSERT_NE(path, nullptr);
  cStrAW shown;
  shown.AssignW(path);
  StrKill(&path);
  std::string expected = ModuleBaseName() + ".dll";
  std::string got = shown.strA;
  ASSERT_GE(got.size(), std::string("\\krv_test_module.dll").size());
  EXPECT_EQ(got.substr(got.rfind('\\')), "\\krv_test_module.dll");
  EXPECT_EQ(got[0], '\\');
}

TEST(ModuleLoadTest, MissingLibrariesGiveNull) {
  EXPECT_EQ(LoadDll("faultrep"), nullptr);
  EXPECT_EQ(LoadDll("krv_no_such_module"), nullptr);
  void* none = nullptr;
  EXPECT_EQ(FreeDll(&none), 1);
}

}  // namespace
