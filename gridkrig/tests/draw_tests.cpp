/*
 * Checks when sums of weights are free of rounding, and that the tree then draws the same sample
 * as a plain walk. The two belong together: sums that never round come out alike in whatever order
 * they are added, so tree and walk can be compared exactly. The second test empties one tree pick
 * by pick and keeps a visited list beside it, from which the expected answer is worked out anew
 * each round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gridkrig/draw.h"

using namespace sv::gridkrig;

TEST(SubsetSumsExact, FinestUnitAndTotal) {
  struct Case {
    const char* what;
    std::vector<double> w;
    bool exact;
  };
  const double third = static_cast<double>(1.0f / 3.0f);  // 24 significant bits
  const Case cases[] = {
      {"none", {}, true},
      {"integers", {1.0, 2.0, 3.0}, true},
      {"floats of one decade", {third, 7.25, 9.5}, true},
      // 2^53 units: the total no longer fits.
      {"total at 2^53 units", {0x1p52, 0x1p52 - 1.0, 1.0}, false},
      {"total just below", {0x1p52, 0x1p52 - 1.0}, true},
      {"a unit far below the rest", {0x1p40, 0x1p-20}, false},
      {"a weight with 53 bits", {1.0 + 0x1p-52, 0.5}, true},
      {"53 bits and a larger one", {1.0 + 0x1p-52, 2.0}, false},
      {"zero", {1.0, 0.0}, false},
      {"infinity", {1.0, INFINITY}, false},
      {"not a number", {NAN}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(subset_sums_exact(c.w), c.exact) << c.what;
}

// The tree must pick what the walk from the first sample picks: the first
// unvisited sample whose running weight exceeds the target.
TEST(SumTree, PicksWhatTheWalkPicks) {
  std::mt19937 gen(5);
  for (size_t n : {1u, 2u, 7u, 64u, 300u}) {
    std::vector<double> w(n);
    std::uniform_int_distribution<int> unit(1, 4000);
    // Multiples of 1/64 up to 62.5: even 300 of them make at most 1200000 units, far below 2^53,
    // so no sum rounds.
    for (double& v : w) v = static_cast<double>(unit(gen)) / 64.0;
    ASSERT_TRUE(subset_sums_exact(w));
    SumTree tree(w);
    tree.start();
    std::vector<bool> visited(n);
    size_t left = n;
    std::uniform_real_distribution<double> u(-0.05, 1.05);
    while (left > 0) {
      double total = 0.0;
      for (size_t i = 0; i < n; ++i)
        if (!visited[i]) total += w[i];
      // Targets inside, below 0, at the running weights themselves and beyond.
      double target = u(gen) * total;
      if (gen() % 5 == 0) {
        double run = 0.0;
        const size_t stop = gen() % n;
        for (size_t i = 0; i <= stop; ++i)
          if (!visited[i]) run += w[i];
        // A target equal to a running weight tests the strict comparison: with weights 1, 2, 3
        // left and target 1, the first sum does not exceed it and the second sample is picked.
        target = run;
      }
      long want = -1;
      double run = 0.0;
      for (size_t i = 0; i < n && want < 0; ++i) {
        if (visited[i]) continue;
        run += w[i];
        if (run > target) want = static_cast<long>(i);
      }
      double got_total = -1.0;
      const long got = tree.pick(target, got_total);
      ASSERT_EQ(got, want) << "n " << n << ", target " << target;
      if (got < 0) {
        // Nothing is picked when the target reaches the whole remaining weight; left stays as it
        // is and the round is repeated with a new target.
        EXPECT_EQ(got_total, total);
      } else {
        visited[got] = true;
        --left;
      }
    }
    double none = -1.0;
    EXPECT_EQ(tree.pick(0.0, none), -1);
    EXPECT_EQ(none, 0.0);
  }
}
