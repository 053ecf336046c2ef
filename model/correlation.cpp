/*
 * Builds the coefficient tables that the inline lookups read, and answers the lags those lookups
 * turn away. Construction has a fixed order: the series coefficients come first, because the
 * pieces below 0.5 are sampled from the series, then the rho pieces, then the derivative pieces if
 * asked for. Both tables go through the same interpolation, and evaluation only reads them.
 */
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

}  // namespace

Correlation::Correlation(double nu) : nu_(nu) {
  c_ = std::tgamma(1 - nu) / (std::tgamma(1 + nu) * std::pow(4.0, nu));
  dc_ = c_ * (-boost::math::digamma(1 - nu) - boost::math::digamma(1 + nu) - 2 * std::numbers::ln2);
  {
    double tm = 1, tp = 1, hm = 0, hp = 0;
    minus_[0] = plus_[0] = 1;
    r_minus_[0] = r_plus_[0] = nu_minus_[0] = nu_plus_[0] = 0;
    // tm and tp gain one factor of k! (1 -+ nu)_k a step; hm and -hp are the nu derivatives of
    // their logarithms. At nu = 0.5 the first step gives tm = 2, hm = 2 and nu_minus_[1] = 4. At
    // nu = 1 it would divide by zero.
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
  // The zeros matter: fill adds into its output, and the pieces from 40 on stay unfilled.
  rho_.assign(static_cast<size_t>(kPieces) * kDegree, 0.0);
  fill(
      0, kPieces, [&](double r, double* f) { f[0] = r < kSeriesEnd ? series(r) : numkit::vk_rho(r, nu_); }, 1,
      rho_.data(), kDegree);
}

Correlation::Correlation(double nu, double r_max) : Correlation(nu) {
  const double top = std::min(r_max, kTableEnd);
  // Negated so that a NaN r_max stops here too, leaving derived_ at 0.
  if (!(top >= 0x1p-30)) return;
  // Up to the piece that holds top.
  derived_ = top < kTableEnd ? piece(top) + 1 : piece(std::nextafter(kTableEnd, 0.0)) + 1;
  // derived_ is a count: r_max = 1 falls in piece 30 * 16 = 480, so 481 pieces are built. 40
  // itself lies in no piece, hence the value just below it.
  derivative_.assign(static_cast<size_t>(derived_) * 2 * kDegree, 0.0);
  fill(
      0, derived_,
      [&](double r, double* f) {
        const numkit::VkRho v = r < kSeriesEnd ? series_with_derivatives(r) : numkit::vk_rho_derivatives(r, nu_);
        f[0] = r * v.d_r;
        f[1] = v.d_nu;
      },
      2, derivative_.data(), 2 * kDegree);
}

template <class Values>
void Correlation::fill(int from, int to, Values&& values, int count, double* out, int stride) {
  for (int p = from; p < to; ++p) {
    // The piece's ends from its index: octave and sixteenth.
    const int octave = p / kSplit - kBelow, sixteenth = p % kSplit;
    const double width = std::ldexp(1.0, octave) / kSplit;
    // Piece 485 has octave 0 and sixteenth 5, so it spans 1.3125 to 1.375.
    const double lo = std::ldexp(1.0, octave) + sixteenth * width;
    if (lo >= kTableEnd) break;
    const double mid = lo + width / 2, half = width / 2;
    double f[kDegree][2];
    // The points lie strictly inside the piece, and 0.5 is where a piece starts, so no piece mixes
    // series and numkit samples.
    for (int k = 0; k < kDegree; ++k) values(mid + half * std::cos(M_PI * (k + 0.5) / kDegree), f[k]);
    for (int v = 0; v < count; ++v) {
      double cheb[kDegree];
      for (int j = 0; j < kDegree; ++j) {
        double s = 0;
        for (int k = 0; k < kDegree; ++k) s += f[k][v] * std::cos(M_PI * j * (k + 0.5) / kDegree);
        cheb[j] = (j == 0 ? 1.0 : 2.0) * s / kDegree;
      }
      // The Chebyshev sum as powers of x on [-1, 1], for a short evaluation:
      // T_{j+1} = 2x T_j - T_{j-1}, carried as power coefficients.
      double* c = out + static_cast<size_t>(p) * stride + v * kDegree;
      double tprev[kDegree] = {1}, tcur[kDegree] = {0, 1};
      c[0] += cheb[0];
      c[1] += cheb[1];
      for (int j = 2; j < kDegree; ++j) {
        double tnext[kDegree] = {};
        // For j = 2 this gives -1, 0, 2, that is 2x^2 - 1.
        for (int q = 0; q < kDegree; ++q) tnext[q] = (q > 0 ? 2 * tcur[q - 1] : 0.0) - tprev[q];
        for (int q = 0; q < kDegree; ++q) c[q] += cheb[j] * tnext[q];
        std::copy(tcur, tcur + kDegree, tprev);
        std::copy(tnext, tnext + kDegree, tcur);
      }
    }
  }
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
  // At nu = 0.5, c_ is 1, the sums are cosh r and sinh(r) / r and the power is r, which leaves
  // exp(-r).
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
  // c, r^(2 nu) and the plus sum all depend on nu, one term each; nq already carries its minus
  // sign.
  v.d_nu = np - p * (dc_ * s.plus + c_ * 2 * log_r * s.plus + c_ * nq);
  return v;
}

double Correlation::outside(double r) const {
  if (r >= kTableEnd) return 0;
  if (r > 0) return series(r);
  return r == 0 ? 1.0 : numkit::vk_rho(r, nu_);
}

numkit::VkRho Correlation::outside_with_derivatives(double r) const {
  if (r >= kTableEnd) return {0, 0, 0};
  if (r > 0 && r < 0x1p-30) return series_with_derivatives(r);
  // Past the derivatives' pieces, or at r = 0 and outside the domain.
  numkit::VkRho v = numkit::vk_rho_derivatives(r, nu_);
  // No recursion: r is in [2^-30, 40) here, which the rho pieces cover.
  if (r > 0) v.rho = (*this)(r);  // the same rho as every other evaluation
  return v;
}

Correlation::Slopes Correlation::outside_slopes(double r) const {
  // Answered before the product below: for nu < 0.5 the slope is unbounded at 0, and zero times
  // infinity is not a number.
  if (r == 0) return {1, 0, 0};
  const numkit::VkRho v = outside_with_derivatives(r);
  return {v.rho, r * v.d_r, v.d_nu};
}

}  // namespace sv::model
