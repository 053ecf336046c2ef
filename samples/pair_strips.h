// What the pair loops share about their latitude strips: longitudes as the
// strips sort them, and how far in longitude a strip's partners may lie.
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>

#include "samples/distance.h"

namespace sv::samples::detail {

// The longitude in [-180, 180), exactly (|lon| <= 360).
inline double search_lon(double lon) { return lon >= 180.0 ? lon - 360.0 : lon < -180.0 ? lon + 360.0 : lon; }

// Half-width, in degrees of longitude, beyond which a pair between latitudes
// up to max_abs_lat, at least sep degrees apart in latitude, surely lies at
// or beyond the reach; infinite near a pole, negative when the latitudes
// alone part them. The reference scale is at least the cosine of the
// largest latitude (less its rounding); the root is widened by far more than
// its rounding, which the cancellation near sep = reach magnifies. The
// windows compare longitudes brought into [-180, 180), whose differences
// round otherwise than those of the longitudes as given (by some 1e-13
// degree): a further 1e-9 degree covers that.
inline double lon_band(double reach_deg, double sep, double max_abs_lat) {
  const double pi = kPi;
  sep *= 1.0 - 1e-9;
  if (sep > reach_deg) return -1.0;
  const double cmin = std::cos(max_abs_lat * pi / 180.0) - 1e-12;
  if (!(cmin > 1e-6)) return std::numeric_limits<double>::infinity();
  return (std::sqrt(std::max(0.0, reach_deg * reach_deg - sep * sep)) + 1e-7 * reach_deg) / cmin + 1e-9;
}

}  // namespace sv::samples::detail
