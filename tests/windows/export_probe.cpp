// A module loaded into a program that exports the memory helpers as krv.exe
// does: it looks them up by name in the program's image and calls them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

using ExceptCall = int32_t (*)(void (*)(void*), void*);
using CopyMemCall = void* (*)(void*, const void*, uint32_t);
using LargestCall = uint32_t (*)();
using MemAllocCall = void* (*)(uint32_t);
using MemKillCall = void (*)(void**);

template <typename Call>
Call Entry(const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name)));
}

int* volatile NullPointer = nullptr;
void Fault(void*) {
  *NullPointer = 1;
}
void Throw(void*) {
  throw std::runtime_error("from the module");
}
void Count(void* counter) {
  ++*static_cast<int*>(counter);
}

}  // namespace

// Null when every call behaved, else what went wrong.
extern "C" __declspec(dllexport) const char* ProbeHostExports() {
  const auto except = Entry<ExceptCall>("Except");
  const auto copyMem = Entry<CopyMemCall>("CopyMem");
  const auto largest = Entry<LargestCall>("LargestAllocatableBlock");
  const auto memAlloc = Entry<MemAllocCall>("MemAlloc");
  const auto memKill = Entry<MemKillCall>("MemKill");
  if (!except || !copyMem || !largest || !memAlloc || !memKill) return "an entry is missing";

  void* block = memAlloc(16);
  if (!block) return "MemAlloc(16) gave null";
  if (memAlloc(0) != nullptr) return "MemAlloc(0) gave a block";
  char* bytes = static_cast<char*>(block);
  std::memcpy(bytes, "0123456789", 10);
  if (copyMem(bytes + 3, bytes, 10) != bytes + 3) return "CopyMem returned another address";
  if (std::memcmp(bytes, "0120123456789", 13) != 0) return "CopyMem upwards overlap";
  memKill(&block);
  if (block != nullptr) return "MemKill left the slot";
  if (largest() == 0) return "LargestAllocatableBlock found nothing";

  int counter = 0;
  if (except(Count, &counter) != 0 || counter != 1) return "Except on a normal call";
  if (except(Fault, nullptr) != 1) return "Except on a fault in the module";
  if (except(Throw, nullptr) != 1) return "Except on an exception from the module";
  return nullptr;
}

// Exported only under the name with a leading underscore, which FindDllEntry
// tries second.
extern "C" __declspec(dllexport) int32_t _KrvUnderscoreEntry() {
  return 42;
}
