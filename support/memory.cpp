// Memory helpers: overlap-safe copy, byte arrays, the heap probe, the fault
// guard and the empty string buffers.
#include "support/memory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/platform.h"

// Reached through a table, the compiler cannot pair an allocation with its
// release and drop both, which would make every probe "succeed".
HeapProbeCalls HeapProbe = {std::malloc, std::free};

namespace {

bool CanAllocate(uint32_t size) {
  void* block = HeapProbe.allocate(size);
  if (!block) return false;
  HeapProbe.release(block);
  return true;
}

}  // namespace

extern "C" {

int32_t Except(void (*fn)(void*), void* arg) {
  if (!fn) return 1;
  try {
    return Platform.guardedCall(fn, arg) ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

void* CopyMem(void* destination, const void* source, uint32_t count) {
  if (count == 0 || !destination || !source || destination == source) return destination;
  std::memmove(destination, source, count);
  return destination;
}

uint32_t LargestAllocatableBlock() {
  uint32_t size = 0x80000000u;
  while (size != 0 && !CanAllocate(size)) size /= 2;
  for (uint32_t step = size / 2; step != 0; step /= 2) {
    if (CanAllocate(size + step)) size += step;
  }
  return size;
}

void* MemAlloc(uint32_t size) {
  if (size == 0) return nullptr;
  return new uint8_t[size];
}

void MemKill(void** slot) {
  if (!slot || !*slot) return;
  delete[] static_cast<uint8_t*>(*slot);
  *slot = nullptr;
}

}  // extern "C"

char* StrAllocA(uint32_t n) {
  char* s = new char[std::size_t{n} + 1];
  s[0] = 0;
  return s;
}

char16_t* StrAllocW(uint32_t n) {
  char16_t* s = new char16_t[std::size_t{n} + 1];
  s[0] = 0;
  return s;
}
