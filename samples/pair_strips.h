// What the pair loops share about their latitude strips: the samples sorted
// into strips, and how far in longitude a strip's partners may lie, both by
// the distance type D (its reach_deg, search_lon and lon_band).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "console/parallel.h"

namespace sv::samples::detail {

// Samples in strips of latitude sorted within a strip by D::search_lon(), so
// that partners across the date line lie at the other end of the strip, and
// the windows of partners between strips. A strip is at least a
// strips-th of reach_deg high (with room for the rounding of the strip
// index), so partners lie at most `strips` strips apart; there are no more
// than 2^16 strips.
struct StripLayout {
  std::vector<uint32_t> order;  // the members by strip position
  std::vector<uint32_t> begin;  // strip r holds [begin[r], begin[r + 1])
  // Per strip r and d = 0..strips, [r * (strips + 1) + d]: D::lon_band() of
  // the window in strip r + d, negative when no pair between the two lies
  // within the reach.
  std::vector<double> band;
  uint32_t count() const { return static_cast<uint32_t>(begin.size()) - 1; }
};
template <class D>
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
              [&](uint32_t a, uint32_t b) { return D::search_lon(lon[a]) < D::search_lon(lon[b]); });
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
      L.band[static_cast<size_t>(r) * stride + d] = D::lon_band(reach_deg, sep, std::max(max_abs[r], max_abs[t]));
    }
  return L;
}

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

// Runs body(task, worker) for every task on the threads, the largest first
// (by its pairs), so that no long task is left for the end while the other
// threads are idle; the progress is told as a fraction of the pairs.
template <class Task, class Body>
void run_largest_first(std::vector<Task>& tasks, int threads, const std::function<void(double)>& progress,
                       Body&& body) {
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.pairs > b.pairs; });
  ParallelOptions po;
  po.threads = threads;
  po.interval_ms = 100;
  po.weight = [&](int64_t t) { return tasks[static_cast<size_t>(t)].pairs; };
  po.progress = fraction_progress(progress);
  parallel_for(static_cast<int64_t>(tasks.size()), po,
               [&](int64_t t, int worker) { body(tasks[static_cast<size_t>(t)], worker); });
}

}  // namespace sv::samples::detail
