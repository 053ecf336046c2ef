#include "model/correlation.h"

#include <algorithm>
#include <boost/math/special_functions/digamma.hpp>
#include <cmath>
#include <numbers>

namespace sv::model {

namespace {

template <size_t N>
double horner(const double (&c)[N], double x) {
  double s = c[N - 1];
  for (size_t k = N - 1; k-- > 0;) s = s * x + c[k];
  return s;
}

// The polynomial through (j, f[j]) for j = -3..4 as coefficients of t^0..t^7,
// from Lagrange's basis expanded once.
struct Stencil {
  double basis[8][8] = {};  // basis[j][p]: coefficient of t^p in the polynomial of node j - 3
  Stencil() {
    for (int j = 0; j < 8; ++j) {
      double poly[8] = {1}, den = 1;
      int degree = 0;
      for (int k = 0; k < 8; ++k) {
        if (k == j) continue;
        // poly *= (t - (k - 3))
        for (int p = ++degree; p >= 0; --p) poly[p] = (p > 0 ? poly[p - 1] : 0.0) - (k - 3) * poly[p];
        den *= j - k;
      }
      for (int p = 0; p < 8; ++p) basis[j][p] = poly[p] / den;
    }
  }
};
const Stencil kStencil;

double estrin8(const double* c, double t) {
  const double t2 = t * t, t4 = t2 * t2;
  return (c[0] + c[1] * t + (c[2] + c[3] * t) * t2) + (c[4] + c[5] * t + (c[6] + c[7] * t) * t2) * t4;
}

}  // namespace

Correlation::Correlation(double nu) : nu_(nu) {
  c_ = std::tgamma(1 - nu) / (std::tgamma(1 + nu) * std::pow(4.0, nu));
  dc_ = c_ * (-boost::math::digamma(1 - nu) - boost::math::digamma(1 + nu) - 2 * std::numbers::ln2);
  {
    double tm = 1, tp = 1, hm = 0, hp = 0;
    minus_[0] = plus_[0] = 1;
    r_minus_[0] = r_plus_[0] = nu_minus_[0] = nu_plus_[0] = 0;
    for (int k = 1; k <= kTerms; ++k) {
      tm /= k * (k - nu);
      tp /= k * (k + nu);
      hm += 1 / (k - nu);
      hp += 1 / (k + nu);
      minus_[k] = tm;
      plus_[k] = tp;
      r_minus_[k] = 2 * k * tm;
      r_plus_[k] = 2 * k * tp;
      nu_minus_[k] = tm * hm;
      nu_plus_[k] = -tp * hp;
    }
  }
  const int pieces = static_cast<int>(std::lround((kTableEnd - kSeriesEnd) / kPiece));
  coef_.assign(static_cast<size_t>(pieces) * kDegree, 0.0);
  double f[kDegree], cheb[kDegree];
  for (int p = 0; p < pieces; ++p) {
    const double mid = kSeriesEnd + (p + 0.5) * kPiece, half = kPiece / 2;
    for (int k = 0; k < kDegree; ++k) f[k] = numkit::vk_rho(mid + half * std::cos(M_PI * (k + 0.5) / kDegree), nu);
    for (int j = 0; j < kDegree; ++j) {
      double s = 0;
      for (int k = 0; k < kDegree; ++k) s += f[k] * std::cos(M_PI * j * (k + 0.5) / kDegree);
      cheb[j] = (j == 0 ? 1.0 : 2.0) * s / kDegree;
    }
    // The Chebyshev sum as powers of x on [-1, 1], for a short evaluation:
    // T_{j+1} = 2x T_j - T_{j-1}, carried as power coefficients.
    double* out = &coef_[static_cast<size_t>(p) * kDegree];
    double tprev[kDegree] = {1}, tcur[kDegree] = {0, 1};
    out[0] += cheb[0];
    if (kDegree > 1) out[1] += cheb[1];
    for (int j = 2; j < kDegree; ++j) {
      double tnext[kDegree] = {};
      for (int q = 0; q < kDegree; ++q) tnext[q] = (q > 0 ? 2 * tcur[q - 1] : 0.0) - tprev[q];
      for (int q = 0; q < kDegree; ++q) out[q] += cheb[j] * tnext[q];
      std::copy(tcur, tcur + kDegree, tprev);
      std::copy(tnext, tnext + kDegree, tcur);
    }
  }
}

Correlation::Correlation(double nu, double r_max) : Correlation(nu) {
  const double top = std::min(r_max, kTableEnd);
  if (top >= kSeriesEnd) near_.fill(kSeriesEnd, std::min(top, 1.0), 1.0 / 200, nu);
  if (top > 1.0) far_.fill(1.0, top, 1.0 / 50, nu);
}

void Correlation::Nodes::fill(double from, double to, double spacing, double nu) {
  step = spacing;
  per_step = 1 / spacing;
  start = from - 3 * step;
  const int all = static_cast<int>(std::ceil((to - from) / step)) + 8;
  std::vector<double> slope(all), dnu(all);
  for (int i = 0; i < all; ++i) {
    const double r = start + step * i;
    const numkit::VkRho v = numkit::vk_rho_derivatives(r, nu);
    slope[i] = r * v.d_r;
    dnu[i] = v.d_nu;
  }
  start = from;
  count = all - 6;
  // Interval i (nodes i and i+1 of the usable ones) takes the nodes i-3 ..
  // i+4, at i .. i+7 in the arrays.
  poly.assign(static_cast<size_t>(count - 1) * 16, 0.0);
  for (int i = 0; i + 1 < count; ++i) {
    double* c = &poly[static_cast<size_t>(i) * 16];
    for (int j = 0; j < 8; ++j)
      for (int p = 0; p < 8; ++p) {
        c[p] += kStencil.basis[j][p] * slope[i + j];
        c[8 + p] += kStencil.basis[j][p] * dnu[i + j];
      }
  }
}

void Correlation::Nodes::eval(double r, double& slope_at, double& dnu_at) const {
  const double q = (r - start) * per_step;
  int i0 = static_cast<int>(q);
  if (i0 > count - 2) i0 = count - 2;
  const double t = q - i0;  // 0..1
  const double* c = &poly[static_cast<size_t>(i0) * 16];
  slope_at = estrin8(c, t);
  dnu_at = estrin8(c + 8, t);
}

Correlation::SeriesParts Correlation::series_parts(double r, double log_r) const {
  SeriesParts s;
  s.q = r * r / 4;
  s.minus = horner(minus_, s.q);
  s.plus = horner(plus_, s.q);
  s.power = std::exp(2 * nu_ * log_r);
  return s;
}

double Correlation::series(double r) const {
  // r^nu K_nu(r), normalised: sum (r^2/4)^k / (k! (1-nu)_k) minus
  // c r^(2 nu) sum (r^2/4)^k / (k! (1+nu)_k); both sums are entire in r^2.
  const SeriesParts s = series_parts(r, std::log(r));
  return s.minus - c_ * s.power * s.plus;
}

numkit::VkRho Correlation::series_with_derivatives(double r) const {
  // Per sum: r d/dr (2k per term) and d/d nu (the Pochhammer symbol's
  // log-derivative per term).
  const double log_r = std::log(r);
  const SeriesParts s = series_parts(r, log_r);
  const double rp = horner(r_minus_, s.q), rq = horner(r_plus_, s.q);
  const double np = horner(nu_minus_, s.q), nq = horner(nu_plus_, s.q);
  const double p = s.power;
  numkit::VkRho v;
  v.rho = s.minus - c_ * p * s.plus;
  v.d_r = (rp - c_ * p * (2 * nu_ * s.plus + rq)) / r;
  v.d_nu = np - p * (dc_ * s.plus + c_ * 2 * log_r * s.plus + c_ * nq);
  return v;
}

double Correlation::operator()(double r) const {
  if (r < kSeriesEnd) {
    if (!(r > 0)) return r == 0 ? 1.0 : numkit::vk_rho(r, nu_);
    return series(r);
  }
  if (r >= kTableEnd) return 0;
  const double u = (r - kSeriesEnd) / kPiece;
  size_t p = static_cast<size_t>(u);
  if (p * kDegree >= coef_.size()) p = coef_.size() / kDegree - 1;
  const double x = 2 * (u - static_cast<double>(p)) - 1;
  const double* c = &coef_[p * kDegree];
  static_assert(kDegree == 9);
  // Estrin's scheme: short chains of dependent operations.
  const double x2 = x * x, x4 = x2 * x2;
  const double a = c[0] + c[1] * x, b = c[2] + c[3] * x, d = c[4] + c[5] * x, e = c[6] + c[7] * x;
  return (a + b * x2) + (d + e * x2) * x4 + c[8] * (x4 * x4);
}

numkit::VkRho Correlation::with_derivatives(double r) const {
  if (r < kSeriesEnd) {
    if (!(r > 0)) return numkit::vk_rho_derivatives(r, nu_);
    return series_with_derivatives(r);
  }
  if (r >= kTableEnd) return {0, 0, 0};
  double slope = 0, dnu = 0;
  if (r < 1.0 && near_.has(r)) {
    near_.eval(r, slope, dnu);
  } else if (r >= 1.0 && far_.has(r)) {
    far_.eval(r, slope, dnu);
  } else {
    numkit::VkRho v = numkit::vk_rho_derivatives(r, nu_);
    v.rho = (*this)(r);  // the same rho as every other evaluation
    return v;
  }
  return {(*this)(r), slope / r, dnu};
}

}  // namespace sv::model
