// The pair binning over a distance type D (see geometry/coordinates.h):
// bin_pairs dispatches once to bin_pairs_over<D>. Partners are found through
// strips of latitude (pair_strips.h) and measured by the vectorised loop
// (pair_kernel.h) on D's prepared form.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "console/parallel.h"
#include "samples/pair_kernel.h"
#include "samples/pair_strips.h"
#include "samples/pairs.h"

namespace sv::samples {

namespace detail::binning {

// Partners of a sample lie in its own strip or in the next kStrips strips
// northwards; a strip is a kStrips-th of the reach high, so that the
// longitude window of a far strip can be narrowed to the part of the circle
// it cuts.
inline constexpr int kStrips = 6;

// A pair further apart than nbin*xbi*(1 + 2e-5) km is dropped whatever the
// roundings; the search structure leaves out only such pairs.
inline double reach_km(float xbi, int nbin) { return static_cast<double>(xbi) * nbin * (1.0 + 2e-5); }

// Samples of the fast path in strips of latitude, sorted by longitude within
// a strip, with what bounds the windows of partners between strips. The
// order and the windows go by D::search_lon (ln; on the flat earth within
// [-180, 180)), so that partners across the date line are found at the
// other end of the strip; the arithmetic takes the longitude as given (lo).
template <class D>
struct Strips {
  std::vector<double> la, lo, ln;
  std::array<std::vector<double>, kPreparedColumns<D>> prep;  // D's prepared form
  std::vector<float> g;
  std::vector<uint32_t> begin;  // strip r holds [begin[r], begin[r+1])
  // Per strip r and d = 0..kStrips: half-width in degrees of longitude of
  // the window in strip r + d, negative when no pair between the two can
  // count.
  std::vector<double> band;
  uint32_t count() const { return static_cast<uint32_t>(begin.size()) - 1; }
  StripView<D> view() const {
    StripView<D> v{la.data(), lo.data(), {}, g.data()};
    for (size_t k = 0; k < v.prep.size(); ++k) v.prep[k] = prep[k].data();
    return v;
  }
};

struct Task {
  enum Kind : uint8_t { kGrid, kOutlier, kBrute } kind;
  uint32_t first, last;  // points [first, last) of the kind's own list
  uint64_t pairs;        // number of pairs the task looks at
};

template <class D>
struct Context {
  std::span<const double> lat, lon;
  std::span<const float> gs;
  float xbi;
  int nbin;
  Strips<D> strips;
  std::vector<uint32_t> good, outliers;  // sample indices
  RangeFn<D> range = nullptr;
};

// The windows of partners of consecutive points of one strip. Longitudes
// rise along a strip, so every bound of a window only moves forwards. A
// window that reaches past half of D::kTurn either way (the date line) goes
// on at the other end of its strip; one D::kWholeBand wide takes its whole
// strip instead, so that no pair can be met twice through the date line.
template <class D>
class Windows {
 public:
  Windows(const Strips<D>& S, uint32_t r, uint32_t first) : S_(S) {
    const uint32_t n = S.count();
    for (int d = 0; d <= kStrips; ++d) {
      const uint32_t t = r + d;
      live_[d] = t < n && S.band[static_cast<size_t>(r) * (kStrips + 1) + d] >= 0.0;
      if (!live_[d]) continue;
      band_[d] = S.band[static_cast<size_t>(r) * (kStrips + 1) + d];
      if (band_[d] >= D::kWholeBand) band_[d] = std::numeric_limits<double>::infinity();
      start_[d] = S.begin[t];
      end_[d] = S.begin[t + 1];
      if (d == 0) {
        lo_[d] = hi_[d] = first + 1;
      } else {
        const double lp = S.ln[first], b = band_[d];
        const auto* base = S.ln.data();
        lo_[d] = static_cast<uint32_t>(
            std::partition_point(base + S.begin[t], base + end_[d], [&](double v) { return v - lp < -b; }) - base);
        hi_[d] = lo_[d];
      }
    }
  }
  // Moves to point p (not below the last one) and gives its windows. A pair
  // within one strip is met once: from its point of smaller longitude, or,
  // across the date line, from the one near its east end, whose window goes on at
  // the start of the strip.
  template <class Fn>
  void visit(uint32_t p, Fn&& fn) {
    const double* lon = S_.ln.data();
    const double lp = lon[p];
    for (int d = 0; d <= kStrips; ++d) {
      if (!live_[d]) continue;
      const double b = band_[d];
      uint32_t lo = lo_[d], hi = hi_[d];
      const uint32_t e = end_[d];
      if (d == 0) {
        lo = p + 1;
      } else {
        while (lo < e && lon[lo] - lp < -b) ++lo;
      }
      hi = std::max(hi, lo);
      while (hi < e && !(lon[hi] - lp > b)) ++hi;
      lo_[d] = lo;
      hi_[d] = hi;
      if (hi > lo) fn(lo, hi);
      if (std::isinf(b)) continue;
      // Rarely taken (points within a window of the date line): searched
      // afresh instead of kept.
      if (lp + b >= D::kTurn / 2) {
        const double top = lp + b - D::kTurn;
        const uint32_t e = static_cast<uint32_t>(
            std::partition_point(lon + start_[d], lon + end_[d], [&](double v) { return v <= top; }) - lon);
        if (e > start_[d]) fn(start_[d], e);
      }
      if (d > 0 && lp - b < -D::kTurn / 2) {
        const double bottom = lp - b + D::kTurn;
        const uint32_t s = static_cast<uint32_t>(
            std::partition_point(lon + start_[d], lon + end_[d], [&](double v) { return v < bottom; }) - lon);
        if (end_[d] > s) fn(s, end_[d]);
      }
    }
  }

 private:
  const Strips<D>& S_;
  bool live_[kStrips + 1];
  double band_[kStrips + 1];
  uint32_t lo_[kStrips + 1], hi_[kStrips + 1], start_[kStrips + 1], end_[kStrips + 1];
};

template <class D>
void exact_pair(const Context<D>& c, uint32_t i, uint32_t j, FastBins& acc) {
  const int k = pair_bin<D>(c.lat[i], c.lon[i], c.lat[j], c.lon[j], c.xbi, c.nbin);
  if (k) acc.add_exact(k, pair_dif2(c.gs[i], c.gs[j]));
}

// The strip of a fast-path point.
template <class D>
uint32_t strip_of(const Strips<D>& S, uint32_t p) {
  return static_cast<uint32_t>(std::upper_bound(S.begin.begin(), S.begin.end(), p) - S.begin.begin()) - 1;
}

template <class D>
void run_task(const Context<D>& c, const Task& t, FastBins& acc) {
  switch (t.kind) {
    case Task::kGrid: {
      const Strips<D>& S = c.strips;
      const StripView<D> v = S.view();
      Windows<D> w(S, strip_of(S, t.first), t.first);
      for (uint32_t p = t.first; p < t.last; ++p) {
        w.visit(p, [&](uint32_t qb, uint32_t qe) { c.range(v, p, qb, qe, c.xbi, c.nbin, acc); });
      }
      break;
    }
    case Task::kOutlier:
      for (uint32_t b = t.first; b < t.last; ++b) {
        const uint32_t i = c.outliers[b];
        for (uint32_t j : c.good) exact_pair(c, i, j, acc);
        for (size_t o = b + 1; o < c.outliers.size(); ++o) exact_pair(c, i, c.outliers[o], acc);
      }
      break;
    case Task::kBrute: {
      const uint32_t n = static_cast<uint32_t>(c.lat.size());
      for (uint32_t i = t.first; i < t.last; ++i)
        for (uint32_t j = i + 1; j < n; ++j) exact_pair(c, i, j, acc);
      break;
    }
  }
}

// Samples the fast arithmetic can take: those of D's prepared form, with
// grain sizes up to 1e18, which keep every half squared difference finite.
// The reference arithmetic pairs all other samples.
template <class D>
bool well_placed(double lat, double lon, float gs) {
  return D::prepared_ok(lat, lon) && std::abs(gs) <= 1e18f;
}

template <class D>
void build_strips(Context<D>& c) {
  Strips<D>& S = c.strips;
  // A pair further apart in latitude than reach_deg is dropped on its north
  // separation alone.
  const double reach_deg = D::reach_deg(reach_km(c.xbi, c.nbin));
  StripLayout L = lay_strips<D>(c.lat, c.lon, c.good, reach_deg, kStrips);
  const uint32_t n = static_cast<uint32_t>(L.order.size());
  S.la.resize(n);
  S.lo.resize(n);
  S.ln.resize(n);
  for (std::vector<double>& col : S.prep) col.resize(n);
  S.g.resize(n);
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t i = L.order[p];
    S.la[p] = c.lat[i];
    S.lo[p] = c.lon[i];
    S.ln[p] = D::search_lon(c.lon[i]);
    const typename D::Prepared f = D::prepare(c.lat[i], c.lon[i]);
    for (size_t k = 0; k < f.size(); ++k) S.prep[k][p] = f[k];
    S.g[p] = c.gs[i];
  }
  S.begin = std::move(L.begin);
  S.band = std::move(L.band);
}

// The tasks of the fast path: the samples it takes in strips, the others
// paired by the reference arithmetic.
template <class D>
void plan_strips(Context<D>& c, Simd simd, int threads, std::vector<Task>& tasks) {
  const uint32_t n = static_cast<uint32_t>(c.lat.size());
  for (uint32_t i = 0; i < n; ++i) (well_placed<D>(c.lat[i], c.lon[i], c.gs[i]) ? c.good : c.outliers).push_back(i);
  // Longitudes near enough to each other need no wrapping round.
  double west = 0.0, east = 0.0;
  for (size_t k = 0; k < c.good.size(); ++k) {
    const double l = c.lon[c.good[k]];
    west = k ? std::min(west, l) : l;
    east = k ? std::max(east, l) : l;
  }
  c.range = range_kernel<D>(simd, D::short_way_needed(west, east));
  build_strips(c);
  const Strips<D>& S = c.strips;
  const uint32_t ng = static_cast<uint32_t>(c.good.size()), no = static_cast<uint32_t>(c.outliers.size());
  // The pairs each point looks at, strip by strip.
  std::vector<uint32_t> cost(ng);
  uint64_t total = 0;
  for (uint32_t r = 0; r < S.count(); ++r) {
    if (S.begin[r] == S.begin[r + 1]) continue;
    Windows<D> w(S, r, S.begin[r]);
    for (uint32_t p = S.begin[r]; p < S.begin[r + 1]; ++p) {
      uint32_t k = 0;
      w.visit(p, [&](uint32_t qb, uint32_t qe) { k += qe - qb; });
      cost[p] = k;
      total += k;
    }
  }
  auto outlier_cost = [&](uint32_t b) -> uint64_t { return ng + (no - b - 1); };
  for (uint32_t b = 0; b < no; ++b) total += outlier_cost(b);
  const uint64_t target = std::max<uint64_t>(total / (64u * threads), 1u << 16);
  // Strips are cut separately: a task walks the windows of one strip.
  for (uint32_t r = 0; r < S.count(); ++r)
    cut_tasks(tasks, Task::kGrid, S.begin[r], S.begin[r + 1], target, [&](uint32_t p) -> uint64_t { return cost[p]; });
  cut_tasks(tasks, Task::kOutlier, 0, no, target, outlier_cost);
}

}  // namespace detail::binning

// bin_pairs by the distance type D.
template <class D>
BinTotals bin_pairs_over(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs, float xbi,
                         int nbin, const PairOptions& opt) {
  using namespace detail::binning;
  using detail::FastBins;
  Context<D> c{lat, lon, gs, xbi, nbin, {}, {}, {}, nullptr};
  const uint32_t n = static_cast<uint32_t>(lat.size());
  const int threads = std::max(1, opt.threads);
  std::vector<Task> tasks;
  // Far from the normal range of single precision the error bounds of the
  // fast path do not hold; such bins are left to the reference arithmetic.
  const bool fast = !opt.brute && xbi >= 1e-10f && static_cast<double>(xbi) * nbin <= 1e30;
  if (fast) {
    plan_strips(c, opt.simd, threads, tasks);
  } else {
    auto cost = [&](uint32_t i) -> uint64_t { return n - 1 - i; };
    const uint64_t total = n ? uint64_t{n} * (n - 1) / 2 : 0;
    detail::cut_tasks(tasks, Task::kBrute, 0, n, std::max<uint64_t>(total / (64u * threads), 1u << 14), cost);
  }
  std::vector<FastBins> accs(threads, FastBins(nbin));
  detail::run_largest_first(tasks, threads, opt.progress, [&](const Task& task, int worker) {
    run_task(c, task, accs[static_cast<size_t>(worker)]);
  });
  for (FastBins& a : accs) a.flush();

  // Exact integers: the merge order cannot change the result.
  BinTotals out;
  out.nbin = nbin;
  out.count.assign(nbin + 1, 0);
  out.sum.assign(nbin + 1, ExactSum{});
  for (FastBins& a : accs) {
    for (int k = 1; k <= nbin; ++k) {
      out.count[k] += a.count[k];
      out.sum[k].add(a.sum[k]);
    }
  }
  return out;
}

}  // namespace sv::samples
