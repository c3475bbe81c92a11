// Worker threads: a shared counter hands out the task numbers, and the
// helper threads wait in a pool between calls.
#include "support/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "support/platform.h"
#include "support/whole_number.h"

namespace {

std::atomic<uint32_t> workerOverride{0};

// The stack of a helper thread. The deepest a worker's task goes is the walk
// sums' tables for up to 64 values, about 50 KiB; the system's default (8 MiB
// on Linux) would let a thousand threads take 8 GB of address space.
constexpr size_t kHelperStackBytes = size_t{256} << 10;

void RunHeld(void* body) {
  const std::unique_ptr<std::function<void()>> held(static_cast<std::function<void()>*>(body));
  (*held)();
}

// Starts a detached helper thread that runs body; false when none can be had.
bool StartHelper(std::function<void()> body) {
  auto* held = new (std::nothrow) std::function<void()>(std::move(body));
  if (held == nullptr) return false;
  if (Platform.startThread(RunHeld, held, kHelperStackBytes)) return true;
  delete held;
  return false;
}

uint32_t DefaultWorkerCount() {
  if (const uint32_t workers = ParseWorkerCount(std::getenv("KRV_THREADS"))) return workers;
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0) return 1;
  return hardware < kMaxWorkers ? hardware : kMaxWorkers;
}

// Helper threads kept from one call to the next: starting fourteen threads
// takes about a millisecond, as long as many whole counts.
class cHelperPool {
 public:
  // Runs body(worker, together) on the caller as worker 0 and on up to
  // workers - 1 helpers at once; false, running nothing, while another call
  // has the pool (one from inside a body, or from another thread).
  bool TryRun(uint32_t workers, const std::function<void(uint32_t, uint32_t)>& body,
              std::exception_ptr* failure) {
    std::unique_lock<std::mutex> in_use(use_, std::try_to_lock);
    if (!in_use.owns_lock()) return false;
    std::unique_lock<std::mutex> guard(lock_);
    while (helpers_ + 1 < workers && AddHelper()) {
    }
    together_ = workers < helpers_ + 1 ? workers : helpers_ + 1;
    body_ = &body;
    failure_ = nullptr;
    finished_ = 0;
    ++job_;
    guard.unlock();
    wake_.notify_all();
    Run(0);
    guard.lock();
    done_.wait(guard, [&] { return finished_ + 1 == together_; });
    *failure = failure_;
    return true;
  }

  // Starts helpers for a later call of `workers` on a thread of their own,
  // so that their start overlaps the caller's work; a call meanwhile starts
  // the ones still missing itself.
  void Prepare(uint32_t workers) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      if (preparing_ || helpers_ + 1 >= workers) return;
      preparing_ = true;
    }
    auto start = [this, workers] {
      std::unique_lock<std::mutex> guard(lock_);
      while (helpers_ + 1 < workers && AddHelper()) {
        guard.unlock();  // a call may take the pool between two starts
        guard.lock();
      }
      preparing_ = false;
    };
    if (!StartHelper(start)) {
      const std::lock_guard<std::mutex> guard(lock_);
      preparing_ = false;  // a call starts them
    }
  }

 private:
  // One helper more, with lock_ held; false when no more threads can be had
  // (the ones running share the work). Its number is above those of every
  // call begun, so that it serves none of them.
  bool AddHelper() {
    const uint32_t helper = helpers_ + 1;
    if (!StartHelper([this, helper] { Serve(helper); })) return false;
    ++helpers_;
    return true;
  }

  void Serve(uint32_t helper) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return job_ != seen; });
      seen = job_;
      if (helper >= together_) continue;
      guard.unlock();
      Run(helper);
      guard.lock();
      if (++finished_ + 1 == together_) done_.notify_one();
    }
  }

  void Run(uint32_t worker) {
    try {
      (*body_)(worker, together_);
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failure_lock_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  std::mutex use_;   // held by the call being served
  std::mutex lock_;  // guards what follows
  std::condition_variable wake_, done_;
  uint32_t helpers_ = 0;
  bool preparing_ = false;  // helpers being started for a later call
  uint64_t job_ = 0;        // numbers the calls, for the helpers to see a new one
  uint32_t together_ = 1;
  uint32_t finished_ = 0;  // helpers done with the current call
  const std::function<void(uint32_t, uint32_t)>* body_ = nullptr;
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

// Never freed: its threads wait for work until the process ends.
cHelperPool& Pool() {
  static cHelperPool* const pool = new cHelperPool;
  return *pool;
}

// Fresh threads, for a call made while the pool serves another. The last
// thing each helper does is to count itself finished under the lock, so
// that nothing of this call is used after it returns.
void RunOnNewThreads(uint32_t workers, const std::function<void(uint32_t, uint32_t)>& body) {
  std::mutex lock;
  std::condition_variable changed;
  uint32_t running = 0;  // 0 until every thread that could be had is started
  uint32_t finished = 0;
  std::exception_ptr failure;
  auto run = [&](uint32_t worker) {
    uint32_t together = 0;
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return running != 0; });
      together = running;
    }
    try {
      body(worker, together);
    } catch (...) {
      const std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
    }
  };
  uint32_t started = 1;
  while (started < workers && StartHelper([&, worker = started] {
           run(worker);
           const std::lock_guard<std::mutex> guard(lock);
           ++finished;
           changed.notify_all();
         })) {
    ++started;
  }
  {
    const std::lock_guard<std::mutex> guard(lock);
    running = started;
  }
  changed.notify_all();
  run(0);
  std::unique_lock<std::mutex> guard(lock);
  changed.wait(guard, [&] { return finished + 1 == started; });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

double ThreadsAtOnce(uint32_t workers) {
  const unsigned hardware = std::thread::hardware_concurrency();
  const uint32_t cores = hardware == 0 ? workers : static_cast<uint32_t>(hardware);
  return std::max(1u, std::min(workers, cores));
}

uint32_t ParseWorkerCount(const char* text) {
  uint64_t workers = 0;
  return ParseWholeNumber(text, kMaxWorkers, &workers) ? static_cast<uint32_t>(workers) : 0;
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
  auto work = [&](uint32_t, uint32_t) {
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
  const uint64_t threads = tasks < workers ? tasks : workers;
  RunTogether(threads > 1 ? static_cast<uint32_t>(threads) : 1, work);
  if (failure) std::rethrow_exception(failure);
}

void PrepareWorkers(uint32_t workers) {
  if (workers > 1) Pool().Prepare(workers);
}

void RunTogether(uint32_t workers, const std::function<void(uint32_t, uint32_t)>& body) {
  if (workers <= 1) {
    body(0, 1);
    return;
  }
  std::exception_ptr failure;
  if (!Pool().TryRun(workers, body, &failure)) {
    RunOnNewThreads(workers, body);
    return;
  }
  if (failure) std::rethrow_exception(failure);
}
