// The likelihood's sums over any distance type D of geometry/
// (coordinates.h): the pieces of likelihood.cpp, inline templates, so that
// the pair loops call D directly. likelihood.cpp chooses D once an
// evaluation from the data's coordinates.
#pragma once
#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "cluster/cluster.h"
#include "console/parallel.h"
#include "geometry/anisotropy.h"
#include "geometry/coordinates.h"
#include "mlfit/likelihood.h"
#include "model/correlation.h"
#include "model/von_karman.h"

namespace sv::mlfit::detail {

// The corners of the positions' box, km apart.
template <class D>
double box_diagonal(D, const Data& d) {
  if (d.size() == 0) return 0;
  double lat0 = d.lat[0], lat1 = d.lat[0], l0 = 0, l1 = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    const double rel = geometry::lon_difference(d.lon[0], d.lon[i]);
    lat0 = std::min(lat0, d.lat[i]);
    lat1 = std::max(lat1, d.lat[i]);
    l0 = std::min(l0, rel);
    l1 = std::max(l1, rel);
  }
  return D::km(lat0, d.lon[0] + l0, lat1, d.lon[0] + l1);
}
inline double box_diagonal(const Data& d) {
  return geometry::with_distance(d.coordinates, [&](auto dist) { return box_diagonal(dist, d); });
}

// A distance's prepared form, when it has one (the flat earth's cosines of
// half the latitudes): the pair loops then take no cosine per pair.
template <class D>
constexpr bool kHalfAngles = requires(double a) {
  D::half_latitude_by_factor(a);
  D::east_km(a, a, a, a, a);
  D::north_km(a, a);
};

template <class D>
Place place_of(double lat, double lon, double y, double x) {
  if constexpr (kHalfAngles<D>) {
    const auto half = D::half_latitude_by_factor(lat);
    return {lat, lon, half.ca, half.sa, y, x};
  } else {
    return {lat, lon, 0.0, 0.0, y, x};
  }
}

// The offset between two samples from their places: in the prepared form
// the cosine of the pair's mean latitude is cos a cos b - sin a sin b of the
// half angles.
template <class D>
geometry::Offset offset(const Place& i, const Place& j) {
  if constexpr (kHalfAngles<D>)
    return {D::east_km(geometry::lon_difference(i.lon, j.lon), i.c, i.s, j.c, j.s), D::north_km(i.lat, j.lat)};
  else
    return D::offset(i.lat, i.lon, j.lat, j.lon);
}

// The correlation of one lag and its derivatives, from the table or numkit.
struct Model {
  Params t;
  std::unique_ptr<sv::model::Correlation> table;
  bool derivatives;
  double h2_per_ko;
  Model(const Params& th, double max_km, bool tabulate, bool with_derivatives)
      : t(th), derivatives(with_derivatives), h2_per_ko(th[1] / th[2]) {
    // The derivatives' nodes only for an evaluation that wants them.
    if (tabulate)
      table = derivatives ? std::make_unique<sv::model::Correlation>(t[3], t[2] * max_km)
                          : std::make_unique<sv::model::Correlation>(t[3]);
  }
  using Slopes = sv::model::Correlation::Slopes;
  // rho at r, with r d rho/dr and d rho/d nu.
  Slopes rho(double r) const {
    if (table) return derivatives ? table->slopes(r) : Slopes{(*table)(r), 0, 0};
    if (!derivatives) return {sv::model::von_karman::rho(r, t[3]), 0, 0};
    const numkit::VkRho v = sv::model::von_karman::rho_derivatives(r, t[3]);
    return {v.rho, r > 0 ? r * v.d_r : 0, v.d_nu};
  }
  // Covariance of two distinct samples d km apart, and its derivatives in
  // N2, H2, Ko, nu: d/dKo of rho(Ko d) is d rho'(r) = (r rho'(r)) / Ko.
  void off(double d, double& k, double dk[6]) const {
    const double r = t[2] * d;
    const Slopes v = rho(r);
    k = t[1] * v.rho;
    dk[0] = 0;
    dk[1] = v.rho;
    // Coincident samples: rho is 1 whatever Ko and nu.
    dk[2] = d > 0 ? h2_per_ko * v.r_d_r : 0;
    dk[3] = d > 0 ? t[1] * v.d_nu : 0;
  }
  // The same for a lag in the anisotropic metric, with the derivatives in
  // angle and ratio by the chain rule through h.
  void off(const geometry::AnisotropicLag& g, double& k, double dk[6]) const {
    const double r = t[2] * g.h;
    const Slopes v = rho(r);
    k = t[1] * v.rho;
    dk[0] = 0;
    dk[1] = v.rho;
    const bool apart = g.h > 0;
    dk[2] = apart ? h2_per_ko * v.r_d_r : 0;
    dk[3] = apart ? t[1] * v.d_nu : 0;
    // H2 d rho/dh = H2 Ko rho'(r) = H2 (r rho'(r)) / h.
    const double slope = apart ? t[1] * v.r_d_r / g.h : 0;
    dk[4] = slope * g.dh_dangle;
    dk[5] = slope * g.dh_dratio;
  }
  double diag() const { return t[0] + t[1]; }
};

inline constexpr double kLog2Pi = 1.8378770664093453;  // log(2 pi)

// Sums over samples: the quadratic forms and log-determinant of the
// likelihood, and the terms of its gradient and information.
struct Sums {
  double logd = 0, yy = 0;
  double xy[2] = {0, 0}, xx[2][2] = {{0, 0}, {0, 0}};
  // Gradient of log det + the quadratic form at a fixed beta, as
  // L + S0 + beta'S1 + beta'S2 beta per parameter.
  double l[6] = {}, s0[6] = {}, s1[6][2] = {}, s2[6][2][2] = {};
  double info[6][6] = {};
  bool finite = true;
  void add(const Sums& o) {
    logd += o.logd;
    yy += o.yy;
    for (int a = 0; a < 2; ++a) {
      xy[a] += o.xy[a];
      for (int b = 0; b < 2; ++b) xx[a][b] += o.xx[a][b];
    }
    for (int j = 0; j < 6; ++j) {
      l[j] += o.l[j];
      s0[j] += o.s0[j];
      for (int a = 0; a < 2; ++a) {
        s1[j][a] += o.s1[j][a];
        for (int b = 0; b < 2; ++b) s2[j][a][b] += o.s2[j][a][b];
      }
      for (int i = 0; i < 6; ++i) info[j][i] += o.info[j][i];
    }
    finite = finite && o.finite;
  }
};

// The profile log-likelihood and its derivatives from the sums; x holds
// the mean's columns (p of them), centred as the sums were.
inline Evaluation finish(const Sums& s, size_t n, int p, bool derivatives, int np) {
  Evaluation e;
  e.gradient = Eigen::VectorXd::Zero(np);
  e.information = Eigen::MatrixXd::Zero(np, np);
  if (!s.finite) return e;
  Eigen::MatrixXd xx(p, p);
  Eigen::VectorXd xy(p);
  for (int a = 0; a < p; ++a) {
    xy(a) = s.xy[a];
    for (int b = 0; b < p; ++b) xx(a, b) = s.xx[a][b];
  }
  const Eigen::LDLT<Eigen::MatrixXd> f(xx);
  if (f.info() != Eigen::Success || !(f.vectorD().array() > 0).all()) return e;
  const Eigen::VectorXd beta = f.solve(xy);
  const double quad = s.yy - beta.dot(xy);
  e.loglik = -0.5 * (static_cast<double>(n) * kLog2Pi + s.logd + quad);
  e.beta = beta;
  if (derivatives) {
    for (int j = 0; j < np; ++j) {
      double g = s.l[j] + s.s0[j];
      for (int a = 0; a < p; ++a) {
        g += beta(a) * s.s1[j][a];
        for (int b = 0; b < p; ++b) g += beta(a) * s.s2[j][a][b] * beta(b);
      }
      e.gradient(j) = -0.5 * g;
      for (int i = 0; i < np; ++i) e.information(j, i) = 0.5 * (s.info[j][i] + s.info[i][j]);
    }
  }
  e.finite = std::isfinite(e.loglik) && e.gradient.allFinite() && e.information.allFinite();
  return e;
}

// Centred copies of the grain sizes and depths: the likelihood does not
// change, and the sums keep their digits.
struct Centred {
  std::vector<double> y, x;  // x: depth, when there is a trend
  double ymean = 0, xmean = 0;
};
inline Centred centre(const Data& d) {
  Centred c;
  const size_t n = d.size();
  for (size_t i = 0; i < n; ++i) c.ymean += d.y[i];
  c.ymean /= static_cast<double>(n);
  c.y.resize(n);
  for (size_t i = 0; i < n; ++i) c.y[i] = d.y[i] - c.ymean;
  if (d.trend) {
    for (size_t i = 0; i < n; ++i) c.xmean += d.depth[i];
    c.xmean /= static_cast<double>(n);
    c.x.resize(n);
    for (size_t i = 0; i < n; ++i) c.x[i] = d.depth[i] - c.xmean;
  }
  return c;
}

// The coefficients of the uncentred mean from those of the centred one.
inline Eigen::VectorXd uncentre(const Eigen::VectorXd& b, const Centred& c) {
  Eigen::VectorXd out = b;
  out(0) = b(0) + c.ymean - (b.size() > 1 ? b(1) * c.xmean : 0.0);
  return out;
}

inline constexpr int64_t kBlock = 256;  // samples summed together, whatever the threads

// task(block, worker) for the blocks of `mine`, this rank's share of them.
inline void for_blocks(cluster::Range mine, const ParallelOptions& po,
                       const std::function<void(int64_t block, int worker)>& task) {
  parallel_for(mine.size(), po, [&](int64_t q, int worker) { task(mine.begin + q, worker); });
}

// The sums of every block, this rank's in `mine` and the others' gathered
// from their ranks, added in block order: the same bits on every rank
// whatever their number.
inline Sums combine(std::vector<Sums>& part, cluster::Range mine) {
  static_assert(std::is_trivially_copyable_v<Sums>);
  cluster::all_gather(std::as_writable_bytes(std::span<Sums>(part)),
                      {mine.begin * static_cast<int64_t>(sizeof(Sums)), mine.end * static_cast<int64_t>(sizeof(Sums))});
  Sums total;
  for (const Sums& s : part) total.add(s);
  return total;
}

// The metric of the parameters (the angle folded, so that a and a + 180
// give the same bits), and the most it lengthens a flat-earth distance.
inline geometry::AnisotropicMetric metric_of(const Params& t) { return {geometry::fold_deg(t[4]), t[5]}; }
inline double lengthening(const Params& t) { return t[5] < 1 ? 1 / t[5] : 1.0; }

// One sample's term of the likelihood given its conditioning set, and of its
// derivatives, in buffers that a block of samples reuses; D the distance.
template <bool aniso, class D>
class SetTerms {
 public:
  static constexpr int np = aniso ? 6 : 4;
  SetTerms(const Model& model, const geometry::AnisotropicMetric& metric, int p, bool derivatives)
      : model_(model), metric_(metric), p_(p), derivatives_(derivatives) {}

  // Adds the term of sample k conditioned on the samples of set (nearest
  // first); false when its covariance is not positive definite.
  bool add(const Place& pk, std::span<const int32_t> set, const std::vector<Place>& places, Sums& s) {
    const int m = static_cast<int>(set.size());
    resize(m);
    fill(pk, set, places);
    Conditional c{model_.diag(), pk.y, {1.0, p_ > 1 ? pk.x : 0.0}};
    if (m > 0 && !condition(c)) return false;
    if (!(c.var > 0) || !std::isfinite(c.var)) return false;
    add_value(c, s);
    if (!derivatives_) return true;
    double dd[6];
    variance_derivatives(m, dd);
    Products pr;
    solved_products(m, pr);
    add_derivatives(c, dd, pr, s);
    return true;
  }

 private:
  // The conditional law of the sample given its set: mean b'y_c, variance
  // var; u the residual of y, w those of the mean's columns.
  struct Conditional {
    double var, u, w[2];
  };
  // The products of L^-1 v per parameter with the solved columns.
  struct Products {
    double du[6], dw[6][2], vv[6][6];
  };

  // Columns: the covariances with the sample (av), y_c, 1 and x_c; the
  // set's covariance below its diagonal, and its derivatives.
  void fill(const Place& pk, std::span<const int32_t> set, const std::vector<Place>& places) {
    const int m = static_cast<int>(set.size());
    for (int i = 0; i < m; ++i) {
      at_[i] = places[set[i]];
      rhs_(i, 1) = at_[i].y;
      rhs_(i, 2) = 1.0;
      if (p_ > 1) rhs_(i, 3) = at_[i].x;
    }
    double kv, dk[6];
    for (int i = 0; i < m; ++i) {
      const Place& pi = at_[i];
      covariance(pi, pk, kv, dk);
      rhs_(i, 0) = kv;
      for (int j = 1; j < np; ++j) dav_[j](i) = dk[j];
      a_(i, i) = model_.diag();
      double* row[6];
      for (int j = 2; j < np; ++j) row[j] = &tri_[j][static_cast<size_t>(i) * (i - 1) / 2];
      for (int q = 0; q < i; ++q) {
        covariance(at_[q], pi, kv, dk);
        a_(i, q) = kv;
        for (int j = 2; j < np; ++j) row[j][q] = dk[j];
      }
    }
  }

  // With cov = L L', b = cov^-1 av. Everything but b itself comes from
  // L^-1 applied to av, y_c, 1 and x_c, in one solve: z = L^-1 av gives
  // var = diag - z'z and b'y = z'(L^-1 y). False when cov is not positive
  // definite.
  bool condition(Conditional& c) {
    const Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> llt(a_);
    if (llt.info() != Eigen::Success) return false;
    const auto lower = a_.triangularView<Eigen::Lower>();
    lower.solveInPlace(rhs_);
    const auto z = rhs_.col(0);
    c.var -= z.squaredNorm();
    c.u -= z.dot(rhs_.col(1));
    // The mean's columns: a constant 1 (whose conditional residual is
    // 1 - sum b), then the centred depth.
    for (int x = 0; x < p_; ++x) c.w[x] -= z.dot(rhs_.col(2 + x));
    return true;
  }

  void add_value(const Conditional& c, Sums& s) const {
    s.logd += std::log(c.var);
    s.yy += c.u * c.u / c.var;
    for (int x = 0; x < p_; ++x) {
      s.xy[x] += c.w[x] * c.u / c.var;
      for (int z = 0; z < p_; ++z) s.xx[x][z] += c.w[x] * c.w[z] / c.var;
    }
  }

  // Per parameter, v = d av - (d cov) b, and the change of b is cov^-1 v:
  // its products with y_c, 1 and x_c, and v_i' cov^-1 v_j, are those of
  // L^-1 v with the solved columns above. d cov/d N2 is the identity and
  // d cov/d H2 is (cov - N2 I) / H2: with cov b = av, v is -b and
  // (N2 / H2) b, one column for both. The other parameters' matrices have
  // a zero diagonal. dd: the derivatives of var; dv_ ends as L^-1 v.
  void variance_derivatives(int m, double dd[6]) {
    dd[0] = dd[1] = 1;  // d var/d N2, d H2 before the corrections
    for (int j = 2; j < np; ++j) dd[j] = 0;
    if (m == 0) return;
    const double ratio = model_.t[0] / model_.t[1];
    const auto lower = a_.triangularView<Eigen::Lower>();
    b_ = rhs_.col(0);
    a_.transpose().triangularView<Eigen::Upper>().solveInPlace(b_);
    dv_.col(0) = b_;
    for (int j = 2; j < np; ++j) {
      auto v = dv_.col(j - 1);
      v = dav_[j];
      const double* packed = tri_[j].data();
      for (int i = 1; i < m; ++i, packed += i - 1) {
        double acc = 0;
        const double bi = b_(i);
        for (int q = 0; q < i; ++q) {
          acc += packed[q] * b_(q);
          v(q) -= packed[q] * bi;
        }
        v(i) -= acc;
      }
    }
    const double bb = b_.squaredNorm();
    dd[0] += bb;
    dd[1] -= dav_[1].dot(b_) + ratio * bb;
    for (int j = 2; j < np; ++j) dd[j] -= dav_[j].dot(b_) + b_.dot(dv_.col(j - 1));
    lower.solveInPlace(dv_);
  }

  // L^-1 v per parameter: column 0 of dv_ times -1 for N2 and N2 / H2 for
  // H2, then one column each.
  void solved_products(int m, Products& pr) const {
    for (int j = 0; j < np; ++j) {
      pr.du[j] = pr.dw[j][0] = pr.dw[j][1] = 0;
      for (int i = 0; i < np; ++i) pr.vv[j][i] = 0;
    }
    if (m == 0) return;
    const double ratio = model_.t[0] / model_.t[1];
    const int cols = np - 1;
    double base[5][5], by[5], by1[5], byx[5];
    for (int a = 0; a < cols; ++a) {
      by[a] = dv_.col(a).dot(rhs_.col(1));
      by1[a] = dv_.col(a).dot(rhs_.col(2));
      byx[a] = p_ > 1 ? dv_.col(a).dot(rhs_.col(3)) : 0.0;
      for (int c = 0; c <= a; ++c) base[a][c] = base[c][a] = dv_.col(a).dot(dv_.col(c));
    }
    for (int j = 0; j < np; ++j) {
      const double fj = j == 0 ? -1.0 : j == 1 ? ratio : 1.0;
      const int cj = j < 2 ? 0 : j - 1;
      pr.du[j] = -fj * by[cj];
      pr.dw[j][0] = -fj * by1[cj];
      pr.dw[j][1] = -fj * byx[cj];
      for (int i = 0; i < np; ++i) {
        const double fi = i == 0 ? -1.0 : i == 1 ? ratio : 1.0;
        pr.vv[j][i] = fj * fi * base[cj][i < 2 ? 0 : i - 1];
      }
    }
  }

  void add_derivatives(const Conditional& c, const double dd[6], const Products& pr, Sums& s) const {
    const double var = c.var, u = c.u, v2 = var * var;
    const double* w = c.w;
    for (int j = 0; j < np; ++j) {
      s.l[j] += dd[j] / var;
      s.s0[j] += 2 * u * pr.du[j] / var - u * u * dd[j] / v2;
      for (int x = 0; x < p_; ++x) {
        s.s1[j][x] += -2 * (w[x] * pr.du[j] + pr.dw[j][x] * u) / var + 2 * u * w[x] * dd[j] / v2;
        for (int z = 0; z < p_; ++z) s.s2[j][x][z] += 2 * w[x] * pr.dw[j][z] / var - w[x] * w[z] * dd[j] / v2;
      }
    }
    for (int j = 0; j < np; ++j)
      for (int i = 0; i < np; ++i) s.info[j][i] += 0.5 * dd[i] * dd[j] / v2 + pr.vv[j][i] / var;
  }

  void resize(int m) {
    if (m == size_) return;
    size_ = m;
    at_.resize(m);
    a_.resize(m, m);
    rhs_.resize(m, 2 + p_);
    b_.resize(m);
    dv_.resize(m, np - 1);
    for (int j = 0; j < np; ++j) dav_[j].resize(m);
    for (int j = 2; j < np; ++j) tri_[j].resize(static_cast<size_t>(m) * (m - 1) / 2 + 1);
  }
  // The covariance of two distinct samples and its derivatives.
  void covariance(const Place& i, const Place& j, double& kv, double dk[6]) const {
    if constexpr (aniso)
      model_.off(metric_.lag(offset<D>(i, j)), kv, dk);
    else {
      const geometry::Offset o = offset<D>(i, j);
      model_.off(std::sqrt(o.dx * o.dx + o.dy * o.dy), kv, dk);
    }
  }

  const Model& model_;
  const geometry::AnisotropicMetric& metric_;
  const int p_;
  const bool derivatives_;
  int size_ = -1;
  std::vector<Place> at_;
  Eigen::MatrixXd a_;    // the lower triangle of the set's covariance, then its factor L
  Eigen::MatrixXd rhs_;  // av, y_c, 1 (and x_c), then L^-1 of them
  Eigen::MatrixXd dv_;   // b and v per parameter past H2, then L^-1 of them
  Eigen::VectorXd b_, dav_[6];
  std::vector<double> tri_[6];  // below the diagonal of d cov, row by row, for the parameters past H2
};

// What Vecchia's likelihood sums over: per sample of the order its place and
// conditioning set, and the longest distance within any set.
struct VecchiaTerms {
  const std::vector<Place>& places;
  const Conditioning& sets;
  bool trend;
  double max_pair_km, ymean, xmean;
};

// Vecchia's likelihood of the first `count` samples of the order, over the
// distance D. Compiled for each form, so that the isotropic loop keeps its
// four parameters fixed.
template <bool aniso, class D>
Evaluation vecchia_evaluate(const VecchiaTerms& v, size_t count, const Params& t, const EvalOptions& opt) {
  // The first count samples of the order: their sets lie among them.
  const size_t n = count;
  const int p = v.trend ? 2 : 1;
  constexpr int np = aniso ? 6 : 4;
  const geometry::AnisotropicMetric metric = metric_of(t);
  const Model model(t, aniso ? v.max_pair_km * lengthening(t) : v.max_pair_km, opt.table, opt.derivatives);
  const int64_t blocks = (static_cast<int64_t>(n) + kBlock - 1) / kBlock;
  std::vector<Sums> part(blocks);
  ParallelOptions po;
  po.threads = opt.threads;
  const cluster::Range mine = cluster::my_share(blocks);
  for_blocks(mine, po, [&](int64_t blk, int) {
    Sums& s = part[blk];
    SetTerms<aniso, D> terms(model, metric, p, opt.derivatives);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(n), (blk + 1) * kBlock);
    for (int64_t k = blk * kBlock; k < end; ++k) {
      if (!terms.add(v.places[k], v.sets.set(k), v.places, s)) {
        s.finite = false;
        break;
      }
    }
  });
  const Sums total = combine(part, mine);
  Evaluation e = finish(total, n, p, opt.derivatives, np);
  if (e.finite) {
    Centred c;
    c.ymean = v.ymean;
    c.xmean = v.xmean;
    e.beta = uncentre(e.beta, c);
  }
  return e;
}

// The covariance of every pair of samples and, with the derivatives, its
// derivative per parameter.
struct DenseCovariance {
  Eigen::MatrixXd cov;
  std::array<Eigen::MatrixXd, 6> dcov;
};

template <class D>
DenseCovariance dense_covariance(D, const Data& d, const Model& model, const geometry::AnisotropicMetric& metric,
                                 bool aniso, int np, bool derivatives, const ParallelOptions& po) {
  const Eigen::Index n = static_cast<Eigen::Index>(d.size());
  DenseCovariance dc{Eigen::MatrixXd(n, n), {}};
  Eigen::MatrixXd& cov = dc.cov;
  std::array<Eigen::MatrixXd, 6>& dcov = dc.dcov;
  if (derivatives)
    for (int j = 0; j < np; ++j) dcov[j].resize(n, n);
  parallel_for(n, po, [&](int64_t i, int) {
    double kv, dk[6];
    cov(i, i) = model.diag();
    if (derivatives)
      for (int j = 0; j < np; ++j) dcov[j](i, i) = j < 2 ? 1 : 0;
    for (Eigen::Index q = 0; q < i; ++q) {
      if (aniso)
        model.off(metric.lag(D::offset(d.lat[q], d.lon[q], d.lat[i], d.lon[i])), kv, dk);
      else
        model.off(D::km(d.lat[q], d.lon[q], d.lat[i], d.lon[i]), kv, dk);
      cov(i, q) = cov(q, i) = kv;
      if (derivatives)
        for (int j = 0; j < np; ++j) dcov[j](i, q) = dcov[j](q, i) = dk[j];
    }
  });
  return dc;
}

// The gradient and the expected information from C^-1 and C^-1 r.
inline void dense_derivatives(const Eigen::LLT<Eigen::MatrixXd>& llt, const DenseCovariance& dc, const Params& t,
                              const Eigen::VectorXd& alpha, int np, const ParallelOptions& po, Evaluation& e) {
  const Eigen::Index n = dc.cov.rows();
  const Eigen::MatrixXd inv = llt.solve(Eigen::MatrixXd::Identity(n, n));
  // W_j = C^-1 dC_j in fixed column blocks, so the sums do not depend on
  // the threads.
  // dC/dN2 is the identity and dC/dH2 = (C - N2 I)/H2, so their W need no
  // product; Ko and nu do.
  std::array<Eigen::MatrixXd, 6> w;
  w[0] = inv;
  w[1] = (Eigen::MatrixXd::Identity(n, n) - t[0] * inv) / t[1];
  for (int j = 2; j < np; ++j) w[j].resize(n, n);
  const int64_t cols = 64, nb = (n + cols - 1) / cols;
  parallel_for((np - 2) * nb, po, [&](int64_t task, int) {
    const int j = 2 + static_cast<int>(task / nb);
    const Eigen::Index c0 = (task % nb) * cols, nc = std::min<Eigen::Index>(cols, n - c0);
    w[j].middleCols(c0, nc).noalias() = inv * dc.dcov[j].middleCols(c0, nc);
  });
  for (int j = 0; j < np; ++j) {
    e.gradient(j) = -0.5 * w[j].trace() + 0.5 * alpha.dot(dc.dcov[j] * alpha);
    for (int i = 0; i <= j; ++i) {
      // tr(W_i W_j), summed column by column in a fixed order.
      double tr = 0;
      for (Eigen::Index q = 0; q < n; ++q) tr += w[i].row(q).dot(w[j].col(q));
      e.information(i, j) = e.information(j, i) = 0.5 * tr;
    }
  }
}

// The exact likelihood over the distance D.
template <class D>
Evaluation exact_evaluate(const Data& d, bool aniso, const Params& t, const EvalOptions& opt) {
  const Eigen::Index n = static_cast<Eigen::Index>(d.size());
  const int p = d.trend ? 2 : 1;
  const int np = aniso ? 6 : 4;
  const geometry::AnisotropicMetric metric = metric_of(t);
  const Centred c = centre(d);
  ParallelOptions po;
  po.threads = opt.threads;
  double far = 0;
  for (Eigen::Index i = 0; i < n; ++i) far = std::max(far, D::km(d.lat[0], d.lon[0], d.lat[i], d.lon[i]));
  const Model model(t, aniso ? 2 * far * lengthening(t) : 2 * far, opt.table, opt.derivatives);
  const DenseCovariance dc = dense_covariance(D{}, d, model, metric, aniso, np, opt.derivatives, po);
  Evaluation e;
  e.gradient = Eigen::VectorXd::Zero(np);
  e.information = Eigen::MatrixXd::Zero(np, np);
  if (!dc.cov.allFinite()) return e;
  const Eigen::LLT<Eigen::MatrixXd> llt(dc.cov);
  if (llt.info() != Eigen::Success) return e;
  // The generalised least-squares mean, and the likelihood of the residuals.
  Eigen::MatrixXd x(n, p);
  Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(c.y.data(), n);
  for (Eigen::Index i = 0; i < n; ++i) {
    x(i, 0) = 1.0;
    if (p > 1) x(i, 1) = c.x[i];
  }
  const Eigen::MatrixXd cx = llt.solve(x);
  const Eigen::MatrixXd xtx = x.transpose() * cx;
  const Eigen::VectorXd beta = xtx.ldlt().solve(cx.transpose() * y);
  const Eigen::VectorXd r = y - x * beta;
  const Eigen::VectorXd alpha = llt.solve(r);
  const Eigen::MatrixXd& lower = llt.matrixLLT();
  double logdet = 0;
  for (Eigen::Index i = 0; i < n; ++i) logdet += 2 * std::log(lower(i, i));
  e.loglik = -0.5 * (static_cast<double>(n) * kLog2Pi + logdet + r.dot(alpha));
  e.beta = uncentre(beta, c);
  if (opt.derivatives) dense_derivatives(llt, dc, t, alpha, np, po, e);
  e.finite = std::isfinite(e.loglik) && e.gradient.allFinite() && e.information.allFinite();
  return e;
}

}  // namespace sv::mlfit::detail
