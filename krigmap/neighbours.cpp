#include "neighbours.h"

#include <algorithm>
#include <cmath>

#include "lagbin/pairs.h"

namespace sv::krigmap {

namespace {
// pair_km's own constants, for the bounds.
const double kDegToRad = static_cast<double>(lagbin::kPi) / 180.0;
constexpr double kKm = lagbin::kKmPerDegree;
// Bounds are shrunk by this much, far beyond any rounding of pair_km.
constexpr double kMargin = 1e-7;
}  // namespace

NeighbourIndex::NeighbourIndex(std::span<const double> lat, std::span<const double> lon) : lat_(lat), lon_(lon) {
  const size_t n = lat.size();
  if (n == 0) {
    start_.assign(2, 0);
    return;
  }
  double lonmin = lon[0], lonmax = lon[0];
  latmin_ = latmax_ = lat[0];
  for (size_t i = 1; i < n; ++i) {
    latmin_ = std::min(latmin_, lat[i]);
    latmax_ = std::max(latmax_, lat[i]);
    lonmin = std::min(lonmin, lon[i]);
    lonmax = std::max(lonmax, lon[i]);
  }
  // Across the date line the span east of 0 is the narrower one: index
  // that way round (pair_km takes every difference the short way).
  if (lonmax - lonmin > 180.0) {
    double emin = HUGE_VAL, emax = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      const double e = lon[i] < 0.0 ? lon[i] + 360.0 : lon[i];
      emin = std::min(emin, e);
      emax = std::max(emax, e);
    }
    if (emax - emin < lonmax - lonmin) {
      wrap_ = true;
      lonmin = emin;
      lonmax = emax;
      centre_ = 0.5 * (emin + emax);
    }
  }
  // Cells about square on the ground, some four samples each on average.
  const double coslat = std::max(0.01, std::cos(0.5 * (latmin_ + latmax_) * kDegToRad));
  const double wy = std::max(latmax_ - latmin_, 1e-9), wx = std::max((lonmax - lonmin) * coslat, 1e-9);
  const double cells = std::clamp(static_cast<double>(n) / 4.0, 1.0, 4e6);
  double side = std::sqrt(wy * wx / cells);  // degrees of latitude
  side = std::max({side, wy / 4096.0, wx / 4096.0});
  hy_ = side * (1 + 1e-9);
  hx_ = side / coslat * (1 + 1e-9);
  rows_ = std::max<int64_t>(1, static_cast<int64_t>(wy / hy_) + 1);
  cols_ = std::max<int64_t>(1, static_cast<int64_t>(wx / coslat / hx_) + 1);
  lat0_ = latmin_;
  lon0_ = lonmin;

  const auto cell_of = [&](size_t i) {
    const int64_t r = std::clamp<int64_t>(static_cast<int64_t>((lat[i] - lat0_) / hy_), 0, rows_ - 1);
    const int64_t c = std::clamp<int64_t>(static_cast<int64_t>((along(lon[i]) - lon0_) / hx_), 0, cols_ - 1);
    return static_cast<size_t>(r * cols_ + c);
  };
  start_.assign(static_cast<size_t>(rows_ * cols_) + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start_[cell_of(i) + 1];
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  order_.resize(n);
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < n; ++i) order_[fill[cell_of(i)]++] = static_cast<uint32_t>(i);
  clat_.resize(n);
  clon_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    clat_[k] = lat[order_[k]];
    clon_[k] = along(lon[order_[k]]);
  }
}

double NeighbourIndex::cell_bound(double lat, double lon, int64_t row, int64_t col, double* shrink) const {
  // The cell as the assignment may have rounded it, widened a little; the
  // outer cells reach as far as their samples do.
  const double pad = 1e-6;
  double ylo = lat0_ + (static_cast<double>(row) - pad) * hy_, yhi = lat0_ + (static_cast<double>(row) + 1 + pad) * hy_;
  double xlo = lon0_ + (static_cast<double>(col) - pad) * hx_, xhi = lon0_ + (static_cast<double>(col) + 1 + pad) * hx_;
  if (row == 0) ylo = std::min(ylo, latmin_);
  if (row == rows_ - 1) yhi = std::max(yhi, latmax_);
  if (col == 0) xlo = -HUGE_VAL;
  if (col == cols_ - 1) xhi = HUGE_VAL;
  const double dy = std::max({0.0, ylo - lat, lat - yhi});
  const double dx = std::max({0.0, xlo - lon, lon - xhi});
  // pair_km shortens longitude by the cosine of the pair's mean latitude;
  // over the cell that cosine is least at one of the ends.
  const double ya = std::clamp(ylo, latmin_, latmax_), yb = std::clamp(yhi, latmin_, latmax_);
  const double c =
      std::max(0.0, std::min(std::cos(0.5 * (lat + ya) * kDegToRad), std::cos(0.5 * (lat + yb) * kDegToRad)));
  *shrink = c;
  if (dx == 0.0 && dy == 0.0) return 0.0;
  const double x = dx * kKm * c, y = dy * kKm;
  return std::sqrt(x * x + y * y) * (1 - kMargin);
}

double NeighbourIndex::along(double lon) const {
  if (!wrap_) return lon;
  while (lon - centre_ > 180.0) lon -= 360.0;
  while (lon - centre_ < -180.0) lon += 360.0;
  return lon;
}

void NeighbourIndex::nearest(double lat, double lon, size_t k, size_t skip, std::vector<Hit>& out) const {
  out.clear();
  // Distances from the longitudes as given; the index's own only bound them.
  const double given_lon = lon;
  lon = along(lon);
  const size_t n = lat_.size();
  const size_t want = std::min(k, n - (skip < n ? 1 : 0));
  if (want == 0 || k == 0) return;
  // The node's cell, which may lie outside the grid of cells.
  const double fy = std::floor((lat - lat0_) / hy_), fx = std::floor((lon - lon0_) / hx_);
  const int64_t big = int64_t{1} << 40;
  const int64_t r0 = static_cast<int64_t>(std::clamp(fy, -static_cast<double>(big), static_cast<double>(big)));
  const int64_t c0 = static_cast<int64_t>(std::clamp(fx, -static_cast<double>(big), static_cast<double>(big)));
  // Rings of cells around it, from the first that touches the grid to the
  // last that does.
  const int64_t ring_first = std::max<int64_t>({0, r0 - (rows_ - 1), -r0, c0 - (cols_ - 1), -c0});
  const int64_t ring_last =
      std::max({std::abs(r0), std::abs(r0 - (rows_ - 1)), std::abs(c0), std::abs(c0 - (cols_ - 1))});

  const auto worst = [&] { return out.size() < want ? HUGE_VAL : out.back().km; };
  const auto scan = [&](int64_t row, int64_t col) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    const size_t cell = static_cast<size_t>(row * cols_ + col);
    const uint32_t b = start_[cell], e = start_[cell + 1];
    if (b == e) return;
    double shrink;
    if (cell_bound(lat, lon, row, col, &shrink) > worst()) return;
    const double kx = kKm * shrink * (1 - kMargin), ky = kKm * (1 - kMargin);
    for (uint32_t q = b; q < e; ++q) {
      const uint32_t i = order_[q];
      if (i == skip) continue;
      if (out.size() == want) {
        // A bound without the cosine of the pair's own latitude first.
        const double x = (clon_[q] - lon) * kx, y = (clat_[q] - lat) * ky, w = out.back().km;
        if (x * x + y * y > w * w) continue;
      }
      const Hit h{
          wrap_ ? lagbin::pair_km(lat, given_lon, lat_[i], lon_[i]) : lagbin::pair_km(lat, lon, clat_[q], clon_[q]), i};
      if (out.size() == want) {
        if (!(h < out.back())) continue;
        out.pop_back();
      }
      out.insert(std::upper_bound(out.begin(), out.end(), h), h);
    }
  };
  for (int64_t ring = ring_first; ring <= ring_last; ++ring) {
    if (ring == 0) {
      scan(r0, c0);
    } else {
      // The ring's cells inside the grid only: a node far outside it would
      // otherwise walk long empty rings.
      const int64_t clo = std::max<int64_t>(c0 - ring, 0), chi = std::min<int64_t>(c0 + ring, cols_ - 1);
      const int64_t rlo = std::max<int64_t>(r0 - ring + 1, 0), rhi = std::min<int64_t>(r0 + ring - 1, rows_ - 1);
      for (int64_t c = clo; c <= chi; ++c) {
        scan(r0 - ring, c);
        scan(r0 + ring, c);
      }
      for (int64_t r = rlo; r <= rhi; ++r) {
        scan(r, c0 - ring);
        scan(r, c0 + ring);
      }
    }
    if (out.size() == want) {
      // Every cell of the next ring lies at least `ring` whole cells away in
      // latitude or longitude.
      const double span = std::max(0.0, static_cast<double>(ring) - 1e-3);
      const double lo = std::max(std::fabs(latmin_), std::fabs(latmax_));
      const double far = std::max(std::fabs(lat), lo);
      const double c = std::max(0.0, std::cos(0.5 * (std::fabs(lat) + far) * kDegToRad));
      const double bound = std::min(span * hy_ * kKm, span * hx_ * kKm * c) * (1 - kMargin);
      if (bound > out.back().km) break;
    }
  }
}

}  // namespace sv::krigmap
