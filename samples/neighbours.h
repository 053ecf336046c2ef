// The samples near a point: the K nearest and all within a radius, by a
// distance given as a parameter, ties going to the earlier sample of the
// table.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/flat_earth.h"

namespace sv::samples {

struct Hit {
  double km;
  uint32_t index;  // into the samples as given
  bool operator<(const Hit& o) const { return km < o.km || (km == o.km && index < o.index); }
};

// What scales the bounds of a distance over cells: the c of its floor_sq for
// a point at lat and any latitude in [ya, yb] (row) or any sample between
// latmin and latmax (least), the degrees of latitude a degree of longitude
// is worth for cells about square on the ground (aspect), and the turn after
// which longitudes come round again (infinite when they never do).
struct CellScale {
  double (*row)(double lat, double ya, double yb);
  double (*least)(double lat, double latmin, double latmax);
  double (*aspect)(double latmin, double latmax);
  double turn;
};

// The cell scales of a distance: its own, or its base's for a wrapper that
// measures with a base distance (geometry::AnisotropicOver).
template <class D>
constexpr CellScale cell_scale() {
  if constexpr (requires(const D& d) { d.base; })
    return cell_scale<std::remove_cvref_t<decltype(std::declval<const D&>().base)>>();
  else
    return {&D::row_scale, &D::least_scale, &D::cell_aspect, D::kTurn};
}

// The samples sorted into cells of latitude and longitude, the longitudes
// taken the short way round from the first sample's (within half a turn). The distance is no fixed
// metric in degrees (each pair has its own mean latitude), so the cells only
// bound distances from below, with a margin, and candidates are ranked by the
// distance itself. When the samples span half a turn or more in longitude
// there is one column of cells and only latitude bounds the search.
class SampleCells {
 public:
  // The positions must outlive the cells; per_cell is the mean number of
  // samples a cell holds.
  SampleCells(std::span<const double> lat, std::span<const double> lon, double per_cell, CellScale scale);
  size_t size() const { return order_.size(); }

 protected:
  // What bounds the distance from a point to any sample of a cell or of the
  // cells beyond a ring: the least latitude and longitude differences in
  // degrees and the least scale of the pair (the distance's floor_sq's c).
  struct Gap {
    double dlat, dlon, scale;
  };
  // The point's longitude as the cells take it.
  double along(double lon) const {
    const double d = lon - ref_;
    return std::fabs(d) > scale_.turn / 2 ? std::remainder(d, scale_.turn) : d;
  }
  // The least scale of a pair of the point and any sample of the row;
  // cell_gap takes it.
  double row_scale(double lat, int64_t row) const;
  Gap cell_gap(double lat, double x, int64_t row, int64_t col, double scale) const;
  // row_scale() for the rows near the point's, each worked out once a search.
  class RowScale {
   public:
    RowScale(const SampleCells& cells, double lat, int64_t row) : cells_(cells), lat_(lat), row_(row) {
      std::fill(std::begin(scale_k_), std::end(scale_k_), -1.0);
    }
    double operator()(int64_t row) {
      const int64_t k = row - row_ + kNear;
      if (k < 0 || k >= 2 * kNear) return cells_.row_scale(lat_, row);
      if (scale_k_[k] < 0.0) scale_k_[k] = cells_.row_scale(lat_, row);
      return scale_k_[k];
    }

   private:
    static constexpr int64_t kNear = 32;
    const SampleCells& cells_;
    double lat_;
    int64_t row_;
    double scale_k_[2 * kNear];
  };
  // Two bounds for every cell of the rings beyond `ring` around (lat, x):
  // each such cell lies that far in latitude or that far in longitude.
  Gap beyond_ring_lat(double lat, int64_t ring) const;
  Gap beyond_ring_lon(double lat, double x, int64_t ring) const;
  // The point's cell (which may lie outside the grid) and the first and last
  // rings around it that meet the grid.
  struct Walk {
    int64_t row, col, first, last;
  };
  Walk walk(double lat, double x) const;
  // The least latitude and short-way longitude differences from the point to
  // the sample at cell position q.
  Gap sample_gap(double lat, double x, uint32_t q, double scale) const {
    const double dy = std::fabs(clat_[q] - lat) - kSlack;
    double dx = 0.0;
    if (cols_ > 1) {
      dx = std::fabs(calong_[q] - x);
      dx = std::min(dx, scale_.turn - dx) - kSlack;
    }
    return {std::max(dy, 0.0), std::max(dx, 0.0), scale};
  }

  // Bounds are lowered by this factor, far beyond any rounding of the
  // distance, and differences of degrees by kSlack.
  static constexpr double kShrink = (1 - 1e-7) * (1 - 1e-7);
  static constexpr double kSlack = 1e-9;
  // Cells as the assignment may have rounded them are widened this much, in
  // cells.
  static constexpr double kPad = 1e-6;

  double ref_ = 0;                                // longitude the others are taken from
  double lat0_ = 0, lon0_ = 0, hy_ = 1, hx_ = 1;  // origin and cell size, degrees
  double latmin_ = 0, latmax_ = 0, lonmin_ = 0, lonmax_ = 0;
  int64_t rows_ = 1, cols_ = 1;
  std::vector<uint32_t> start_;  // cell c holds order_[start_[c] .. start_[c+1])
  std::vector<uint32_t> order_;
  std::vector<double> clat_, clon_, calong_;  // positions in cell order: as given, and along()
  CellScale scale_;
};

// Inline: the searches call it for every cell they look at.
inline SampleCells::Gap SampleCells::cell_gap(double lat, double x, int64_t row, int64_t col, double scale) const {
  // The cell widened a little; the outer cells reach as far as their
  // samples do.
  double ylo = lat0_ + (static_cast<double>(row) - kPad) * hy_,
         yhi = lat0_ + (static_cast<double>(row) + 1 + kPad) * hy_;
  if (row == 0) ylo = std::min(ylo, latmin_);
  if (row == rows_ - 1) yhi = std::max(yhi, latmax_);
  const double dy = std::max({0.0, ylo - lat, lat - yhi});
  double dx = 0.0;
  if (cols_ > 1) {
    double xlo = lon0_ + (static_cast<double>(col) - kPad) * hx_,
           xhi = lon0_ + (static_cast<double>(col) + 1 + kPad) * hx_;
    if (col == 0) xlo = std::min(xlo, lonmin_);
    if (col == cols_ - 1) xhi = std::max(xhi, lonmax_);
    // Along the columns, or the other way round the globe.
    const double direct = std::max({0.0, xlo - x, x - xhi});
    const double round = scale_.turn - std::max(std::fabs(x - xlo), std::fabs(x - xhi));
    dx = std::max(0.0, std::min(direct, round) - kSlack);
  }
  return {std::max(0.0, dy - kSlack), dx, scale};
}

// Distance: any distance of geometry/ (its call and floor_sq()).
template <class Distance = geometry::FlatEarth>
class NeighbourIndex : public SampleCells {
 public:
  NeighbourIndex(std::span<const double> lat, std::span<const double> lon, double per_cell = 4.0,
                 Distance distance = {})
      : SampleCells(lat, lon, per_cell, cell_scale<Distance>()), distance_(distance) {}

  // The k samples nearest to (lat, lon) among those for which keep(index)
  // holds, sorted by (km, index); fewer when there are fewer.
  template <class Keep>
  void nearest(double lat, double lon, size_t k, Keep&& keep, std::vector<Hit>& out) const;

  // Calls visit(index, km) for every sample with keep(index) whose distance
  // from (lat, lon) is at most radius, in no particular order.
  template <class Keep, class Visit>
  void within(double lat, double lon, double radius, Keep&& keep, Visit&& visit) const;

 private:
  // Visits the cells ring by ring around the point; cell(row, col) scans
  // one, and after each ring done(ring) says whether the search may stop.
  template <class Cell, class Done>
  void rings(const Walk& w, Cell&& cell, Done&& done) const;
  double floor_sq(const Gap& g) const { return distance_.floor_sq(g.dlat, g.dlon, g.scale) * kShrink; }
  // A lower bound (squared) of the distance to every sample beyond the ring.
  double beyond_sq(double lat, double x, int64_t ring) const {
    const double by_lat = floor_sq(beyond_ring_lat(lat, ring));
    return cols_ > 1 ? std::min(by_lat, floor_sq(beyond_ring_lon(lat, x, ring))) : by_lat;
  }

  Distance distance_;
};

template <class Distance>
template <class Cell, class Done>
void NeighbourIndex<Distance>::rings(const Walk& w, Cell&& cell, Done&& done) const {
  for (int64_t ring = w.first; ring <= w.last; ++ring) {
    if (ring == 0) {
      cell(w.row, w.col);
    } else {
      // The ring's cells inside the grid only: a point far outside it would
      // otherwise walk long empty rings.
      const int64_t clo = std::max<int64_t>(w.col - ring, 0), chi = std::min<int64_t>(w.col + ring, cols_ - 1);
      const int64_t rlo = std::max<int64_t>(w.row - ring + 1, 0), rhi = std::min<int64_t>(w.row + ring - 1, rows_ - 1);
      for (int64_t c = clo; c <= chi; ++c) {
        if (w.row - ring >= 0) cell(w.row - ring, c);
        if (w.row + ring < rows_) cell(w.row + ring, c);
      }
      for (int64_t r = rlo; r <= rhi; ++r) {
        if (w.col - ring >= 0) cell(r, w.col - ring);
        if (w.col + ring < cols_) cell(r, w.col + ring);
      }
    }
    if (done(ring)) return;
  }
}

template <class Distance>
template <class Keep>
void NeighbourIndex<Distance>::nearest(double lat, double lon, size_t k, Keep&& keep, std::vector<Hit>& out) const {
  out.clear();
  if (k == 0 || order_.empty()) return;
  const double x = along(lon);
  const Walk w = walk(lat, x);
  RowScale scales(*this, lat, w.row);
  double worst_sq = HUGE_VAL;  // the k-th distance found, squared, once there are k
  const auto cell = [&](int64_t row, int64_t col) {
    const size_t c = static_cast<size_t>(row * cols_ + col);
    const uint32_t b = start_[c], e = start_[c + 1];
    if (b == e) return;
    // Nothing is bounded before k samples are found.
    const bool full = out.size() == k;
    const Gap g = full ? cell_gap(lat, x, row, col, scales(row)) : Gap{0, 0, 0};
    if (full && floor_sq(g) > worst_sq) return;
    for (uint32_t q = b; q < e; ++q) {
      const uint32_t i = order_[q];
      if (!keep(i)) continue;
      // A bound without the pair's own scale first.
      if (out.size() == k && floor_sq(sample_gap(lat, x, q, full ? g.scale : scales(row))) > worst_sq) continue;
      const Hit h{distance_(lat, lon, clat_[q], clon_[q]), i};
      if (out.size() == k) {
        if (!(h < out.back())) continue;
        out.pop_back();
      }
      out.insert(std::upper_bound(out.begin(), out.end(), h), h);
      if (out.size() == k) worst_sq = out.back().km * out.back().km;
    }
  };
  rings(w, cell, [&](int64_t ring) { return out.size() == k && beyond_sq(lat, x, ring) > worst_sq; });
}

template <class Distance>
template <class Keep, class Visit>
void NeighbourIndex<Distance>::within(double lat, double lon, double radius, Keep&& keep, Visit&& visit) const {
  if (order_.empty() || !(radius >= 0.0)) return;
  const double x = along(lon);
  const Walk w = walk(lat, x);
  RowScale scales(*this, lat, w.row);
  const double radius_sq = radius * radius;
  const auto cell = [&](int64_t row, int64_t col) {
    const size_t c = static_cast<size_t>(row * cols_ + col);
    const uint32_t b = start_[c], e = start_[c + 1];
    if (b == e) return;
    const Gap g = cell_gap(lat, x, row, col, scales(row));
    if (floor_sq(g) > radius_sq) return;
    for (uint32_t q = b; q < e; ++q) {
      const uint32_t i = order_[q];
      if (!keep(i)) continue;
      if (floor_sq(sample_gap(lat, x, q, g.scale)) > radius_sq) continue;
      const double d = distance_(lat, lon, clat_[q], clon_[q]);
      if (d <= radius) visit(i, d);
    }
  };
  rings(w, cell, [&](int64_t ring) { return beyond_sq(lat, x, ring) > radius_sq; });
}

}  // namespace sv::samples
