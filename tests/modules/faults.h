// Functions that end in a processor fault, for the fault guard's tests in the
// host and in the loaded module.
#pragma once

#include <cstdint>

// Each module keeps its own copies (a module's calls would otherwise bind to
// the host's exported ones).
namespace {

// An illegal instruction (ud2 on x86).
inline void Traps(void*) {
  __builtin_trap();
}

// Recurses until the stack runs out: the depth that would end it lies far
// beyond any stack. The sum after the call keeps every frame alive.
__attribute__((noinline, no_sanitize("address"))) inline uint64_t Descend(uint64_t depth) {
  volatile char frame[512];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  if (depth == UINT64_MAX) return 0;
  return Descend(depth + 1) + frame[depth % sizeof frame];
}

// arg: a uint64_t that would receive the sum.
inline void RecursesWithoutEnd(void* arg) {
  *static_cast<uint64_t*>(arg) = Descend(0);
}

}  // namespace
