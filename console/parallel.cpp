/*
 * Hands task indices to worker threads through one shared atomic counter, so a quick worker simply
 * takes more of them. The workers also share the finished weight, a stop flag and the first
 * exception. The calling thread reports progress or just waits, and joins every worker before it
 * rethrows or makes the final report.
 */
#include "console/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sv {

void parallel_for(int64_t count, const ParallelOptions& opt, const std::function<void(int64_t, int)>& task) {
  if (count <= 0) {
    if (opt.progress) opt.progress(0, 0);
    return;
  }
  // Never more threads than tasks: 8 threads for 3 tasks become 3, and 0 or less becomes 1.
  const int threads = static_cast<int>(std::clamp<int64_t>(opt.threads, 1, count));
  auto weight = [&](int64_t i) -> uint64_t { return opt.weight ? opt.weight(i) : 1u; };
  uint64_t total = 0;
  if (opt.progress)
    for (int64_t i = 0; i < count; ++i) total += weight(i);

  std::atomic<int64_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&](int worker) {
    try {
      for (;;) {
        const int64_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count || stop.load(std::memory_order_relaxed)) break;
        task(i, worker);
        // The weight function is called here on the worker threads, possibly several at once.
        if (opt.progress) done.fetch_add(weight(i), std::memory_order_relaxed);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(error_mutex);
      if (!error) error = std::current_exception();
      // Other workers see the flag before their next task; tasks already running are finished.
      stop = true;
    }
  };

  if (threads == 1 && !opt.progress) {
    work(0);
  } else {
    std::atomic<int> running{threads};
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        work(t);
        running.fetch_sub(1, std::memory_order_release);
      });
    if (opt.progress) {
      while (running.load(std::memory_order_acquire) > 0) {
        // Held one below the total, since the last weight may be added before its thread has
        // counted itself out: with a total of 10, at most 9 is shown.
        opt.progress(std::min(done.load(std::memory_order_relaxed), total > 0 ? total - 1 : 0), total);
        std::this_thread::sleep_for(std::chrono::milliseconds(opt.interval_ms));
      }
    }
    for (auto& th : pool) th.join();
  }
  if (error) std::rethrow_exception(error);
  if (opt.progress) opt.progress(total, total);
}

}  // namespace sv
