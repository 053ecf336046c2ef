#include "model/correlation.h"

#include <algorithm>
#include <boost/math/special_functions/digamma.hpp>
#include <cmath>
#include <numbers>

namespace sv::model {

namespace {

// Terms of the series: (r^2/4)^k / (k! (1 -+ nu)_k) for k <= kTerms reach
// 1e-17 of the sum below r = 0.5.
constexpr int kTerms = 10;

}  // namespace

Correlation::Correlation(double nu) : nu_(nu) {
  c_ = std::tgamma(1 - nu) / (std::tgamma(1 + nu) * std::pow(4.0, nu));
  dc_ = c_ * (-boost::math::digamma(1 - nu) - boost::math::digamma(1 + nu) - 2 * std::numbers::ln2);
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
  start = from - 3 * step;
  const int all = static_cast<int>(std::ceil((to - from) / step)) + 8;
  slope.resize(all);
  dnu.resize(all);
  for (int i = 0; i < all; ++i) {
    const double r = start + step * i;
    const numkit::VkRho v = numkit::vk_rho_derivatives(r, nu);
    slope[i] = r * v.d_r;
    dnu[i] = v.d_nu;
  }
  start = from;
  count = all - 6;
}

void Correlation::Nodes::eval(double r, double& slope_at, double& dnu_at) const {
  // The stencil: nodes i0-3 .. i0+4 around the interval [i0, i0+1] holding
  // r; the arrays keep three spare nodes at each end.
  const double q = (r - start) / step;
  int i0 = static_cast<int>(q);
  if (i0 > count - 2) i0 = count - 2;
  const double t = q - i0;  // 0..1
  double diff[8], left[9], right[9];
  for (int j = 0; j < 8; ++j) diff[j] = t - (j - 3);
  left[0] = 1;
  for (int j = 0; j < 8; ++j) left[j + 1] = left[j] * diff[j];
  right[8] = 1;
  for (int j = 7; j >= 0; --j) right[j] = right[j + 1] * diff[j];
  // 1 / prod_{k != j} (j - k) for nodes -3..4.
  static constexpr double inv_den[8] = {-1.0 / 5040, 1.0 / 720, -1.0 / 240, 1.0 / 144,
                                        -1.0 / 144,  1.0 / 240, -1.0 / 720, 1.0 / 5040};
  slope_at = dnu_at = 0;
  for (int j = 0; j < 8; ++j) {
    const double w = left[j] * right[j + 1] * inv_den[j];
    slope_at += w * slope[i0 + j];  // node i0 sits at i0 + 3 in the arrays
    dnu_at += w * dnu[i0 + j];
  }
}

double Correlation::series(double r) const {
  // r^nu K_nu(r), normalised: sum (r^2/4)^k / (k! (1-nu)_k) minus
  // c r^(2 nu) sum (r^2/4)^k / (k! (1+nu)_k); both sums are entire in r^2.
  const double q = r * r / 4;
  double tp = 1, sp = 1, tq = 1, sq = 1;
  for (int k = 1; k <= kTerms; ++k) {
    tp *= q / (k * (k - nu_));
    tq *= q / (k * (k + nu_));
    sp += tp;
    sq += tq;
  }
  return sp - c_ * std::pow(r, 2 * nu_) * sq;
}

numkit::VkRho Correlation::series_with_derivatives(double r) const {
  const double q = r * r / 4;
  // Per sum: the terms, r d/dr of the sum (2k per term) and d/d nu (the
  // Pochhammer symbol's log-derivative per term).
  double tp = 1, tq = 1, rp = 0, rq = 0, np = 0, nq = 0, hp = 0, hq = 0, sq = 1;
  for (int k = 1; k <= kTerms; ++k) {
    tp *= q / (k * (k - nu_));
    tq *= q / (k * (k + nu_));
    hp += 1 / (k - nu_);
    hq += 1 / (k + nu_);
    sq += tq;
    rp += 2 * k * tp;
    rq += 2 * k * tq;
    np += tp * hp;
    nq -= tq * hq;
  }
  const double p = std::pow(r, 2 * nu_);
  numkit::VkRho v;
  v.rho = series(r);
  v.d_r = (rp - c_ * p * (2 * nu_ * sq + rq)) / r;
  v.d_nu = np - p * (dc_ * sq + c_ * 2 * std::log(r) * sq + c_ * nq);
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
