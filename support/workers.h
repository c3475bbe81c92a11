// Worker threads for work that splits into independent tasks: the number of
// workers, and running numbered tasks on them with results combined in task
// order, so that no result depends on the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The number of workers: KRV_THREADS from the environment when it is a
// positive decimal number (at most kMaxWorkers), else the machine's hardware
// threads, at least 1. Worked out at the first call; SetWorkerCount overrides.
constexpr uint32_t kMaxWorkers = 1024;
uint32_t WorkerCount();

// The threads that can run at once for a count on `workers` threads: no
// more than the machine's hardware threads, at least one.
double ThreadsAtOnce(uint32_t workers);

// A KRV_THREADS text as a number of workers: 1..kMaxWorkers for plain
// decimal digits, 0 for anything else (null, empty, signs, spaces, too large).
uint32_t ParseWorkerCount(const char* text);

// Makes WorkerCount give `workers` from now on (0: back to the environment's
// choice). For tests and benchmarks.
void SetWorkerCount(uint32_t workers);

// Runs task(i) once for every i in 0..tasks-1 on `workers` threads: the
// calling thread is one of them, so 1 starts no thread. Tasks are handed out
// in increasing order as threads become free. If a task throws, no further
// task starts and the first exception is rethrown here once all threads are
// done.
void RunTasks(uint64_t tasks, uint32_t workers, const std::function<void(uint64_t)>& task);

// Runs body(worker, workers) on `workers` threads at once, worker 0 on the
// calling thread; `workers` is the number asked for, or fewer when no more
// threads can be had, and is fixed before any body starts, so that the
// bodies may wait for one another. The first exception of a body is rethrown
// here once all are done. The helper threads stay for the next call (a call
// made while another runs starts threads of its own), so that a process
// forked after a call has none of them: such a child must not call this.
void RunTogether(uint32_t workers, const std::function<void(uint32_t, uint32_t)>& body);

// Starts, in the background, the helper threads that a later RunTogether of
// `workers` will want, so that their start (about a millisecond for
// fourteen) overlaps the caller's own work. Like RunTogether, not for a
// process forked after it.
void PrepareWorkers(uint32_t workers);

// Runs the tasks and folds their results in task order: combine(...combine(
// combine(initial, r0), r1)..., r(n-1)). Keeps one result per task.
template <typename Result, typename Task, typename Combine>
Result RunAndCombine(uint64_t tasks, uint32_t workers, Task&& task, Result initial,
                     Combine&& combine) {
  std::vector<Result> results(tasks);
  RunTasks(tasks, workers, [&](uint64_t i) { results[i] = task(i); });
  for (const Result& result : results) initial = combine(initial, result);
  return initial;
}
