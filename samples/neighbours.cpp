/*
 * Sorts the samples into a grid of latitude rows and longitude columns, each cell a run of
 * consecutive positions, and bounds how far a search in rings around a point must go. The
 * constructor fixes the grid and the const methods only read it: walk gives the rings that touch
 * it, the beyond_ring methods a lower bound on the gap past a ring.
 */
#include "samples/neighbours.h"

namespace sv::samples {

SampleCells::SampleCells(std::span<const double> lat, std::span<const double> lon, double per_cell, CellScale scale)
    : scale_(scale) {
  const size_t n = lat.size();
  if (n == 0) {
    // Two zeros describe one cell with an empty run.
    start_.assign(2, 0);
    return;
  }
  ref_ = lon[0];
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = along(lon[i]);
  latmin_ = latmax_ = lat[0];
  lonmin_ = lonmax_ = x[0];
  for (size_t i = 1; i < n; ++i) {
    latmin_ = std::min(latmin_, lat[i]);
    latmax_ = std::max(latmax_, lat[i]);
    lonmin_ = std::min(lonmin_, x[i]);
    lonmax_ = std::max(lonmax_, x[i]);
  }
  // Longitudes within half a turn of each other are as near along the
  // columns as the short way round; wider, a column may not bound them.
  const bool columns = lonmax_ - lonmin_ < scale_.turn / 2;
  // Cells about square on the ground, per_cell samples each on average.
  const double coslat = scale_.aspect(latmin_, latmax_);
  // The floor keeps the cell height above zero when all samples share a latitude; hy_ is a divisor
  // below.
  const double wy = std::max(latmax_ - latmin_, 1e-9);
  const double wx = columns ? std::max((lonmax_ - lonmin_) * coslat, 1e-9) : 0.0;
  const double cells = std::clamp(static_cast<double>(n) / per_cell, 1.0, 4e6);
  // With wy = 2, wx = 8 and 100 cells the side is sqrt(16 / 100) = 0.4, giving 5 rows of 20
  // columns.
  double side = columns ? std::sqrt(wy * wx / cells) : wy / cells;  // degrees of latitude
  // Holds a long, thin spread of samples to 4096 cells along either axis.
  side = std::max({side, wy / 4096.0, wx / 4096.0});
  hy_ = side * (1 + 1e-9);
  hx_ = side / coslat * (1 + 1e-9);
  rows_ = std::max<int64_t>(1, static_cast<int64_t>(wy / hy_) + 1);
  cols_ = columns ? std::max<int64_t>(1, static_cast<int64_t>(wx / coslat / hx_) + 1) : 1;
  lat0_ = latmin_;
  lon0_ = lonmin_;

  const auto cell_of = [&](size_t i) {
    const int64_t r = std::clamp<int64_t>(static_cast<int64_t>((lat[i] - lat0_) / hy_), 0, rows_ - 1);
    const int64_t c = std::clamp<int64_t>(static_cast<int64_t>((x[i] - lon0_) / hx_), 0, cols_ - 1);
    return static_cast<size_t>(r * cols_ + c);
  };
  // A counting sort: counts go in one place late, so cells of 2, 0 and 3 samples sum to starts 0,
  // 2, 2, 5.
  start_.assign(static_cast<size_t>(rows_ * cols_) + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start_[cell_of(i) + 1];
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  order_.resize(n);
  // Filling advances a copy, as start_ must keep the run bounds.
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < n; ++i) order_[fill[cell_of(i)]++] = static_cast<uint32_t>(i);
  clat_.resize(n);
  clon_.resize(n);
  calong_.resize(n);
  for (size_t q = 0; q < n; ++q) {
    clat_[q] = lat[order_[q]];
    clon_[q] = lon[order_[q]];
    calong_[q] = x[order_[q]];
  }
}

double SampleCells::row_scale(double lat, int64_t row) const {
  const double ya = std::clamp(lat0_ + (static_cast<double>(row) - kPad) * hy_, latmin_, latmax_);
  const double yb = std::clamp(lat0_ + (static_cast<double>(row) + 1 + kPad) * hy_, latmin_, latmax_);
  return scale_.row(lat, ya, yb);
}

SampleCells::Gap SampleCells::beyond_ring_lat(double lat, int64_t ring) const {
  // Every cell of the next ring lies at least `ring` whole cells away.
  const double span = std::max(0.0, static_cast<double>(ring) - 1e-3);
  return {span * hy_, 0.0, scale_.least(lat, latmin_, latmax_)};
}

SampleCells::Gap SampleCells::beyond_ring_lon(double lat, double x, int64_t ring) const {
  const double span = std::max(0.0, static_cast<double>(ring) - 1e-3);
  // The gap the other way round the turn: for a turn of 360, samples from 0 to 40 and x = 100, it
  // is 260. The smaller gap bounds both ways.
  const double round = scale_.turn - std::max(std::fabs(x - lonmin_), std::fabs(x - lonmax_));
  return {0.0, std::max(0.0, std::min(span * hx_, round) - kSlack), scale_.least(lat, latmin_, latmax_)};
}

SampleCells::Walk SampleCells::walk(double lat, double x) const {
  // Clamping comes before the cast, since converting a double outside the range of int64_t is
  // undefined.
  const double big = static_cast<double>(int64_t{1} << 40);
  const int64_t r0 = static_cast<int64_t>(std::clamp(std::floor((lat - lat0_) / hy_), -big, big));
  const int64_t c0 = cols_ > 1 ? static_cast<int64_t>(std::clamp(std::floor((x - lon0_) / hx_), -big, big)) : 0;
  // Rings of cells around it, from the first that touches the grid to the
  // last that does.
  const int64_t first = std::max<int64_t>({0, r0 - (rows_ - 1), -r0, c0 - (cols_ - 1), -c0});
  // With 10 rows, one column and r0 = 12, first is 3 and last is 12.
  const int64_t last = std::max({std::abs(r0), std::abs(r0 - (rows_ - 1)), std::abs(c0), std::abs(c0 - (cols_ - 1))});
  return {r0, c0, first, last};
}

}  // namespace sv::samples
