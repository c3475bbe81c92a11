// A module loaded into the process: it has no copy of the support library and
// calls the memory helpers that its host exports, as another author's module
// would.
#include <cstdint>
#include <cstring>

#include "support/memory.h"
#include "tests/modules/faults.h"

namespace {

void Throws(void*) {
  throw 7;
}
void Returns(void* arg) {
  *static_cast<int*>(arg) = 1;
}

}  // namespace

// Calls every exported helper but the heap probe; returns a bit for each check
// that failed, 0 when all passed.
extern "C" uint32_t KrvModuleUseHost() {
  uint32_t failures = 0;
  void* block = MemAlloc(32);
  if (!block) return 1;
  const char text[] = "exported helpers";
  if (CopyMem(block, text, sizeof text) != block || std::memcmp(block, text, sizeof text) != 0) {
    failures |= 2;
  }
  MemKill(&block);
  if (block) failures |= 4;
  if (Except(Throws, nullptr) != 1) failures |= 8;
  int ran = 0;
  if (Except(Returns, &ran) != 0 || ran != 1) failures |= 16;
  return failures;
}

// Calls a function that traps and one that recurses without end through the
// host's guard, each twice; returns a bit for each call that the guard did not
// end with 1, 0 when all did.
extern "C" uint32_t KrvModuleGuardFaults() {
  uint32_t failures = 0;
  uint64_t sum = 0;
  for (int round = 0; round < 2; ++round) {
    if (Except(Traps, nullptr) != 1) failures |= 1u << (2 * round);
    if (Except(RecursesWithoutEnd, &sum) != 1) failures |= 2u << (2 * round);
  }
  return failures;
}

extern "C" uint32_t KrvModuleLargestBlock() {
  return LargestAllocatableBlock();
}

// Exported only under a name with a leading underscore.
extern "C" int32_t _KrvModuleDecorated() {
  return 42;
}
