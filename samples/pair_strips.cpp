#include "samples/pair_strips.h"

#include <numeric>

namespace sv::samples::detail {

StripLayout lay_strips(std::span<const double> lat, std::span<const double> lon, std::vector<uint32_t> members,
                       double reach_deg, int strips) {
  StripLayout L;
  std::vector<uint32_t>& order = L.order;
  order = std::move(members);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return lat[a] < lat[b]; });
  const uint32_t n = static_cast<uint32_t>(order.size());
  const double lmin = n ? lat[order.front()] : 0.0, lmax = n ? lat[order.back()] : 0.0;
  double h = std::max(reach_deg / strips * (1.0 + 1e-6), (lmax - lmin) / 65536.0);
  if (!std::isfinite(h) || h <= 0.0) h = std::numeric_limits<double>::infinity();
  auto strip_at = [&](double la) -> uint32_t {
    return std::isinf(h) ? 0 : static_cast<uint32_t>(std::floor((la - lmin) / h));
  };
  const uint32_t nstrips = n ? strip_at(lmax) + 1 : 0;
  L.begin.assign(nstrips + 1, 0);
  for (uint32_t i : order) ++L.begin[strip_at(lat[i]) + 1];
  std::partial_sum(L.begin.begin(), L.begin.end(), L.begin.begin());
  // Within a strip, by longitude (the latitude order is kept, strips are contiguous).
  for (uint32_t r = 0; r < nstrips; ++r)
    std::sort(order.begin() + L.begin[r], order.begin() + L.begin[r + 1],
              [&](uint32_t a, uint32_t b) { return search_lon(lon[a]) < search_lon(lon[b]); });
  // Per strip: lowest and highest latitude, largest distance from the equator.
  std::vector<double> south(nstrips, std::numeric_limits<double>::infinity()),
      north(nstrips, -std::numeric_limits<double>::infinity()), max_abs(nstrips, 0.0);
  for (uint32_t r = 0; r < nstrips; ++r)
    for (uint32_t p = L.begin[r]; p < L.begin[r + 1]; ++p) {
      const double la = lat[order[p]];
      south[r] = std::min(south[r], la);
      north[r] = std::max(north[r], la);
      max_abs[r] = std::max(max_abs[r], std::abs(la));
    }
  // The latitudes of strip r + d lie at least south[r + d] - north[r] north
  // of those of strip r (subtraction rounds monotonically, so the reference
  // separation is no smaller).
  const size_t stride = static_cast<size_t>(strips) + 1;
  L.band.assign(static_cast<size_t>(nstrips) * stride, -1.0);
  for (uint32_t r = 0; r < nstrips; ++r)
    for (int d = 0; d <= strips && r + d < nstrips; ++d) {
      const uint32_t t = r + d;
      if (L.begin[t] == L.begin[t + 1] || L.begin[r] == L.begin[r + 1]) continue;
      const double sep = d == 0 ? 0.0 : std::max(0.0, south[t] - north[r]);
      L.band[static_cast<size_t>(r) * stride + d] = lon_band(reach_deg, sep, std::max(max_abs[r], max_abs[t]));
    }
  return L;
}

}  // namespace sv::samples::detail
