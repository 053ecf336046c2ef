// The kriging of kriging.h over any distance D of geometry/ (coordinates.h):
// every pair, and every point's neighbours, measured by the model's
// anisotropic length of D's offset (D's own length when isotropic). Inline
// templates, so that the pair loops call D directly; kriging.cpp compiles
// them once per distance of the suite's coordinates.
#pragma once
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/anisotropy.h"
#include "kriging/kriging.h"
#include "samples/neighbours.h"

namespace sv::kriging {

namespace detail {
// a.b in four interleaved partial sums, added in a fixed order: the same
// bits on every run, and four times the pace of one chain of additions.
inline double dot(const double* a, const double* b, size_t n) {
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

// The steps of a factorisation that measure no pair (kriging.cpp).
// Where each member of the next set was in the cached set (both are in
// table order), -1 for a newcomer.
void match_cached(KrigingWork& w);
// Position groups: a member at distance 0 from an earlier group's first
// member joins that group. Each group's mean value into w.zg; its number of
// members into count.
void position_groups(KrigingWork& w, std::span<const double> value, std::vector<double>& count);
// Cholesky of the groups' covariance (row stride n), lower triangle, in a
// fixed order of summation; w.singular when a pivot is not above tiny.
void cholesky(KrigingWork& w, size_t n, double tiny);
// What every point of the neighbourhood needs of the factor: L^-1 1,
// L^-1 z and their products.
void forward_sides(KrigingWork& w);
}  // namespace detail

template <class D>
class BasicKriger {
 public:
  using Distance = geometry::AnisotropicOver<D>;
  using Work = KrigingWork;
  // The spans must outlive the object.
  BasicKriger(std::span<const double> lat, std::span<const double> lon, std::span<const double> value, const Model& m,
              const Neighbourhood& nb)
      : lat_(lat),
        lon_(lon),
        value_(value),
        cov_(m),
        nb_(nb),
        distance_{geometry::AnisotropicMetric(m.angle, m.ratio)},
        index_(lat, lon, 4.0 /* the index's usual samples per cell */, distance_) {}

  // As Kriger::at.
  Estimate at(double lat, double lon, size_t skip, Work& w) const;

  size_t size() const { return lat_.size(); }
  const samples::NeighbourIndex<Distance>& index() const { return index_; }

 private:
  // Factorises the neighbourhood w.next and makes it the cached one.
  void factorise(Work& w) const;
  Estimate solve_full(Work& w) const;

  std::span<const double> lat_, lon_, value_;
  Covariance cov_;
  Neighbourhood nb_;
  Distance distance_;  // of two samples, as the index measures a point's
  samples::NeighbourIndex<Distance> index_;
};

// The neighbourhood's covariance over its distinct positions, its Cholesky
// factor, and what every point of the neighbourhood needs of it. Samples at
// one position are one point with their mean value, whose own error is the
// nugget over their number: by symmetry the system gives them equal weights,
// and with no nugget it would otherwise be singular.
template <class D>
void BasicKriger<D>::factorise(Work& w) const {
  const size_t n = w.next.size(), n_old = w.set.size();
  detail::match_cached(w);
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
  detail::position_groups(w, value_, count);
  std::vector<double>& c = w.cmat;
  c.assign(n * n, 0.0);  // groups x groups, row stride n
  for (size_t g = 0; g < w.rep.size(); ++g) {
    for (size_t h = 0; h < g; ++h) c[g * n + h] = w.cov[w.rep[g] * n + w.rep[h]];
    c[g * n + g] = cov_.of_mean(count[g]);
  }
  detail::cholesky(w, n, cov_.at_zero() * 1e-13);
  if (w.singular) return;
  detail::forward_sides(w);
}

// The bordered system solved whole, by a rank-revealing decomposition, for
// a neighbourhood whose covariance would not factorise.
template <class D>
Estimate BasicKriger<D>::solve_full(Work& w) const {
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

template <class D>
Estimate BasicKriger<D>::at(double lat, double lon, size_t skip, Work& w) const {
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
  for (size_t i = 0; i < m; ++i) w.y[i] = (w.c0[i] - detail::dot(&w.l[i * m], w.y.data(), i)) * w.linv[i];
  yy = detail::dot(w.y.data(), w.y.data(), m);
  y1 = detail::dot(w.y.data(), w.g1.data(), m);
  yz = detail::dot(w.y.data(), w.gz.data(), m);
  const double mu = (y1 - 1.0) / w.s11;
  e.value = yz - mu * w.s1z;
  e.se = std::sqrt(std::max(0.0, cov_.at_zero() - yy + mu * y1 - mu));
  return e;
}

}  // namespace sv::kriging
