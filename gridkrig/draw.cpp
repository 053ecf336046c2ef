#include "draw.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace sv::gridkrig {

bool subset_sums_exact(const std::vector<double>& w) {
  if (w.empty()) return true;
  // Exponent of the lowest set bit of each weight; the finest over all.
  int unit = 1 << 20;
  for (double v : w) {
    if (!(std::isfinite(v) && v > 0.0)) return false;
    const uint64_t b = std::bit_cast<uint64_t>(v);
    const int e = static_cast<int>((b >> 52) & 0x7ff);
    const uint64_t m = (b & ((uint64_t{1} << 52) - 1)) | (e ? uint64_t{1} << 52 : 0);
    unit = std::min(unit, (e ? e : 1) - 1075 + std::countr_zero(m));
  }
  // The total in units. The terms are integers, so the additions stay exact
  // while below 2^53, and rounding, being monotone, cannot bring a sum that
  // reached 2^53 back below it.
  double units = 0.0;
  for (double v : w) units += std::ldexp(v, -unit);
  return units < 0x1p53;
}

void SumTree::start() {
  const size_t n = w_.size();
  for (size_t i = 1; i <= n; ++i) tree_[i] = w_[i - 1];
  for (size_t i = 1; i <= n; ++i) {
    const size_t up = i + (i & (~i + 1));
    if (up <= n) tree_[up] += tree_[i];
  }
  top_ = n ? std::bit_floor(n) : 0;
}

long SumTree::pick(double target, double& total) {
  const size_t n = w_.size();
  // The largest prefix whose weight is not above the target: the sample after
  // it is the first one where the running weight exceeds the target. Prefix
  // weights are compared whole, never as differences, so nothing rounds.
  const double t = target < 0.0 ? 0.0 : target;
  size_t pos = 0;
  double below = 0.0;
  for (size_t step = top_; step > 0; step >>= 1) {
    const size_t next = pos + step;
    if (next <= n && !(below + tree_[next] > t)) {
      pos = next;
      below = below + tree_[next];
    }
  }
  if (pos == n) {
    total = below;
    return -1;
  }
  const double v = w_[pos];
  for (size_t i = pos + 1; i <= n; i += i & (~i + 1)) tree_[i] = tree_[i] - v;
  return static_cast<long>(pos);
}

}  // namespace sv::gridkrig
