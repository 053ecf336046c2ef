// What the pair loops share about their latitude strips: longitudes as the
// strips sort them, and how far in longitude a strip's partners may lie.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "geometry/flat_earth.h"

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
  const double pi = geometry::kPi;
  sep *= 1.0 - 1e-9;
  if (sep > reach_deg) return -1.0;
  const double cmin = std::cos(max_abs_lat * pi / 180.0) - 1e-12;
  if (!(cmin > 1e-6)) return std::numeric_limits<double>::infinity();
  return (std::sqrt(std::max(0.0, reach_deg * reach_deg - sep * sep)) + 1e-7 * reach_deg) / cmin + 1e-9;
}

// Samples in strips of latitude sorted within a strip by search_lon(), so
// that partners across the date line lie at the other end of the strip, and
// the windows of partners between strips. A strip is at least a
// strips-th of reach_deg high (with room for the rounding of the strip
// index), so partners lie at most `strips` strips apart; there are no more
// than 2^16 strips.
struct StripLayout {
  std::vector<uint32_t> order;  // the members by strip position
  std::vector<uint32_t> begin;  // strip r holds [begin[r], begin[r + 1])
  // Per strip r and d = 0..strips, [r * (strips + 1) + d]: lon_band() of
  // the window in strip r + d, negative when no pair between the two lies
  // within the reach.
  std::vector<double> band;
  uint32_t count() const { return static_cast<uint32_t>(begin.size()) - 1; }
};
StripLayout lay_strips(std::span<const double> lat, std::span<const double> lon, std::vector<uint32_t> members,
                       double reach_deg, int strips);

// Cuts points [first, end) into tasks of about `target` pairs each, cost(p)
// the pairs of point p; Task is {kind, first, last, pairs}.
template <class Task, class Cost>
void cut_tasks(std::vector<Task>& tasks, typename Task::Kind kind, uint32_t first, uint32_t end, uint64_t target,
               Cost cost) {
  uint32_t start = first;
  uint64_t acc = 0;
  for (uint32_t p = first; p < end; ++p) {
    acc += cost(p);
    if (acc >= target || p + 1 == end) {
      tasks.push_back({kind, start, p + 1, acc});
      start = p + 1;
      acc = 0;
    }
  }
}

// The pair loops' progress in pairs done, as the fraction their callers are
// told; 1.0 is kept for the one call at the end.
inline std::function<void(uint64_t, uint64_t)> fraction_progress(const std::function<void(double)>& progress) {
  if (!progress) return {};
  return [&progress](uint64_t done, uint64_t all) {
    progress(done >= all ? 1.0 : std::min(all ? static_cast<double>(done) / static_cast<double>(all) : 0.0, 0.999));
  };
}

}  // namespace sv::samples::detail
