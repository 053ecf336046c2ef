// The pool: every index once, per-thread state, the first error, progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "console/parallel.h"

namespace {

TEST(ParallelFor, EveryIndexOnceOnItsWorker) {
  for (int threads : {1, 2, 5}) {
    std::vector<std::atomic<int>> hits(1000);
    std::vector<int> sums(threads, 0);  // one slot per worker: no sharing
    sv::ParallelOptions opt;
    opt.threads = threads;
    sv::parallel_for(1000, opt, [&](int64_t i, int w) {
      ASSERT_GE(w, 0);
      ASSERT_LT(w, threads);
      ++hits[static_cast<size_t>(i)];
      sums[static_cast<size_t>(w)] += static_cast<int>(i);
    });
    int total = 0;
    for (int s : sums) total += s;
    EXPECT_EQ(total, 999 * 1000 / 2) << threads;
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  }
}

TEST(ParallelFor, FirstErrorComesBackAndStopsTheRest) {
  for (int threads : {1, 3}) {
    std::atomic<int64_t> ran{0};
    sv::ParallelOptions opt;
    opt.threads = threads;
    // Tasks that take a moment, so that the rest are still to be handed
    // out when the error comes, however slowly it is thrown.
    EXPECT_THROW(sv::parallel_for(5000, opt,
                                  [&](int64_t i, int) {
                                    ++ran;
                                    if (i == 10) throw std::runtime_error("task 10");
                                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                                  }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 5000) << threads;
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 11);
    }
  }
}

TEST(ParallelFor, ProgressByWeightEndsWithTheTotal) {
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  sv::ParallelOptions opt;
  opt.threads = 2;
  opt.interval_ms = 1;
  opt.weight = [](int64_t i) { return static_cast<uint64_t>(i + 1); };
  opt.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
  sv::parallel_for(50, opt, [](int64_t, int) {});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(uint64_t{1275}, uint64_t{1275}));
  for (size_t k = 0; k + 1 < calls.size(); ++k) EXPECT_LT(calls[k].first, 1275u);
}

}  // namespace
