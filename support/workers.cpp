// Worker threads: a shared counter hands out the task numbers.
#include "support/workers.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<uint32_t> workerOverride{0};

uint32_t DefaultWorkerCount() {
  if (const uint32_t workers = ParseWorkerCount(std::getenv("KRV_THREADS"))) return workers;
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0) return 1;
  return hardware < kMaxWorkers ? hardware : kMaxWorkers;
}

}  // namespace

uint32_t ParseWorkerCount(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  uint32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    if (value > kMaxWorkers) return 0;
  }
  return value;
}

uint32_t WorkerCount() {
  if (const uint32_t workers = workerOverride.load()) return workers;
  static const uint32_t workers = DefaultWorkerCount();
  return workers;
}

void SetWorkerCount(uint32_t workers) {
  workerOverride.store(workers < kMaxWorkers ? workers : kMaxWorkers);
}

void RunTasks(uint64_t tasks, uint32_t workers, const std::function<void(uint64_t)>& task) {
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const uint64_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= tasks) return;
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(failure_lock);
        if (!failure) failure = std::current_exception();
        failed.store(true);
      }
    }
  };
  uint64_t helpers = workers > 1 ? workers - 1 : 0;
  if (helpers > tasks) helpers = tasks > 0 ? tasks - 1 : 0;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (uint64_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the tasks
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

void RunTogether(uint32_t workers, const std::function<void(uint32_t, uint32_t)>& body) {
  std::mutex lock;
  std::condition_variable started;
  uint32_t running = 0;  // 0 until every thread that could be had is started
  std::exception_ptr failure;
  auto run = [&](uint32_t worker) {
    uint32_t together = 0;
    {
      std::unique_lock<std::mutex> guard(lock);
      started.wait(guard, [&] { return running != 0; });
      together = running;
    }
    try {
      body(worker, together);
    } catch (...) {
      const std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers > 1 ? workers - 1 : 0);
  for (uint32_t worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back(run, worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    const std::lock_guard<std::mutex> guard(lock);
    running = static_cast<uint32_t>(threads.size()) + 1;
  }
  started.notify_all();
  run(0);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
