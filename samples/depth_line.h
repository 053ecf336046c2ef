// The straight line of grain size against depth that detrending removes,
// shared by the programs that detrend in-process.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sv::samples {

// The least-squares straight line gs = a + b*depth, in double precision
// (b = 0 when all depths are equal).
struct Line {
  double a = 0, b = 0;
};
Line fit_line(std::span<const int32_t> depth, std::span<const float> gs);
// gs minus the line at each depth, rounded to single precision.
void remove_line(std::span<const int32_t> depth, std::vector<float>& gs);

}  // namespace sv::samples
