/*
 * Turns sample positions into an elimination-style sequence and, for each place in it, a list of
 * nearby earlier places. The public functions at the end pick a distance, plain or anisotropic,
 * and hand it to templates that take it as a callable. The ordering templates start at the sample
 * nearest the centroid and repeatedly take the one farthest from those already taken; the set
 * templates then invert that order and search among predecessors. The fast variants use a spatial
 * index and fall back to the pairwise ones below 64 samples, so both must keep the same tie rules.
 */
#include "vecchia/ordering.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <span>

#include "cluster/cluster.h"
#include "console/parallel.h"
#include "geometry/anisotropy.h"
#include "geometry/coordinates.h"
#include "samples/neighbours.h"

namespace sv::vecchia {

namespace {

template <class Distance>
double km(const Distance& dist, const Positions& p, size_t i, size_t j) {
  return dist(p.lat[i], p.lon[i], p.lat[j], p.lon[j]);
}

// Longitudes measured from the first record's, the short way round.
std::vector<double> relative_lon(const Positions& p) {
  // Averaging raw longitudes fails across the 180 degree meridian: 179 and -179 would average to
  // 0. Taken from the first record they are 0 and 2, whose mean 1 puts the centroid at 180.
  std::vector<double> out(p.size());
  for (size_t i = 0; i < p.size(); ++i) out[i] = geometry::lon_difference(p.lon[0], p.lon[i]);
  return out;
}

// Needs at least one position, since it reads the first longitude and divides by the count;
// order_brute returns early on empty input for this reason. The strict comparison below leaves a
// tie with the earlier record.
template <class Distance>
int32_t nearest_centroid(const Distance& dist, const Positions& p) {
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
    const double d = dist(clat, clon, p.lat[i], p.lon[i]);
    if (d < bd) {
      bd = d;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// Sorts by distance, then by record number, which makes the order of equidistant samples definite.
struct Near {
  double d;
  int32_t rec;
  bool operator<(const Near& o) const { return d < o.d || (d == o.d && rec < o.rec); }
};

// Quadratic in the number of samples. For five points on a line at 0, 1, 2, 3 and 10 the mean is
// 3.2, so record 3 comes first, then record 4 (distance 7), then record 0 (distance 3). Records 1
// and 2 are then both at distance 1, and the earlier goes first: 3, 4, 0, 1, 2.
template <class Distance>
std::vector<int32_t> order_brute(const Distance& dist, const Positions& pos) {
  const size_t n = pos.size();
  std::vector<int32_t> order;
  if (n == 0) return order;
  std::vector<double> dmin(n, INFINITY);
  std::vector<bool> done(n, false);
  int32_t next = nearest_centroid(dist, pos);
  for (size_t k = 0; k < n; ++k) {
    order.push_back(next);
    done[next] = true;
    int32_t best = -1;
    for (size_t j = 0; j < n; ++j) {
      if (done[j]) continue;
      // Lowering and choosing share one pass: best is always below j, so its distance is already
      // up to date when compared.
      dmin[j] = std::min(dmin[j], km(dist, pos, next, j));
      if (best < 0 || dmin[j] > dmin[best]) best = static_cast<int32_t>(j);
    }
    // After the last sample best stays -1, but the loop ends before it is used as an index.
    next = best;
  }
  return order;
}

template <class Distance>
std::vector<int32_t> order_fast(const Distance& dist, const Positions& pos) {
  const size_t n = pos.size();
  if (n < 64) return order_brute(dist, pos);
  const samples::NeighbourIndex<Distance> index(pos.lat, pos.lon, 4.0, dist);
  // Largest distance first, then the earlier record; stale entries (a
  // distance since lowered, or a sample already ordered) are skipped.
  struct Entry {
    double d;
    int32_t rec;
    // The queue pops its greatest entry, so at equal distance the lower record has to compare as
    // the greater one.
    bool operator<(const Entry& o) const { return d < o.d || (d == o.d && rec > o.rec); }
  };
  std::vector<double> dmin(n);
  std::vector<bool> done(n, false);
  const int32_t first = nearest_centroid(dist, pos);
  std::vector<Entry> heap;
  heap.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    dmin[j] = km(dist, pos, first, j);
    if (static_cast<int32_t>(j) != first) heap.push_back({dmin[j], static_cast<int32_t>(j)});
  }
  std::priority_queue<Entry> queue(std::less<Entry>(), std::move(heap));
  std::vector<int32_t> order{first};
  done[first] = true;
  while (!queue.empty()) {
    const Entry e = queue.top();
    queue.pop();
    // Exact comparison of doubles works here because each pushed distance is the very value stored
    // in dmin. Every lowering pushes a new entry, so a waiting sample always has one that matches.
    if (done[e.rec] || e.d != dmin[e.rec]) continue;
    done[e.rec] = true;
    order.push_back(e.rec);
    // Only samples nearer to this one than their current distance change,
    // and no current distance exceeds e.d.
    index.within(
        pos.lat[e.rec], pos.lon[e.rec], e.d, [&](uint32_t j) { return !done[j]; },
        [&](uint32_t j, double d) {
          if (d < dmin[j]) {
            dmin[j] = d;
            queue.push({d, static_cast<int32_t>(j)});
          }
        });
  }
  return order;
}

// Set k gets min(k, m) slots, as only k samples precede it. With n = 4 and m = 2 the offsets are
// 0, 0, 1, 3, 5. m must not be negative.
Conditioning empty_sets(size_t n, int m) {
  Conditioning c;
  c.start.resize(n + 1);
  for (size_t k = 0; k < n; ++k) c.start[k + 1] = c.start[k] + std::min<int64_t>(static_cast<int64_t>(k), m);
  c.index.resize(c.start[n]);
  return c;
}

template <class Distance>
Conditioning sets_brute(const Distance& dist, const Positions& pos, std::span<const int32_t> order, int m) {
  const size_t n = order.size();
  Conditioning c = empty_sets(n, m);
  // The inverse of order, which must therefore hold each record exactly once: order 2, 0, 1 gives
  // place[2] = 0, place[0] = 1, place[1] = 2.
  std::vector<int32_t> place(n);
  for (size_t k = 0; k < n; ++k) place[order[k]] = static_cast<int32_t>(k);
  for (size_t k = 0; k < n; ++k) {
    std::vector<Near> all;
    for (size_t q = 0; q < k; ++q) all.push_back({km(dist, pos, order[k], order[q]), order[q]});
    std::sort(all.begin(), all.end());
    // Ties are settled on record numbers, so the conversion to places comes only after the sort.
    for (int64_t s = c.start[k]; s < c.start[k + 1]; ++s) c.index[s] = place[all[s - c.start[k]].rec];
  }
  return c;
}

template <class Distance>
Conditioning sets_fast(const Distance& dist, const Positions& pos, std::span<const int32_t> order, int m, int threads) {
  const size_t n = order.size();
  if (n < 64) return sets_brute(dist, pos, order, m);
  const samples::NeighbourIndex<Distance> index(pos.lat, pos.lon, 4.0, dist);
  Conditioning c = empty_sets(n, m);
  std::vector<int32_t> place(n);
  for (size_t k = 0; k < n; ++k) place[order[k]] = static_cast<int32_t>(k);
  ParallelOptions po;
  po.threads = threads;
  // One hit buffer per worker, reused from set to set, so that concurrent searches never share
  // one.
  std::vector<std::vector<samples::Hit>> found(static_cast<size_t>(std::max(threads, 1)));
  // Each set is written to its own slots, so the result does not depend on
  // the threads. Under mpirun each rank finds its share of the sets, and
  // every rank then holds them all.
  const cluster::Range mine = cluster::my_share(static_cast<int64_t>(n));
  parallel_for(mine.size(), po, [&](int64_t at, int worker) {
    const int64_t k = mine.begin + at;
    const int64_t want = c.start[k + 1] - c.start[k];
    // True for the first sample, and for all of them when m is 0.
    if (want == 0) return;
    const int32_t rec = order[k];
    std::vector<samples::Hit>& best = found[static_cast<size_t>(worker)];
    // The filter admits predecessors only, which also excludes the sample itself. At least want of
    // them exist, because want never exceeds k.
    index.nearest(
        pos.lat[rec], pos.lon[rec], static_cast<size_t>(want), [&](uint32_t j) { return place[j] < k; }, best);
    for (int64_t s = 0; s < want; ++s) c.index[c.start[k] + s] = place[best[s].index];
  });
  const int64_t bytes = sizeof(int32_t);
  // Early sets are shorter, so a rank's byte range comes from the offsets and not from k * m. With
  // m = 2, sets 10 to 19 fill slots 17 to 36, which is bytes 68 up to 148.
  cluster::all_gather(std::as_writable_bytes(std::span<int32_t>(c.index)),
                      {c.start[mine.begin] * bytes, c.start[mine.end] * bytes});
  return c;
}

}  // namespace

// The positions' distance d, or the metric over it, given to fn once.
template <class Fn>
decltype(auto) with_distance(const Positions& pos, Fn&& fn) {
  return geometry::with_distance(pos.coordinates, fn);
}
// Wraps metric and distance into one callable, which lets the same templates serve both kinds of
// overload.
template <class Fn>
decltype(auto) with_distance(const Positions& pos, const geometry::AnisotropicMetric& metric, Fn&& fn) {
  return geometry::with_distance(pos.coordinates, [&](auto d) {
    return fn(geometry::AnisotropicOver<decltype(d)>{metric, d});
  });
}

std::vector<int32_t> maxmin_order(const Positions& pos) {
  return with_distance(pos, [&](auto d) { return order_fast(d, pos); });
}
std::vector<int32_t> maxmin_order(const Positions& pos, const geometry::AnisotropicMetric& metric) {
  return with_distance(pos, metric, [&](auto d) { return order_fast(d, pos); });
}
// Below 64 samples maxmin_order runs this same code, so comparing the two exercises the index only
// from 64 samples up.
std::vector<int32_t> maxmin_order_brute(const Positions& pos) {
  return with_distance(pos, [&](auto d) { return order_brute(d, pos); });
}
std::vector<int32_t> maxmin_order_brute(const Positions& pos, const geometry::AnisotropicMetric& metric) {
  return with_distance(pos, metric, [&](auto d) { return order_brute(d, pos); });
}

// Any permutation of the records is accepted as order, not just one from maxmin_order.
Conditioning nearest_predecessors(const Positions& pos, std::span<const int32_t> order, int m, int threads) {
  return with_distance(pos, [&](auto d) { return sets_fast(d, pos, order, m, threads); });
}
Conditioning nearest_predecessors(const Positions& pos, std::span<const int32_t> order, int m, int threads,
                                  const geometry::AnisotropicMetric& metric) {
  return with_distance(pos, metric, [&](auto d) { return sets_fast(d, pos, order, m, threads); });
}
Conditioning nearest_predecessors_brute(const Positions& pos, std::span<const int32_t> order, int m) {
  return with_distance(pos, [&](auto d) { return sets_brute(d, pos, order, m); });
}
Conditioning nearest_predecessors_brute(const Positions& pos, std::span<const int32_t> order, int m,
                                        const geometry::AnisotropicMetric& metric) {
  return with_distance(pos, metric, [&](auto d) { return sets_brute(d, pos, order, m); });
}

}  // namespace sv::vecchia
