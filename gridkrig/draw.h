// A weighted draw that finds its sample in logarithmic time when the running
// weights of the walk are exact.
#pragma once
#include <cstddef>
#include <vector>

namespace sv::gridkrig {

// True when every sum of a subset of the weights is a double without
// rounding: all weights are multiples of the finest unit among them, and
// their total, counted in that unit, stays below 2^53. Then the running sums
// of the walk, and the totals taken down as samples are drawn, are exact
// whatever order they are formed in.
bool subset_sums_exact(const std::vector<double>& w);

// Running weights of the unvisited samples as a binary indexed tree. Only
// valid for weights with exact subset sums: each node is such a sum, so
// taking a weight out leaves every node exactly as a fresh walk would add it.
class SumTree {
 public:
  explicit SumTree(const std::vector<double>& w) : w_(w), tree_(w.size() + 1) {}
  // All samples unvisited.
  void start();
  // The first unvisited sample (0-based) after which the running weight
  // exceeds `target`, and marks it visited; with no such sample, returns -1
  // and sets `total` to the weight of all unvisited samples. A target below 0
  // takes the first unvisited sample, as the walk does.
  long pick(double target, double& total);

 private:
  const std::vector<double>& w_;
  std::vector<double> tree_;  // 1-based; node i holds the weights (i - lowbit(i), i]
  size_t top_ = 0;            // highest power of two not above the size
};

}  // namespace sv::gridkrig
