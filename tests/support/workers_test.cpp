// The worker threads: every task run once whatever the number of threads,
// results folded in task order, failures carried back, and the KRV_THREADS
// texts that count as a number of workers.
#include "support/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/platform.h"
#include "tests/support/platform_swap.h"

namespace {

TEST(Workers, EveryTaskRunsOnceOnAnyNumberOfThreads) {
  for (const uint32_t workers : {1u, 2u, 7u, 64u}) {
    for (const uint64_t tasks : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{1000}}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(tasks) + " tasks");
      std::vector<std::atomic<int>> runs(tasks);
      RunTasks(tasks, workers, [&](uint64_t i) { runs[i].fetch_add(1); });
      for (uint64_t i = 0; i < tasks; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;
    }
  }
}

TEST(Workers, OneWorkerStaysOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  RunTasks(50, 1, [&](uint64_t) { elsewhere = elsewhere || std::this_thread::get_id() != caller; });
  EXPECT_FALSE(elsewhere);
}

TEST(Workers, ResultsFoldInTaskOrder) {
  // Concatenation does not commute: any other order gives another text.
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += std::to_string(i) + ",";
  for (const uint32_t workers : {1u, 2u, 7u}) {
    const std::string folded = RunAndCombine(
        200, workers, [](uint64_t i) { return std::to_string(i) + ","; }, std::string(),
        [](const std::string& a, const std::string& b) { return a + b; });
    EXPECT_EQ(folded, expected) << workers << " workers";
  }
}

// The tasks past the failing one wait for it and then take a millisecond
// each, so that a thread held up between taking task 10 and running it does
// not let the others run through all the rest first.
TEST(Workers, AFailingTaskStopsTheRestAndIsRethrown) {
  for (const uint32_t workers : {1u, 7u}) {
    std::atomic<uint64_t> started{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(RunTasks(20000, workers,
                          [&](uint64_t i) {
                            started.fetch_add(1);
                            if (i == 10) {
                              thrown = true;
                              throw std::runtime_error("task 10");
                            }
                            if (i < 10) return;
                            while (!thrown) std::this_thread::yield();
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          }),
                 std::runtime_error);
    EXPECT_LT(started.load(), uint64_t{20000}) << workers << " workers";
  }
}

// The bodies run at the same time: each waits until all have started, which
// would never end if one ran after another; worker 0 is the caller, and a
// failing body is rethrown once all are done.
TEST(Workers, BodiesRunTogetherAndKnowTheirNumber) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const uint32_t workers : {1u, 2u, 7u}) {
    std::atomic<uint32_t> arrived{0};
    std::vector<int> seen(workers, 0);
    std::atomic<bool> caller_is_zero{false}, numbers_agree{true};
    RunTogether(workers, [&](uint32_t worker, uint32_t together) {
      if (together != workers) numbers_agree = false;
      if (worker == 0) caller_is_zero = std::this_thread::get_id() == caller;
      seen[worker] += 1;
      arrived.fetch_add(1);
      while (arrived.load() < together) std::this_thread::yield();
    });
    EXPECT_TRUE(numbers_agree) << workers << " workers";
    EXPECT_TRUE(caller_is_zero) << workers << " workers";
    EXPECT_EQ(seen, std::vector<int>(workers, 1)) << workers << " workers";
  }
  EXPECT_THROW(RunTogether(3,
                           [](uint32_t worker, uint32_t) {
                             if (worker == 2) throw std::runtime_error("worker 2");
                           }),
               std::runtime_error);
}

// The helper threads are kept for the next call: a call made from inside a
// body, or from another thread while one runs, gets threads of its own and
// still runs all its bodies at once; calls one after another with more or
// fewer workers each get their number.
TEST(Workers, CallsInsideAndBesideARunningCallRunTogether) {
  auto all_meet = [](uint32_t workers) {
    std::atomic<uint32_t> arrived{0};
    uint32_t together = 0;
    RunTogether(workers, [&](uint32_t worker, uint32_t number) {
      if (worker == 0) together = number;
      arrived.fetch_add(1);
      while (arrived.load() < number) std::this_thread::yield();
    });
    return together == workers && arrived.load() == workers;
  };
  std::atomic<bool> inner_met{true};
  RunTogether(3, [&](uint32_t worker, uint32_t) {
    if (worker == 1 && !all_meet(4)) inner_met = false;
  });
  EXPECT_TRUE(inner_met);
  std::atomic<bool> beside_met{true};
  std::thread beside([&] {
    for (int i = 0; i < 50; ++i) {
      if (!all_meet(3)) beside_met = false;
    }
  });
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(all_meet(i % 2 == 0 ? 5 : 2)) << "call " << i;
  beside.join();
  EXPECT_TRUE(beside_met);
}

// Helpers started ahead serve the calls that follow, also the calls made
// while they are still being started: every body once, all at once, and no
// helper joins a call that began before it (more workers than any other
// test asks for, so that the pool must start them).
TEST(Workers, HelpersStartedAheadServeTheCallsThatFollow) {
  for (const uint32_t workers : {72u, 80u, 96u}) {
    PrepareWorkers(workers);
    PrepareWorkers(workers);  // a second asking while the first is served
    for (int call = 0; call < 20; ++call) {
      std::vector<std::atomic<int>> seen(workers);
      std::atomic<uint32_t> arrived{0};
      std::atomic<bool> numbers_agree{true};
      RunTogether(workers, [&](uint32_t worker, uint32_t together) {
        if (together != workers) numbers_agree = false;
        seen[worker].fetch_add(1);
        arrived.fetch_add(1);
        while (arrived.load() < together) std::this_thread::yield();
      });
      EXPECT_TRUE(numbers_agree) << workers << " workers, call " << call;
      for (uint32_t w = 0; w < workers; ++w) EXPECT_EQ(seen[w].load(), 1) << "worker " << w;
    }
  }
}

// Uses `bytes` of the calling thread's stack; true once they were written.
[[gnu::noinline]] bool UseStack(size_t bytes) {
  volatile unsigned char block[200 << 10];
  const size_t used = bytes < sizeof block ? bytes : sizeof block;
  for (size_t i = 0; i < used; i += 64) block[i] = static_cast<unsigned char>(i);
  return block[0] == 0;
}

// Every helper, of the pool and of a call beside it, has room for the
// deepest task (the walk sums' tables: about 50 KiB) several times over.
TEST(Workers, HelpersHaveTheStackTheTasksNeed) {
  std::atomic<uint32_t> done{0};
  RunTogether(4, [&](uint32_t, uint32_t) {
    RunTogether(3, [&](uint32_t, uint32_t) {
      if (UseStack(200 << 10)) done.fetch_add(1);
    });
  });
  EXPECT_EQ(done.load(), 12u);
}

using WorkersWithoutThreads = PlatformSwapTest;

// Where no thread can be had, the caller does the work alone.
TEST_F(WorkersWithoutThreads, TheCallerRunsEveryTask) {
  Platform.startThread = [](void (*)(void*), void*, size_t) { return false; };
  std::atomic<uint32_t> together{0};
  RunTogether(1000, [&](uint32_t worker, uint32_t number) {
    if (worker == 0) together = number;
  });
  // The pool's helpers of earlier tests may serve; a call beside it gets none.
  std::atomic<uint32_t> beside{0};
  RunTogether(3, [&](uint32_t worker, uint32_t) {
    if (worker == 0) {
      RunTogether(5, [&](uint32_t, uint32_t number) { beside = number; });
    }
  });
  EXPECT_GE(together.load(), 1u);
  EXPECT_EQ(beside.load(), 1u);
  std::vector<std::atomic<int>> runs(100);
  RunTasks(100, 8, [&](uint64_t i) { runs[i].fetch_add(1); });
  for (const std::atomic<int>& run : runs) EXPECT_EQ(run.load(), 1);
}

TEST(Workers, ThreadsTextIsAPositiveDecimalNumber) {
  const struct {
    const char* text;
    uint32_t workers;
  } cases[] = {
      {"1", 1},          {"15", 15},
      {"007", 7},        {"1024", 1024},
      {"1025", 0},       {"0", 0},
      {"", 0},           {"-3", 0},
      {"+3", 0},         {" 3", 0},
      {"3 ", 0},         {"3x", 0},
      {"0x10", 0},       {"99999999999999999999", 0},
      {"4294967297", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseWorkerCount(c.text), c.workers) << '"' << c.text << '"';
  EXPECT_EQ(ParseWorkerCount(nullptr), 0u);
}

TEST(Workers, SetWorkerCountOverridesAndResets) {
  const uint32_t standing = WorkerCount();
  EXPECT_GE(standing, 1u);
  SetWorkerCount(3);
  EXPECT_EQ(WorkerCount(), 3u);
  SetWorkerCount(0);
  EXPECT_EQ(WorkerCount(), standing);
}

}  // namespace
