/*
 * Reduces data and model values to residuals and two means, from which the diagonal weights are
 * then built. The sums run in single precision and in index order, so reordering them can change
 * the last digits. Products with a diagonal are formed element by element, without an n x n
 * matrix.
 */
#include "fitcore/covariance.h"

#include <cmath>
#include <limits>

namespace sv::fitcore {

Misfit misfit(std::span<const float> data, std::span<const float> gm0, std::span<const int64_t> pairs) {
  Misfit m;
  const size_t n = data.size();
  m.dmg.resize(n);
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    m.dmg[i] = data[i] - gm0[i];
    sum = sum + m.dmg[i] * m.dmg[i];
  }
  // With no lags this is 0/0, so dvar and avenbin both come out NaN.
  m.dvar = sum / static_cast<float>(n);
  float nsum = 0.0f;
  // Straight from the integer to float, never through double: one rounding,
  // the same as 32-bit counts always had.
  for (size_t i = 0; i < n; ++i) nsum = nsum + static_cast<float>(pairs[i]);
  m.avenbin = nsum / static_cast<float>(n);
  return m;
}

DataCovariance data_covariance(int32_t covif, float dvar, float avenbin, std::span<const int64_t> pairs) {
  DataCovariance c;
  const size_t n = pairs.size();
  c.v.assign(n, 0.0f);
  c.vi.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    if (covif == 0) {
      c.v[i] = 1.0f;
      c.vi[i] = 1.0f;
    } else {
      // With dvar 4 and avenbin 100, a lag of 200 pairs gets q = 2, v = 2 and vi = 0.5.
      float q = static_cast<float>(pairs[i]) / avenbin;
      c.v[i] = dvar / q;
      c.vi[i] = 1.0f / c.v[i];
    }
  }
  return c;
}

std::vector<float> times_diagonal(std::span<const float> a, int p, int n, std::span<const float> d) {
  std::vector<float> out(static_cast<size_t>(p) * n);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int k = 0; k < p; ++k) {
    int bad = 0;
    for (int i = 0; i < n; ++i) bad += !std::isfinite(a[k + static_cast<size_t>(i) * p]);
    for (int j = 0; j < n; ++j) {
      size_t kj = k + static_cast<size_t>(j) * p;
      // The element's own flag is taken off the count: the row (1, inf, 2) has bad = 1, so j = 1
      // keeps its plain product and the other two become NaN.
      bool bad_elsewhere = bad - !std::isfinite(a[kj]) > 0;
      out[kj] = bad_elsewhere ? nan : 0.0f + a[kj] * d[j];
    }
  }
  return out;
}

}  // namespace sv::fitcore
