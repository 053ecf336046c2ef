// What the generator's parts share: the fixed regions it draws in and a few
// small helpers for numbers and text.
#pragma once
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace demo {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kKmPerDegree = 1000.0 / 9.0;

// The fixed box of the sample table and gridkrig's fixed region.
inline constexpr double kLatMin = 32, kLatMax = 49, kLonMin = -127, kLonMax = -116;
inline constexpr double kKrigXmin = -73.9, kKrigXmax = -71.6, kKrigYmin = 39.95, kKrigYmax = 41.1;

inline double round_to(double v, double unit) { return std::round(v / unit) * unit; }

// Piecewise linear through (x, y) nodes in increasing x, constant beyond the ends.
inline double interp(const std::vector<std::pair<double, double>>& t, double x) {
  if (x <= t.front().first) return t.front().second;
  if (x >= t.back().first) return t.back().second;
  size_t k = 1;
  while (t[k].first < x) ++k;
  double f = (x - t[k - 1].first) / (t[k].first - t[k - 1].first);
  return t[k - 1].second + f * (t[k].second - t[k - 1].second);
}

inline std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// A letter and a number ("R2", "X17"), built without string concatenation.
inline std::string tag(const char* prefix, int n) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%d", prefix, n);
  return b;
}

}  // namespace demo
