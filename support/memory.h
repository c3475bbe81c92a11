// Memory helpers: the overlap-safe copy, byte-array allocation and release,
// the probe for the largest block the heap can still supply, the fault guard,
// and the empty string buffers that the string layer builds on. The first five
// are exported from the program image under their plain names, so that other
// modules loaded into the process can call them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Runs fn(arg). Returns 0 when it returned normally and 1 when a language
// exception or a processor fault (access violation, integer division by zero,
// illegal instruction; on POSIX a stack overflow too) ended it; the exception
// is not reported further. A null fn gives 1 (calling it would fault) without
// any call. The guard is the calling thread's; afterwards the process's own
// fault handling is as it was.
int32_t Except(void (*fn)(void*), void* arg);

// Copies count bytes from source to destination; overlapping areas in either
// direction are copied correctly and no alignment is needed. A zero count or a
// null pointer copies nothing. Returns destination.
void* CopyMem(void* destination, const void* source, uint32_t count);

// The size in bytes of the largest block the heap (malloc) could supply at the
// moments of the probe, 0 if none; every probe block is freed at once.
uint32_t LargestAllocatableBlock();

// A new array of size bytes (uninitialised), null for size 0. Running out of
// storage surfaces as the allocator's own failure.
void* MemAlloc(uint32_t size);

// slot is the address of a pointer variable that is null or owns a MemAlloc
// block: the block is released and the variable set to null. Null slot
// addresses and null slots are nothing to do.
void MemKill(void** slot);

}  // extern "C"

// The heap functions under LargestAllocatableBlock (malloc and free); tests
// replace them to watch the probe.
struct HeapProbeCalls {
  void* (*allocate)(std::size_t size);
  void (*release)(void* block);
};
extern HeapProbeCalls HeapProbe;

// New empty strings with room for n characters and the terminator, that is
// n + 1 characters (units); the first one is the terminator. Released with
// StrKill (support/strings.h).
char* StrAllocA(uint32_t n);
char16_t* StrAllocW(uint32_t n);
