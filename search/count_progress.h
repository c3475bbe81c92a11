// How far a long count has come, for a status line: the one door through
// which counting code reports progress to whoever shows it (the search never
// prints). Counting code calls ReportCountProgress(done, total) now and then
// with its work done so far out of the whole (any unit, total > 0, done
// rising to total), from any thread, concurrently. The hook, when set, must
// be cheap and safe to call from several threads at once; it is set and
// cleared by the side that shows the progress, between counts only.
#pragma once

#include <atomic>
#include <cstdint>

using CountProgressHook = void (*)(uint64_t done, uint64_t total);

inline std::atomic<CountProgressHook> countProgressHook{nullptr};

inline void ReportCountProgress(uint64_t done, uint64_t total) {
  if (const CountProgressHook hook = countProgressHook.load(std::memory_order_relaxed)) {
    hook(done, total);
  }
}
