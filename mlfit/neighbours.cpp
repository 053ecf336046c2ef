#include "neighbours.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "console/parallel.h"
#include "lagbin/pairs.h"

namespace sv::mlfit {

namespace {

using lagbin::pair_km;

double km(const Positions& p, size_t i, size_t j) { return pair_km(p.lat[i], p.lon[i], p.lat[j], p.lon[j]); }

// Longitudes measured from the first record's, the short way round.
std::vector<double> relative_lon(const Positions& p) {
  std::vector<double> out(p.size());
  for (size_t i = 0; i < p.size(); ++i) out[i] = lagbin::lon_difference(p.lon[0], p.lon[i]);
  return out;
}

// Needs at least one position, as it reads p.lon[0] and divides by the count.
int32_t nearest_centroid(const Positions& p) {
  const std::vector<double> rel = relative_lon(p);
  double slat = 0, slon = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    slat += p.lat[i];
    slon += rel[i];
  }
  const double n = static_cast<double>(p.size());
  const double clat = slat / n, clon = p.lon[0] + slon / n;
  int32_t best = 0;
  double bd = INFINITY;
  for (size_t i = 0; i < p.size(); ++i) {
    const double d = pair_km(clat, clon, p.lat[i], p.lon[i]);
    if (d < bd) {
      bd = d;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// A grid of cells over latitude and relative longitude, with a lower bound
// of the distance from a point to the cells of each ring around its own.
class Grid {
 public:
  // False when the positions cannot be put on one flat grid (a longitude
  // span of half the globe or more).
  bool build(const Positions& p) {
    rel_ = relative_lon(p);
    const auto [lo_lon, hi_lon] = std::minmax_element(rel_.begin(), rel_.end());
    const auto [lo_lat, hi_lat] = std::minmax_element(p.lat.begin(), p.lat.end());
    lon0_ = *lo_lon;
    lat0_ = *lo_lat;
    const double span_lon = *hi_lon - *lo_lon, span_lat = *hi_lat - *lo_lat;
    if (!(span_lon < 180.0)) return false;
    const double pi = lagbin::kPi;
    cos_min_ = std::max(0.0, std::min(std::cos(*lo_lat * pi / 180.0), std::cos(*hi_lat * pi / 180.0)));
    const double cos_mid = std::cos((*lo_lat + *hi_lat) / 2.0 * pi / 180.0);
    // About two samples a cell, cells square in km at the middle latitude.
    const double w_km = std::max(span_lon * cos_mid, 1e-9), h_km = std::max(span_lat, 1e-9);
    const double cells = std::clamp(static_cast<double>(p.size()) / 2.0, 1.0, 4e6);
    const double side = std::sqrt(w_km * h_km / cells);
    nx_ = static_cast<int>(std::clamp(std::ceil(w_km / side), 1.0, 4096.0));
    ny_ = static_cast<int>(std::clamp(std::ceil(h_km / side), 1.0, 4096.0));
    dlon_ = std::max(span_lon / nx_, 1e-12) * (1 + 1e-12);
    dlat_ = std::max(span_lat / ny_, 1e-12) * (1 + 1e-12);
    // Any two points in cells r rings apart are at least r - 1 whole cells
    // apart in one direction; the slack covers rounding in pair_km.
    ring_km_ = std::min(dlat_, dlon_ * cos_min_) * lagbin::kKmPerDegree * (1 - 1e-9);
    first_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
    cell_.resize(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      cell_[i] = cell_of(p.lat[i], rel_[i]);
      ++first_[cell_[i] + 1];
    }
    for (size_t c = 1; c < first_.size(); ++c) first_[c] += first_[c - 1];
    members_.resize(p.size());
    std::vector<int64_t> fill(first_.begin(), first_.end() - 1);
    for (size_t i = 0; i < p.size(); ++i) members_[fill[cell_[i]]++] = static_cast<int32_t>(i);
    return true;
  }

  // Calls visit(j) for every point of the cells in rings 0, 1, ... around
  // point i's cell while more(lower bound of the next ring in km) holds.
  template <class Visit, class More>
  void rings(size_t i, Visit&& visit, More&& more) const {
    const int cx = cell_[i] % nx_, cy = cell_[i] / nx_;
    const int last = std::max(std::max(cx, nx_ - 1 - cx), std::max(cy, ny_ - 1 - cy));
    for (int r = 0; r <= last; ++r) {
      if (r >= 1 && !more((r - 1) * ring_km_)) return;
      auto cell = [&](int x, int y) {
        const size_t c = static_cast<size_t>(y) * nx_ + x;
        for (int64_t k = first_[c]; k < first_[c + 1]; ++k) visit(members_[k]);
      };
      for (int y = std::max(cy - r, 0); y <= std::min(cy + r, ny_ - 1); ++y) {
        if (y == cy - r || y == cy + r) {
          for (int x = std::max(cx - r, 0); x <= std::min(cx + r, nx_ - 1); ++x) cell(x, y);
        } else {
          if (cx - r >= 0) cell(cx - r, y);
          if (cx + r < nx_) cell(cx + r, y);
        }
      }
    }
  }

 private:
  int cell_of(double lat, double rel) const {
    const int x = std::clamp(static_cast<int>((rel - lon0_) / dlon_), 0, nx_ - 1);
    const int y = std::clamp(static_cast<int>((lat - lat0_) / dlat_), 0, ny_ - 1);
    return y * nx_ + x;
  }
  std::vector<double> rel_;
  double lon0_ = 0, lat0_ = 0, dlon_ = 1, dlat_ = 1, cos_min_ = 0, ring_km_ = 0;
  int nx_ = 1, ny_ = 1;
  std::vector<int64_t> first_;
  std::vector<int32_t> members_;
  std::vector<int> cell_;
};

struct Near {
  double d;
  int32_t rec;
  bool operator<(const Near& o) const { return d < o.d || (d == o.d && rec < o.rec); }
};

}  // namespace

std::vector<int32_t> maxmin_order_brute(const Positions& pos) {
  const size_t n = pos.size();
  std::vector<int32_t> order;
  if (n == 0) return order;
  std::vector<double> dmin(n, INFINITY);
  std::vector<bool> done(n, false);
  int32_t next = nearest_centroid(pos);
  for (size_t k = 0; k < n; ++k) {
    order.push_back(next);
    done[next] = true;
    int32_t best = -1;
    for (size_t j = 0; j < n; ++j) {
      if (done[j]) continue;
      dmin[j] = std::min(dmin[j], km(pos, next, j));
      // j runs upward and the test is strict, so the earlier record wins a tie. After the last
      // sample best stays -1, but the loop ends before it is used.
      if (best < 0 || dmin[j] > dmin[best]) best = static_cast<int32_t>(j);
    }
    next = best;
  }
  return order;
}

std::vector<int32_t> maxmin_order(const Positions& pos) {
  const size_t n = pos.size();
  Grid grid;
  if (n < 64 || !grid.build(pos)) return maxmin_order_brute(pos);
  // Largest distance first, then the earlier record; stale entries (a
  // distance since lowered, or a sample already ordered) are skipped.
  struct Entry {
    double d;
    int32_t rec;
    bool operator<(const Entry& o) const { return d < o.d || (d == o.d && rec > o.rec); }
  };
  std::vector<double> dmin(n);
  std::vector<bool> done(n, false);
  const int32_t first = nearest_centroid(pos);
  std::vector<Entry> heap;
  heap.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    dmin[j] = km(pos, first, j);
    if (static_cast<int32_t>(j) != first) heap.push_back({dmin[j], static_cast<int32_t>(j)});
  }
  std::priority_queue<Entry> queue(std::less<Entry>(), std::move(heap));
  std::vector<int32_t> order{first};
  done[first] = true;
  while (!queue.empty()) {
    const Entry e = queue.top();
    queue.pop();
    if (done[e.rec] || e.d != dmin[e.rec]) continue;
    done[e.rec] = true;
    order.push_back(e.rec);
    // Only samples nearer to this one than their current distance change,
    // and no current distance exceeds e.d.
    const double radius = e.d;
    grid.rings(
        e.rec,
        [&](int32_t j) {
          if (done[j]) return;
          const double d = km(pos, e.rec, j);
          if (d < dmin[j]) {
            dmin[j] = d;
            queue.push({d, j});
          }
        },
        [&](double lower) { return lower <= radius; });
  }
  return order;
}

namespace {

Conditioning empty_sets(size_t n, int m) {
  Conditioning c;
  c.start.resize(n + 1);
  // Set k holds min(k, m) places: with n = 5 and m = 3 the sizes are 0, 1, 2, 3, 3 and start
  // becomes 0, 0, 1, 3, 6, 9.
  for (size_t k = 0; k < n; ++k) c.start[k + 1] = c.start[k] + std::min<int64_t>(static_cast<int64_t>(k), m);
  c.index.resize(c.start[n]);
  return c;
}

}  // namespace

Conditioning nearest_predecessors_brute(const Positions& pos, std::span<const int32_t> order, int m) {
  const size_t n = order.size();
  Conditioning c = empty_sets(n, m);
  std::vector<int32_t> place(n);
  for (size_t k = 0; k < n; ++k) place[order[k]] = static_cast<int32_t>(k);
  for (size_t k = 0; k < n; ++k) {
    std::vector<Near> all;
    for (size_t q = 0; q < k; ++q) all.push_back({km(pos, order[k], order[q]), order[q]});
    std::sort(all.begin(), all.end());
    for (int64_t s = c.start[k]; s < c.start[k + 1]; ++s) c.index[s] = place[all[s - c.start[k]].rec];
  }
  return c;
}

Conditioning nearest_predecessors(const Positions& pos, std::span<const int32_t> order, int m, int threads) {
  const size_t n = order.size();
  Grid grid;
  if (n < 64 || !grid.build(pos)) return nearest_predecessors_brute(pos, order, m);
  Conditioning c = empty_sets(n, m);
  std::vector<int32_t> place(n);
  for (size_t k = 0; k < n; ++k) place[order[k]] = static_cast<int32_t>(k);
  ParallelOptions po;
  po.threads = threads;
  // Each set is written to its own slots, so the result does not depend on
  // the threads.
  parallel_for(static_cast<int64_t>(n), po, [&](int64_t k, int) {
    const int64_t want = c.start[k + 1] - c.start[k];
    if (want == 0) return;
    const int32_t rec = order[k];
    std::vector<Near> best;  // a max-heap of the nearest found so far
    best.reserve(want + 1);
    grid.rings(
        rec,
        [&](int32_t j) {
          if (place[j] >= k) return;
          const Near cand{km(pos, rec, j), j};
          if (static_cast<int64_t>(best.size()) < want) {
            best.push_back(cand);
            std::push_heap(best.begin(), best.end());
          } else if (cand < best.front()) {
            std::pop_heap(best.begin(), best.end());
            best.back() = cand;
            std::push_heap(best.begin(), best.end());
          }
        },
        [&](double lower) { return static_cast<int64_t>(best.size()) < want || lower <= best.front().d; });
    std::sort_heap(best.begin(), best.end());
    for (int64_t s = 0; s < want; ++s) c.index[c.start[k] + s] = place[best[s].rec];
  });
  return c;
}

}  // namespace sv::mlfit
