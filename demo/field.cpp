#include "demo/field.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <cmath>

#include "console/failure.h"
#include "demo/common.h"

namespace demo {

double vk_correlation(double r, double nu) {
  // K_nu is infinite at 0 while r^nu is 0, so the formula would give NaN here; 1 is its limit.
  if (r <= 0) return 1.0;
  // Beyond r = 60 the value is below 1e-25: zero keeps the matrix sparse-ish
  // in effect and avoids underflow noise in the Bessel routine.
  if (r > 60) return 0.0;
  // This is the limit of r^nu K_nu(r) at 0, which scales the result to start at 1. With nu = 0.5
  // the whole reduces to exp(-r), so r = 1 gives 0.368.
  double g0 = std::tgamma(nu) * std::pow(2.0, nu - 1);
  return std::pow(r, nu) * std::cyl_bessel_k(nu, r) / g0;
}

double flat_km(double lat1, double lon1, double lat2, double lon2) {
  double c = std::cos((lat1 + lat2) * 0.5 * kPi / 180);
  double dy = (lat2 - lat1) * kKmPerDegree;
  double dx = (lon2 - lon1) * kKmPerDegree * c;
  return std::sqrt(dx * dx + dy * dy);
}

double aniso_km(double lat1, double lon1, double lat2, double lon2, double angle_deg, double ratio) {
  double c = std::cos((lat1 + lat2) * 0.5 * kPi / 180);
  double dy = (lat2 - lat1) * kKmPerDegree;
  double dx = (lon2 - lon1) * kKmPerDegree * c;
  double a = angle_deg * kPi / 180;
  double along = dx * std::sin(a) + dy * std::cos(a);
  double across = (dx * std::cos(a) - dy * std::sin(a)) / ratio;
  return std::sqrt(along * along + across * across);
}

double model_km(const VonKarman& m, double lat1, double lon1, double lat2, double lon2) {
  return m.isotropic() ? flat_km(lat1, lon1, lat2, lon2) : aniso_km(lat1, lon1, lat2, lon2, m.angle, m.ratio);
}

std::vector<double> simulate_field(const std::vector<double>& lat, const std::vector<double>& lon, const VonKarman& m,
                                   Rng& rng) {
  const double h2 = m.h2, ko = m.ko, nu = m.nu;
  const Eigen::Index n = static_cast<Eigen::Index>(lat.size());
  Eigen::MatrixXd c(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    // A relative jitter of 1e-10 on the diagonal keeps the factorisation
    // stable for near-coincident points without changing the statistics.
    c(i, i) = h2 * (1 + 1e-10);
    for (Eigen::Index j = 0; j < i; ++j)
      c(i, j) = h2 * vk_correlation(ko * model_km(m, lat[i], lon[i], lat[j], lon[j]), nu);
  }
  Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> llt(c);
  if (llt.info() != Eigen::Success) throw sv::Failure("covariance matrix is not positive definite");
  Eigen::VectorXd w(n);
  for (Eigen::Index i = 0; i < n; ++i) w(i) = rng.normal();
  Eigen::VectorXd z = llt.matrixL() * w;
  return std::vector<double>(z.data(), z.data() + n);
}

std::vector<double> conditional_field(const std::vector<double>& slat, const std::vector<double>& slon,
                                      const std::vector<double>& z, const std::vector<double>& qlat,
                                      const std::vector<double>& qlon, const VonKarman& md, Rng& rng) {
  const double h2 = md.h2, ko = md.ko, nu = md.nu;
  const Eigen::Index n = static_cast<Eigen::Index>(slat.size()), m = static_cast<Eigen::Index>(qlat.size());
  if (m == 0) return {};
  Eigen::MatrixXd c(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    c(i, i) = h2 * (1 + 1e-10);  // as simulate_field has it
    for (Eigen::Index j = 0; j < i; ++j)
      c(i, j) = c(j, i) = h2 * vk_correlation(ko * model_km(md, slat[i], slon[i], slat[j], slon[j]), nu);
  }
  Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> llt(c);
  if (llt.info() != Eigen::Success) throw sv::Failure("covariance matrix is not positive definite");
  Eigen::MatrixXd a(n, m);
  for (Eigen::Index q = 0; q < m; ++q)
    for (Eigen::Index i = 0; i < n; ++i)
      a(i, q) = h2 * vk_correlation(ko * model_km(md, slat[i], slon[i], qlat[q], qlon[q]), nu);
  llt.matrixL().solveInPlace(a);  // L^-1 C(s, q)
  Eigen::VectorXd zs = Eigen::Map<const Eigen::VectorXd>(z.data(), n);
  llt.matrixL().solveInPlace(zs);
  const Eigen::VectorXd mean = a.transpose() * zs;
  Eigen::MatrixXd s(m, m);
  for (Eigen::Index q = 0; q < m; ++q) {
    s(q, q) = h2;
    for (Eigen::Index r = 0; r < q; ++r)
      s(q, r) = s(r, q) = h2 * vk_correlation(ko * model_km(md, qlat[q], qlon[q], qlat[r], qlon[r]), nu);
  }
  s.noalias() -= a.transpose() * a;
  // The conditional covariance is nearly singular where positions are near
  // stations; a little on the diagonal lets it factorise.
  for (double jitter = 1e-8;; jitter *= 10) {
    Eigen::MatrixXd sj = s;
    sj.diagonal().array() += h2 * jitter;
    Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> cond(sj);
    if (cond.info() == Eigen::Success) {
      Eigen::VectorXd w(m);
      for (Eigen::Index q = 0; q < m; ++q) w(q) = rng.normal();
      const Eigen::VectorXd f = mean + cond.matrixL() * w;
      return std::vector<double>(f.data(), f.data() + m);
    }
    if (jitter > 1e-3) throw sv::Failure("conditional covariance is not positive definite");
  }
}

}  // namespace demo
