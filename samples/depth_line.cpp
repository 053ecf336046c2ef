/*
 * Fits a least-squares line to grain size over depth and subtracts it in place. Depths 0 and 10
 * with sizes 1 and 3 give sxx = 50, sxy = 10, so b = 0.2 and a = 1.
 */
#include "samples/depth_line.h"

namespace sv::samples {

Line fit_line(std::span<const int32_t> depth, std::span<const float> gs) {
  const size_t n = depth.size();
  if (n == 0) return {};
  double mx = 0.0, my = 0.0;
  for (size_t i = 0; i < n; ++i) {
    mx += depth[i];
    my += gs[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0.0, sxy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = depth[i] - mx;
    sxx += dx * dx;
    sxy += dx * (gs[i] - my);
  }
  Line l;
  l.b = sxx > 0.0 ? sxy / sxx : 0.0;
  l.a = my - l.b * mx;
  return l;
}

// Both inputs must have equal length: the fit counts by depth, the subtraction by gs.
void remove_line(std::span<const int32_t> depth, std::vector<float>& gs) {
  const Line l = fit_line(depth, gs);
  for (size_t i = 0; i < gs.size(); ++i) gs[i] = static_cast<float>(gs[i] - (l.a + l.b * depth[i]));
}

}  // namespace sv::samples
