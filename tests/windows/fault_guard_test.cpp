// The processor-fault guard of the Win32 layer and Except above it: faults
// inside the guarded function end it with 1, the program carries on, guards
// nest, and language exceptions pass through the guard to Except.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "support/memory.h"
#include "support/platform.h"

namespace {

// Volatile, so that the compiler cannot see the faults coming.
int* volatile NullPointer = nullptr;
int* volatile WildPointer = reinterpret_cast<int*>(16);
volatile int Zero = 0;
volatile int MinusOne = -1;
volatile int Sink = 0;

void WriteThroughNull(void*) {
  *NullPointer = 1;
}
void ReadThroughWildPointer(void*) {
  Sink = *WildPointer;
}
void DivideByZero(void*) {
  Sink = 10 / Zero;
}
void DivideOverflow(void*) {
  Sink = INT_MIN / MinusOne;
}  // idiv traps on INT_MIN / -1
void Throw(void*) {
  throw std::runtime_error("thrown");
}
void Count(void* counter) {
  ++*static_cast<int*>(counter);
}

struct Fault {
  const char* name;
  void (*fn)(void*);
};
const Fault kFaults[] = {
    {"write through null", WriteThroughNull},
    {"read through a wild pointer", ReadThroughWildPointer},
    {"integer division by zero", DivideByZero},
    {"integer division overflow", DivideOverflow},
};

TEST(FaultGuardTest, FaultsEndTheCallAgainAndAgain) {
  for (int round = 0; round < 3; ++round) {
    for (const Fault& fault : kFaults) {
      EXPECT_EQ(Platform.guardedCall(fault.fn, nullptr), 1) << fault.name;
      EXPECT_EQ(Except(fault.fn, nullptr), 1) << fault.name;
    }
  }
}

TEST(FaultGuardTest, NormalReturnGivesZero) {
  int counter = 0;
  EXPECT_EQ(Platform.guardedCall(Count, &counter), 0);
  EXPECT_EQ(Except(Count, &counter), 0);
  EXPECT_EQ(counter, 2);
}

// The inner guard takes the inner fault; the outer call then goes on normally.
void InnerFaultThenReturn(void* result) {
  *static_cast<int32_t*>(result) = Platform.guardedCall(WriteThroughNull, nullptr);
}
// After an inner guard has ended normally, a fault belongs to the outer one.
void InnerReturnThenFault(void* result) {
  int counter = 0;
  *static_cast<int32_t*>(result) = Platform.guardedCall(Count, &counter);
  WriteThroughNull(nullptr);
}

TEST(FaultGuardTest, GuardsNest) {
  int32_t inner = -1;
  EXPECT_EQ(Platform.guardedCall(InnerFaultThenReturn, &inner), 0);
  EXPECT_EQ(inner, 1);
  inner = -1;
  EXPECT_EQ(Platform.guardedCall(InnerReturnThenFault, &inner), 1);
  EXPECT_EQ(inner, 0);
}

TEST(FaultGuardTest, LanguageExceptionsPassTheGuard) {
  bool caught = false;
  try {
    Platform.guardedCall(Throw, nullptr);
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(Except(Throw, nullptr), 1);
  // The guard left by the exception is no longer active: faults still reach
  // the right guard.
  int32_t inner = -1;
  EXPECT_EQ(Platform.guardedCall(InnerFaultThenReturn, &inner), 0);
  EXPECT_EQ(inner, 1);
}

}  // namespace
