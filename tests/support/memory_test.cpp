// Memory helpers: overlapping copies, the heap probe, byte arrays, string
// buffers and the fault guard.
#include "support/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

TEST(CopyMemTest, OverlappingCopiesMatchACopyThroughASeparateBuffer) {
  // Destination 3 above and 3 below the source, counts around the word size.
  for (int shift : {3, -3, 1, -1, 4, -4}) {
    for (uint32_t count : {1u, 3u, 4u, 5u, 10u, 17u}) {
      std::vector<uint8_t> area(64), expected;
      for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 7 + 1);
      expected = area;
      const std::size_t source = 20;
      const std::size_t destination = source + shift;
      std::vector<uint8_t> copy(expected.begin() + source, expected.begin() + source + count);
      std::memcpy(expected.data() + destination, copy.data(), count);
      EXPECT_EQ(CopyMem(area.data() + destination, area.data() + source, count),
                area.data() + destination);
      EXPECT_EQ(area, expected) << "shift " << shift << " count " << count;
    }
  }
}

TEST(CopyMemTest, NothingToCopy) {
  uint8_t destination[4] = {1, 2, 3, 4};
  const uint8_t source[4] = {9, 9, 9, 9};
  EXPECT_EQ(CopyMem(destination, source, 0), destination);
  EXPECT_EQ(CopyMem(destination, nullptr, 4), destination);
  EXPECT_EQ(CopyMem(nullptr, source, 4), nullptr);
  EXPECT_EQ(destination[0], 1);
  EXPECT_EQ(destination[3], 4);
}

TEST(MemAllocTest, BlocksAndSlots) {
  EXPECT_EQ(MemAlloc(0), nullptr);
  void* block = MemAlloc(16);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 16);  // the whole block is usable
  MemKill(&block);
  EXPECT_EQ(block, nullptr);
  MemKill(&block);  // an empty slot
  MemKill(nullptr);

  char* a = StrAllocA(0);
  EXPECT_EQ(a[0], 0);
  delete[] a;
  char16_t* w = StrAllocW(257);
  EXPECT_EQ(w[0], 0);
  w[257] = u'x';  // 258 units in all
  delete[] w;
}

// A heap that grants blocks up to a limit and counts what the probe holds.
struct FakeHeap {
  static inline std::size_t limit = 0;
  static inline int attempts = 0;
  static inline int held = 0;
  static inline int mostHeld = 0;
  static inline char block = 0;
  static void* Allocate(std::size_t size) {
    ++attempts;
    if (size > limit) return nullptr;
    mostHeld = std::max(mostHeld, ++held);
    return &block;
  }
  static void Release(void*) { --held; }
};

TEST(LargestBlockTest, FindsTheExactLimitHoldingOneBlockAtATime) {
  const HeapProbeCalls saved = HeapProbe;
  HeapProbe = {FakeHeap::Allocate, FakeHeap::Release};
  for (std::size_t limit :
       {std::size_t{0}, std::size_t{1}, std::size_t{1234567}, std::size_t{0x80000000u},
        std::size_t{0xFFFFFFFFu}, std::size_t{0x1FFFFFFFFu}}) {
    FakeHeap::limit = limit;
    FakeHeap::attempts = FakeHeap::mostHeld = 0;
    uint32_t expected = limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(limit);
    EXPECT_EQ(LargestAllocatableBlock(), expected) << limit;
    EXPECT_LE(FakeHeap::attempts, 63);
    EXPECT_LE(FakeHeap::mostHeld, 1);
    EXPECT_EQ(FakeHeap::held, 0);
  }
  HeapProbe = saved;
}

// The real heap, where a probe of gigabytes is cheap; under AddressSanitizer
// each one costs seconds of shadow-memory work.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(LargestBlockTest, RealHeapGrantsTheSizeFound) {
  if (kAddressSanitizer) GTEST_SKIP() << "probing gigabytes is too slow under AddressSanitizer";
  uint32_t largest = LargestAllocatableBlock();
  ASSERT_GT(largest, 0u);
  void* block = std::malloc(largest);
  EXPECT_NE(block, nullptr);
  std::free(block);
}

void Returns(void* arg) {
  *static_cast<int*>(arg) += 1;
}

void Throws(void*) {
  throw std::runtime_error("thrown");
}

// The faults must reach the processor: the sanitizers would stop them first.
__attribute__((no_sanitize("address", "undefined"))) void WritesThroughNull(void* arg) {
  int* volatile target = static_cast<int*>(arg);
  *target = 1;
}

__attribute__((no_sanitize("undefined"))) void DividesByZero(void* arg) {
  // Both operands are read at run time, so no division is folded away.
  volatile int dividend = 1000;
  volatile int divisor = *static_cast<int*>(arg);
  volatile int quotient = dividend / divisor;
  (void)quotient;
}

// A guard inside a guard: the inner fault is caught by the inner call.
void NestedFault(void* arg) {
  *static_cast<int*>(arg) = Except(WritesThroughNull, nullptr);
}

TEST(ExceptTest, NormalReturnExceptionsAndFaults) {
  int calls = 0;
  EXPECT_EQ(Except(Returns, &calls), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Except(Throws, nullptr), 1);
  EXPECT_EQ(Except(WritesThroughNull, nullptr), 1);
  int zero = 0;
  EXPECT_EQ(Except(DividesByZero, &zero), 1);
  int inner = -1;
  EXPECT_EQ(Except(NestedFault, &inner), 0);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(Except(nullptr, nullptr), 1);
  // The program goes on, and the guard still works after faults.
  EXPECT_EQ(Except(Returns, &calls), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Except(WritesThroughNull, nullptr), 1);
}

}  // namespace
