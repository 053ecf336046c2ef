// Directional semivariograms and the semivariogram map over a distance type
// D (see geometry/coordinates.h); the entry points of directional.h
// dispatch once to these.
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "console/parallel.h"
#include "geometry/anisotropy.h"
#include "samples/directional.h"
#include "samples/pair_strips.h"

namespace sv::samples {

namespace detail::near {

using detail::cut_tasks;

// Every pair within a reach, found through strips of latitude sorted by
// longitude (as bin_pairs finds its own), and a few more that the caller's
// own test drops. Each pair is handed over once, the sample that comes first
// in the table first, so that whatever depends on the sense of the pair (the
// offset's sign) does not depend on how the pairs were found.
//
// Partners of a point lie in its strip or in the next kStrips strips north;
// a strip is a kStrips-th of the reach high.
inline constexpr int kStrips = 3;

// A sample as the pair loops take it, kept in strip order so that the
// partners of a point lie together in memory. The samples D::prepared_ok
// takes (searchable) are searched through strips and carry D's prepared
// form, which lets a pair well beyond the reach go without the reference
// arithmetic; the others are paired with every sample.
template <class D>
struct Point {
  double lat, lon;
  typename D::Prepared prep;  // of a searchable sample only
  float g;
  uint32_t index;  // in the samples as given
};

// Whether the pair surely lies beyond the reach (reach2 its square): its
// prepared squared distance, whose relative error stays below 1e-10, is
// more than a relative 1e-8 beyond. False unless both samples are
// searchable (`prepared`).
template <class D>
inline bool surely_beyond(const Point<D>& a, const Point<D>& b, bool prepared, double reach2) {
  return prepared && D::template prepared_sq<true>(a.lat, a.lon, a.prep, b.lat, b.lon, b.prep) > reach2 * (1.0 + 1e-8);
}

struct Task {
  enum Kind : uint8_t { kStrip, kOutlier, kBrute } kind;
  uint32_t first, last;
  uint64_t pairs;
};

template <class D>
class NearPairs {
 public:
  NearPairs(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs, double reach_km,
            bool brute)
      : lat_(lat), lon_(lon), gs_(gs), brute_(brute) {
    if (!brute) build(reach_km);
  }

  std::vector<Task> tasks(int threads) const {
    std::vector<Task> out;
    const uint32_t n = static_cast<uint32_t>(lat_.size());
    if (brute_) {
      const uint64_t total = n ? uint64_t{n} * (n - 1) / 2 : 0;
      cut_tasks(out, Task::kBrute, 0, n, std::max<uint64_t>(total / (64u * threads), 1u << 14),
                [&](uint32_t i) -> uint64_t { return n - 1 - i; });
      return out;
    }
    std::vector<uint64_t> cost(points_.size());
    uint64_t total = 0;
    for (uint32_t p = 0; p < points_.size(); ++p) {
      uint64_t k = 0;
      windows(p, [&](uint32_t qb, uint32_t qe) { k += qe - qb; });
      cost[p] = k;
      total += k;
    }
    const uint32_t ng = static_cast<uint32_t>(points_.size()), no = static_cast<uint32_t>(outliers_.size());
    auto outlier_cost = [&](uint32_t b) -> uint64_t { return ng + (no - b - 1); };
    for (uint32_t b = 0; b < no; ++b) total += outlier_cost(b);
    const uint64_t target = std::max<uint64_t>(total / (64u * threads), 1u << 14);
    cut_tasks(out, Task::kStrip, 0, ng, target, [&](uint32_t p) -> uint64_t { return cost[p]; });
    cut_tasks(out, Task::kOutlier, 0, no, target, outlier_cost);
    return out;
  }

  // Calls fn(a, b, prepared) for the task's pairs, a the sample that comes
  // first, `prepared` when both are searchable.
  template <class Fn>
  void run(const Task& t, Fn&& fn) const {
    auto pair = [&](const Point<D>& a, const Point<D>& b, bool prepared) {
      a.index < b.index ? fn(a, b, prepared) : fn(b, a, prepared);
    };
    switch (t.kind) {
      case Task::kStrip:
        for (uint32_t p = t.first; p < t.last; ++p) {
          const Point<D> a = points_[p];
          windows(p, [&](uint32_t qb, uint32_t qe) {
            for (uint32_t q = qb; q < qe; ++q) pair(a, points_[q], true);
          });
        }
        break;
      case Task::kOutlier:
        for (uint32_t b = t.first; b < t.last; ++b) {
          const Point<D> a = point(outliers_[b]);
          for (const Point<D>& q : points_) pair(a, q, false);
          for (size_t o = b + 1; o < outliers_.size(); ++o) pair(a, point(outliers_[o]), false);
        }
        break;
      case Task::kBrute: {
        const uint32_t n = static_cast<uint32_t>(lat_.size());
        for (uint32_t i = t.first; i < t.last; ++i) {
          const Point<D> a = point(i);
          const bool pa = D::prepared_ok(lat_[i], lon_[i]);
          for (uint32_t j = i + 1; j < n; ++j) fn(a, point(j), pa && D::prepared_ok(lat_[j], lon_[j]));
        }
        break;
      }
    }
  }

 private:
  Point<D> point(uint32_t i) const {
    if (!D::prepared_ok(lat_[i], lon_[i])) return {lat_[i], lon_[i], {}, gs_[i], i};
    return {lat_[i], lon_[i], D::prepare(lat_[i], lon_[i]), gs_[i], i};
  }

  void build(double reach_km) {
    const uint32_t n = static_cast<uint32_t>(lat_.size());
    std::vector<uint32_t> members;
    for (uint32_t i = 0; i < n; ++i) (D::prepared_ok(lat_[i], lon_[i]) ? members : outliers_).push_back(i);
    // A pair further apart in latitude than reach_deg is beyond the reach on
    // its north offset alone.
    const double reach_deg = D::reach_deg(reach_km);
    StripLayout L = lay_strips<D>(lat_, lon_, std::move(members), reach_deg, kStrips);
    const uint32_t ng = static_cast<uint32_t>(L.order.size());
    ln_.resize(ng);
    strip_.resize(ng);
    points_.resize(ng);
    for (uint32_t r = 0; r < L.count(); ++r)
      for (uint32_t p = L.begin[r]; p < L.begin[r + 1]; ++p) {
        points_[p] = point(L.order[p]);
        ln_[p] = D::search_lon(lon_[L.order[p]]);
        strip_[p] = r;
      }
    begin_ = std::move(L.begin);
    band_ = std::move(L.band);
  }

  // The runs [qb, qe) of strip positions that point p pairs with: in its own
  // strip those after it (by longitude, or across the date line from the
  // point near +180), in the strips north of it all within its window.
  template <class Fn>
  void windows(uint32_t p, Fn&& fn) const {
    const uint32_t r = strip_[p];
    const uint32_t nstrips = static_cast<uint32_t>(begin_.size()) - 1;
    const double* L = ln_.data();
    const double lp = L[p];
    for (int d = 0; d <= kStrips; ++d) {
      const uint32_t t = r + d;
      if (t >= nstrips) break;
      const double b = band_[static_cast<size_t>(r) * (kStrips + 1) + d];
      if (b < 0.0) continue;
      const uint32_t s = begin_[t], e = begin_[t + 1];
      auto at = [&](const double* x) { return static_cast<uint32_t>(x - L); };
      if (b >= D::kWholeBand) {
        if (d == 0) {
          if (p + 1 < e) fn(p + 1, e);
        } else {
          fn(s, e);
        }
        continue;
      }
      if (d == 0) {
        const uint32_t hi = at(std::upper_bound(L + p + 1, L + e, lp + b));
        if (hi > p + 1) fn(p + 1, hi);
      } else {
        const uint32_t lo = at(std::lower_bound(L + s, L + e, lp - b));
        const uint32_t hi = at(std::upper_bound(L + lo, L + e, lp + b));
        if (hi > lo) fn(lo, hi);
        if (lp - b < -D::kTurn / 2) {
          const uint32_t w = at(std::lower_bound(L + s, L + e, lp - b + D::kTurn));
          if (e > w) fn(w, e);
        }
      }
      // The window goes on at the west end of the strip; in the point's own
      // strip those partners lie before it and meet it only from here.
      if (lp + b >= D::kTurn / 2) {
        const uint32_t w = at(std::upper_bound(L + s, L + e, lp + b - D::kTurn));
        if (w > s) fn(s, w);
      }
    }
  }

  std::span<const double> lat_, lon_;
  std::span<const float> gs_;
  bool brute_;
  std::vector<Point<D>> points_;    // the searchable samples by strip, then longitude
  std::vector<uint32_t> outliers_;  // sample indices
  std::vector<double> ln_;          // per strip position
  std::vector<uint32_t> strip_;     // per strip position
  std::vector<uint32_t> begin_;     // strip r holds [begin_[r], begin_[r + 1])
  std::vector<double> band_;        // per strip r and d = 0..kStrips
};

// Runs the tasks on the threads; each worker adds into its own state, made
// by `make` (only for the workers that run).
template <class State, class D, class Make, class Pair>
std::vector<State> run_pairs(const NearPairs<D>& near, int threads, const PairOptions& opt, Make make, Pair pair) {
  std::vector<Task> tasks = near.tasks(threads);
  std::vector<State> states;
  states.reserve(threads);
  for (int w = 0; w < threads; ++w) states.push_back(make());
  detail::run_largest_first(tasks, threads, opt.progress, [&](const Task& task, int worker) {
    State& s = states[static_cast<size_t>(worker)];
    near.run(task, [&](const Point<D>& a, const Point<D>& b, bool prepared) { pair(s, a, b, prepared); });
  });
  return states;
}

struct DirectionalState {
  std::vector<int64_t> count;  // [direction * (nbin + 1) + bin]
  std::vector<ExactSum> sum;
};

struct MapState {
  std::vector<int64_t> count;  // [min(cell, mirror)]
  std::vector<ExactSum> sum;
};

}  // namespace detail::near

// bin_pairs_directional by the distance type D.
template <class D>
std::vector<BinTotals> bin_pairs_directional_over(std::span<const double> lat, std::span<const double> lon,
                                                  std::span<const float> gs, float xbi, int nbin,
                                                  std::span<const double> directions, double tolerance,
                                                  const PairOptions& opt) {
  using namespace detail::near;
  const int threads = std::max(1, opt.threads);
  const size_t ndir = directions.size();
  std::vector<double> folded(ndir);
  for (size_t d = 0; d < ndir; ++d) folded[d] = geometry::fold_deg(directions[d]);
  const size_t stride = static_cast<size_t>(nbin) + 1;
  const float top = static_cast<float>(nbin);
  // Pairs further apart than this are dropped whatever the roundings.
  const double reach = static_cast<double>(xbi) * nbin * (1.0 + 2e-5);
  const bool brute = opt.brute || !(std::isfinite(reach) && reach > 0.0);
  const NearPairs<D> near(lat, lon, gs, reach, brute);
  const double reach2 = reach * reach;
  // Most pairs lie clearly inside or outside a direction's sector: the
  // cosine of their angle to its axis, |o . u| / |o|, is then more than
  // 1e-9 beyond the cosine of the tolerance, far more than the roundings of
  // in_direction's angles (some 1e-13 degree), and the arc tangent is left
  // for the pairs on the sector's edge.
  std::vector<double> ux(ndir), uy(ndir);
  for (size_t d = 0; d < ndir; ++d) {
    ux[d] = std::sin(folded[d] * geometry::kDegree);
    uy[d] = std::cos(folded[d] * geometry::kDegree);
  }
  const double cos_tol = std::cos(tolerance * geometry::kDegree);
  const double surely_in = cos_tol + 1e-9, surely_out = cos_tol - 1e-9;
  auto states = run_pairs<DirectionalState>(
      near, threads, opt,
      [&] {
        return DirectionalState{std::vector<int64_t>(ndir * stride, 0), std::vector<ExactSum>(ndir * stride)};
      },
      [&](DirectionalState& s, const Point<D>& a, const Point<D>& b, bool prepared) {
        if (surely_beyond(a, b, prepared, reach2)) return;
        const geometry::Offset o = D::offset(a.lat, a.lon, b.lat, b.lon);
        // pair_bin's arithmetic, on the offset D::km takes its length from.
        const double len = std::sqrt(o.dx * o.dx + o.dy * o.dy);
        const float q = static_cast<float>(len) / xbi;
        if (!(q < top)) return;
        const size_t k = static_cast<size_t>(q) + 1;
        const float v = pair_dif2(a.g, b.g);
        const bool everywhere = o.dx == 0.0 && o.dy == 0.0;
        double az = -1.0;  // worked out when first needed
        for (size_t d = 0; d < ndir; ++d) {
          if (!everywhere) {
            const double along = std::abs(o.dx * ux[d] + o.dy * uy[d]);
            if (along <= len * surely_out) continue;
            if (!(along >= len * surely_in)) {
              // in_direction itself.
              if (az < 0.0) az = geometry::azimuth_deg(o);
              if (!(geometry::direction_gap_deg(az, folded[d]) <= tolerance)) continue;
            }
          }
          ++s.count[d * stride + k];
          s.sum[d * stride + k].add(v);
        }
      });
  std::vector<BinTotals> out(ndir);
  for (size_t d = 0; d < ndir; ++d) {
    BinTotals& t = out[d];
    t.nbin = nbin;
    t.count.assign(stride, 0);
    t.sum.assign(stride, ExactSum{});
    // Exact integers: the merge order cannot change the result.
    for (const DirectionalState& s : states)
      for (size_t k = 1; k < stride; ++k) {
        t.count[k] += s.count[d * stride + k];
        t.sum[k].add(s.sum[d * stride + k]);
      }
  }
  return out;
}

// semivariogram_map by the distance type D.
template <class D>
SemivariogramMap semivariogram_map_over(std::span<const double> lat, std::span<const double> lon,
                                        std::span<const float> gs, double cell_km, int half_cells,
                                        const PairOptions& opt) {
  using namespace detail::near;
  if (!(std::isfinite(cell_km) && cell_km > 0.0) || half_cells < 1 || half_cells > kMaxMapHalfCells)
    throw std::invalid_argument("semivariogram_map: no cell width or number of cells");
  SemivariogramMap m;
  m.half_cells = half_cells;
  m.cell_km = cell_km;
  const int side = m.side();
  const size_t cells = static_cast<size_t>(side) * side, half = cells / 2;
  const double h = half_cells;
  // A pair in the square has |dx|, |dy| below half its side (up to the
  // rounding of the cell index): within that times sqrt(2).
  const double reach = h * cell_km * std::numbers::sqrt2 * (1.0 + 1e-6);
  const bool brute = opt.brute || !std::isfinite(reach);
  const NearPairs<D> near(lat, lon, gs, reach, brute);
  // Each worker holds a half map of exact sums (some 150 bytes a cell): a
  // large map takes fewer workers, to stay within 256 MB (which changes no
  // result).
  const double bytes = static_cast<double>(half) * (sizeof(ExactSum) + sizeof(int64_t));
  const int threads =
      std::clamp(static_cast<int>(std::floor(256.0 * 1024.0 * 1024.0 / bytes)), 1, std::max(1, opt.threads));
  auto states = run_pairs<MapState>(
      near, threads, opt,
      [&] {
        return MapState{std::vector<int64_t>(half, 0), std::vector<ExactSum>(half)};
      },
      [&](MapState& s, const Point<D>& a, const Point<D>& b, bool prepared) {
        if (surely_beyond(a, b, prepared, reach * reach)) return;
        const geometry::Offset o = D::offset(a.lat, a.lon, b.lat, b.lon);
        const double fx = std::floor(o.dx / cell_km), fy = std::floor(o.dy / cell_km);
        if (!(fx >= -h && fx < h && fy >= -h && fy < h)) return;
        const size_t c = static_cast<size_t>(fy + h) * side + static_cast<size_t>(fx + h);
        // The cell and its mirror share one slot: the one of lower index.
        const size_t k = std::min(c, cells - 1 - c);
        ++s.count[k];
        s.sum[k].add(pair_dif2(a.g, b.g));
      });
  std::vector<int64_t> count(half, 0);
  std::vector<ExactSum> sum(half);
  for (const MapState& s : states)
    for (size_t k = 0; k < half; ++k) {
      count[k] += s.count[k];
      sum[k].add(s.sum[k]);
    }
  m.count.assign(cells, 0);
  m.gamma.assign(cells, std::numeric_limits<double>::quiet_NaN());
  for (size_t k = 0; k < half; ++k) {
    const double g = count[k] >= kMinMapPairs ? sum[k].value() / static_cast<double>(count[k])
                                              : std::numeric_limits<double>::quiet_NaN();
    m.count[k] = m.count[cells - 1 - k] = count[k];
    m.gamma[k] = m.gamma[cells - 1 - k] = g;
  }
  return m;
}

}  // namespace sv::samples
