#include "kriging/kriging.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "console/parallel.h"

namespace sv::kriging {

namespace {
// a.b in four interleaved partial sums, added in a fixed order: the same
// bits on every run, and four times the pace of one chain of additions.
double dot(const double* a, const double* b, size_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  for (; k < n; ++k) s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
}
}  // namespace

Kriger::Kriger(std::span<const double> lat, std::span<const double> lon, std::span<const double> value, const Model& m,
               const Neighbourhood& nb)
    : lat_(lat),
      lon_(lon),
      value_(value),
      cov_(m),
      nb_(nb),
      distance_{geometry::AnisotropicMetric(m.angle, m.ratio)},
      index_(lat, lon, 4.0 /* the index's usual samples per cell */, distance_) {}

namespace {

// Where each member of the next set was in the cached set (both are in
// table order), -1 for a newcomer.
void match_cached(Kriger::Work& w) {
  const size_t n = w.next.size(), n_old = w.set.size();
  w.old_pos.assign(n, -1);
  for (size_t i = 0, q = 0; i < n; ++i) {
    while (q < n_old && w.set[q] < w.next[i]) ++q;
    if (q < n_old && w.set[q] == w.next[i]) w.old_pos[i] = static_cast<int64_t>(q);
  }
}

// Position groups: a member at distance 0 from an earlier group's first
// member joins that group. Each group's mean value into w.zg; its number of
// members into count.
void position_groups(Kriger::Work& w, std::span<const double> value, std::vector<double>& count) {
  const size_t n = w.set.size();
  w.group.assign(n, 0);
  w.rep.clear();
  std::vector<double> sum;
  count.clear();
  for (size_t i = 0; i < n; ++i) {
    size_t g = 0;
    while (g < w.rep.size() && w.dist[i * n + w.rep[g]] != 0.0) ++g;
    w.group[i] = static_cast<uint32_t>(g);
    if (g == w.rep.size()) {
      w.rep.push_back(static_cast<uint32_t>(i));
      sum.push_back(0);
      count.push_back(0);
    }
    sum[g] += value[w.set[i]];
    count[g] += 1;
  }
  const size_t m = w.rep.size();
  w.zg.resize(m);
  for (size_t g = 0; g < m; ++g) w.zg[g] = sum[g] / count[g];
}

// Cholesky of the groups' covariance (row stride n), lower triangle, in a
// fixed order of summation; w.singular when a pivot is not above tiny.
void cholesky(Kriger::Work& w, size_t n, double tiny) {
  const std::vector<double>& c = w.cmat;
  const size_t m = w.rep.size();
  w.l.assign(m * m, 0.0);
  w.linv.assign(m, 0.0);
  w.singular = false;
  for (size_t j = 0; j < m && !w.singular; ++j) {
    const double s = c[j * n + j] - dot(&w.l[j * m], &w.l[j * m], j);
    if (!(s > tiny)) {
      w.singular = true;
      break;
    }
    const double d = std::sqrt(s), inv = 1.0 / d;
    w.l[j * m + j] = d;
    w.linv[j] = inv;
    for (size_t i = j + 1; i < m; ++i) {
      w.l[i * m + j] = (c[i * n + j] - dot(&w.l[i * m], &w.l[j * m], j)) * inv;
    }
  }
}

// What every point of the neighbourhood needs of the factor: L^-1 1,
// L^-1 z and their products.
void forward_sides(Kriger::Work& w) {
  const size_t m = w.rep.size();
  const auto forward = [&](auto rhs, std::vector<double>& y) {
    y.resize(m);
    for (size_t i = 0; i < m; ++i) {
      y[i] = (rhs(i) - dot(&w.l[i * m], y.data(), i)) * w.linv[i];
    }
  };
  forward([](size_t) { return 1.0; }, w.g1);
  forward([&](size_t i) { return w.zg[i]; }, w.gz);
  w.s11 = dot(w.g1.data(), w.g1.data(), m);
  w.s1z = dot(w.g1.data(), w.gz.data(), m);
}

}  // namespace

// The neighbourhood's covariance over its distinct positions, its Cholesky
// factor, and what every point of the neighbourhood needs of it. Samples at
// one position are one point with their mean value, whose own error is the
// nugget over their number: by symmetry the system gives them equal weights,
// and with no nugget it would otherwise be singular.
void Kriger::factorise(Work& w) const {
  const size_t n = w.next.size(), n_old = w.set.size();
  match_cached(w);
  // The members' distances and covariances, those of two members of the
  // cached set taken from it.
  w.dist_next.assign(n * n, 0.0);
  w.cov_next.assign(n * n, cov_.at_zero());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = w.next[i];
    for (size_t j = 0; j < i; ++j) {
      double d, c;
      if (w.old_pos[i] >= 0 && w.old_pos[j] >= 0) {
        const size_t at = static_cast<size_t>(w.old_pos[i]) * n_old + static_cast<size_t>(w.old_pos[j]);
        d = w.dist[at];
        c = w.cov[at];
      } else {
        const uint32_t b = w.next[j];
        d = distance_(lat_[a], lon_[a], lat_[b], lon_[b]);
        c = cov_(d);
      }
      w.dist_next[i * n + j] = w.dist_next[j * n + i] = d;
      w.cov_next[i * n + j] = w.cov_next[j * n + i] = c;
    }
  }
  w.set.swap(w.next);
  w.dist.swap(w.dist_next);
  w.cov.swap(w.cov_next);

  std::vector<double> count;
  position_groups(w, value_, count);
  std::vector<double>& c = w.cmat;
  c.assign(n * n, 0.0);  // groups x groups, row stride n
  for (size_t g = 0; g < w.rep.size(); ++g) {
    for (size_t h = 0; h < g; ++h) c[g * n + h] = w.cov[w.rep[g] * n + w.rep[h]];
    c[g * n + g] = cov_.of_mean(count[g]);
  }
  cholesky(w, n, cov_.at_zero() * 1e-13);
  if (w.singular) return;
  forward_sides(w);
}

// The bordered system solved whole, by a rank-revealing decomposition, for
// a neighbourhood whose covariance would not factorise.
Estimate Kriger::solve_full(Work& w) const {
  const size_t m = w.rep.size(), n = w.set.size();
  Eigen::MatrixXd a(m + 1, m + 1);
  Eigen::VectorXd b(m + 1);
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j <= i; ++j) a(i, j) = a(j, i) = w.cmat[i * n + j];
    a(i, m) = a(m, i) = 1.0;
    b(i) = w.c0[i];
  }
  a(m, m) = 0.0;
  b(m) = 1.0;
  const Eigen::VectorXd x = a.completeOrthogonalDecomposition().solve(b);
  Estimate e;
  double v = 0, lc = 0;
  for (size_t i = 0; i < m; ++i) {
    v += x(i) * w.zg[i];
    lc += x(i) * w.c0[i];
  }
  e.value = v;
  e.se = std::sqrt(std::max(0.0, cov_.at_zero() - lc - x(m)));
  return e;
}

Estimate Kriger::at(double lat, double lon, size_t skip, Work& w) const {
  index_.nearest(
      lat, lon, nb_.k, [skip](uint32_t i) { return i != skip; }, w.hits);
  Estimate e;
  if (w.hits.empty() || !(w.hits.front().km <= nb_.max_km)) return e;
  if (w.hits.front().km == 0.0) {
    // On the one sample of a position: its value, known exactly. Several
    // measurements at the point, or one beside the sample left out, differ
    // by their errors and are kriged as any others (with no nugget there
    // are none, and the field there is their mean).
    double s = 0;
    size_t k = 0;
    for (; k < w.hits.size() && w.hits[k].km == 0.0; ++k) s += value_[w.hits[k].index];
    const bool left_out_here = skip < size() && distance_(lat, lon, lat_[skip], lon_[skip]) == 0.0;
    if (cov_.model().n2 == 0.0 || (k == 1 && !left_out_here)) {
      e.value = s / static_cast<double>(k);
      e.se = 0;
      return e;
    }
  }
  // The system in table order, so that it depends on the set of samples
  // alone and a cached factorisation is the one that would be computed anew.
  w.next.resize(w.hits.size());
  for (size_t i = 0; i < w.hits.size(); ++i) w.next[i] = w.hits[i].index;
  std::sort(w.next.begin(), w.next.end());
  if (w.next != w.set) factorise(w);
  const size_t m = w.rep.size();
  // Distances from the point to each position group.
  w.km.assign(m, 0.0);
  for (const samples::Hit& h : w.hits) {
    const size_t i = static_cast<size_t>(std::lower_bound(w.set.begin(), w.set.end(), h.index) - w.set.begin());
    w.km[w.group[i]] = h.km;
  }
  w.c0.resize(m);
  for (size_t g = 0; g < m; ++g) w.c0[g] = cov_(w.km[g]);
  if (w.singular) return solve_full(w);

  // y = L^-1 c0; then mu = (1'C^-1 c0 - 1) / 1'C^-1 1, the estimate
  // z'C^-1 c0 - mu z'C^-1 1 and the variance C(0) - c0'C^-1 c0 + mu 1'C^-1 c0 - mu.
  w.y.resize(m);
  double yy = 0, y1 = 0, yz = 0;
  for (size_t i = 0; i < m; ++i) w.y[i] = (w.c0[i] - dot(&w.l[i * m], w.y.data(), i)) * w.linv[i];
  yy = dot(w.y.data(), w.y.data(), m);
  y1 = dot(w.y.data(), w.g1.data(), m);
  yz = dot(w.y.data(), w.gz.data(), m);
  const double mu = (y1 - 1.0) / w.s11;
  e.value = yz - mu * w.s1z;
  e.se = std::sqrt(std::max(0.0, cov_.at_zero() - yy + mu * y1 - mu));
  return e;
}

void parallel_chunks(int64_t n, int64_t chunk, int threads,
                     const std::function<void(int64_t, int64_t, Kriger::Work&)>& body,
                     const std::function<void(int64_t)>& progress) {
  const int64_t chunks = (n + chunk - 1) / chunk;
  const int workers = static_cast<int>(std::clamp<int64_t>(chunks, 1, std::max(1, threads)));
  std::vector<Kriger::Work> work(static_cast<size_t>(workers));
  const auto first = [&](int64_t c) { return c * chunk; };
  const auto end = [&](int64_t c) { return std::min(n, (c + 1) * chunk); };
  ParallelOptions po;
  po.threads = workers;
  if (progress) {
    po.progress = [&](uint64_t done, uint64_t) { progress(static_cast<int64_t>(done)); };
    po.weight = [&](int64_t c) { return static_cast<uint64_t>(end(c) - first(c)); };
  }
  parallel_for(chunks, po, [&](int64_t c, int worker) { body(first(c), end(c), work[static_cast<size_t>(worker)]); });
}

}  // namespace sv::kriging
