#include "rho_table.h"

#include <algorithm>
#include <cmath>

namespace sv::mlfit {

namespace {

// Node spacings: the eighth derivative of each tabulated function, over the
// segment's variable, stays small enough that the interpolation error is
// near 1e-14 at these steps.
constexpr double kLogStep = 0.02, kStep = 0.02;

}  // namespace

RhoTable::RhoTable(double nu, double r_max) : nu_(nu), r_max_(r_max) {
  auto fill = [nu](Segment& s, double start, double end, double step, bool logs) {
    s.start = start;
    s.step = step;
    // Three nodes beyond each end, so the stencil stays centred.
    s.start -= 3 * step;
    s.nodes = static_cast<int>(std::ceil((end - start) / step)) + 8;
    s.rho.resize(s.nodes);
    s.slope.resize(s.nodes);
    s.dnu.resize(s.nodes);
    for (int i = 0; i < s.nodes; ++i) {
      const double u = s.start + step * i;
      const double r = logs ? std::exp(u) : u;
      const numkit::VkRho v = numkit::vk_rho_derivatives(std::max(r, 0.0), nu);
      s.rho[i] = v.rho;
      s.slope[i] = r * v.d_r;
      s.dnu[i] = v.d_nu;
    }
    // The usable range: where a full stencil exists.
    s.start += 3 * step;
    s.nodes -= 6;
  };
  const double top = std::min(r_max, kFar);
  fill(low_, std::log(kTinyR), std::log(std::min(1.0, std::max(top, kTinyR))), kLogStep, true);
  if (top > 1.0) fill(high_, 1.0, top, kStep, false);
}

void RhoTable::Segment::eval(double u, double out[3], bool derivatives) const {
  // The stencil: nodes i0-3 .. i0+4 around the interval [i0, i0+1] holding u;
  // the table keeps three spare nodes at each end.
  const double q = (u - start) / step;
  int i0 = static_cast<int>(q);
  if (i0 > nodes - 2) i0 = nodes - 2;
  if (i0 < 0) i0 = 0;
  const double t = q - i0;  // 0..1
  double diff[8], left[9], right[9];
  for (int j = 0; j < 8; ++j) diff[j] = t - (j - 3);
  left[0] = 1;
  for (int j = 0; j < 8; ++j) left[j + 1] = left[j] * diff[j];
  right[8] = 1;
  for (int j = 7; j >= 0; --j) right[j] = right[j + 1] * diff[j];
  // 1 / prod_{k != j} (j - k) for nodes -3..4.
  static constexpr double inv_den[8] = {-1.0 / 5040, 1.0 / 720, -1.0 / 240, 1.0 / 144,
                                        -1.0 / 144,  1.0 / 240, -1.0 / 720, 1.0 / 5040};
  out[0] = out[1] = out[2] = 0;
  const int base = i0 + 3;  // index in the stored arrays of node i0
  for (int j = 0; j < 8; ++j) {
    const double w = left[j] * right[j + 1] * inv_den[j];
    const int k = base + j - 3;
    out[0] += w * rho[k];
    if (!derivatives) continue;
    out[1] += w * slope[k];
    out[2] += w * dnu[k];
  }
}

numkit::VkRho RhoTable::operator()(double r, bool derivatives) const {
  double v[3];
  if (r >= kTinyR && r < 1.0 && low_.has(std::log(r))) {
    low_.eval(std::log(r), v, derivatives);
    return {v[0], v[1] / r, v[2]};
  }
  if (r >= 1.0 && high_.has(r)) {
    high_.eval(r, v, derivatives);
    return {v[0], v[1] / r, v[2]};
  }
  // Past r = 40 rho and its derivatives are below 1e-15 whatever nu: zero
  // is within the table's 1e-12, and a large Ko (the start's search) puts
  // many lags there.
  if (r >= kFar) return {0, 0, 0};
  if (!derivatives) return {numkit::vk_rho(r, nu_), 0, 0};
  return numkit::vk_rho_derivatives(r, nu_);
}

}  // namespace sv::mlfit
