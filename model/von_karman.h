// The von Karman correlation and its spectrum, the one way every program
// evaluates them. Both take the correlation's own parameters alone, the
// corner wavenumber Ko and the smoothness nu; the sills (N2, H2) scale the
// result where it is used, so that a model of several variables sharing Ko
// and nu (a matrix of sills per part) calls the same functions.
//
// The correlation is numkit's, unchanged (same function, same arguments),
// so that every covariance stays bit for bit what it was; model/correlation.h
// tabulates it for the very many lags of kriging and the likelihood.
#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>

#include "numkit/vonkarman.h"

namespace sv::model::von_karman {

// The correlation's parameters, shared by every variable of a model.
struct Shape {
  double ko = 0, nu = 0.5;
};

// rho(r; nu) at the scaled lag r = Ko*d.
inline double rho(double r, double nu) { return numkit::vk_rho(r, nu); }
// rho with d rho/dr and d rho/d nu.
inline numkit::VkRho rho_derivatives(double r, double nu) { return numkit::vk_rho_derivatives(r, nu); }
// rho with d rho/dr only (no integral for the nu derivative).
inline numkit::VkRho rho_and_slope(double r, double nu) { return numkit::vk_rho_and_slope(r, nu); }

// rho at d km for a shape: Ko*d, then rho.
inline double rho_at(double d, const Shape& s) { return rho(s.ko * d, s.nu); }

// The spectrum in two dimensions, as a density over wavevectors k (1/km)
// whose integral is 1: nu Ko^(2 nu) / pi * (Ko^2 + |k|^2)^-(nu + 1). Its
// Fourier transform is rho(Ko*d; nu).
inline double spectral_density(double k, const Shape& s) {
  return s.nu * std::pow(s.ko, 2 * s.nu) / std::numbers::pi * std::pow(s.ko * s.ko + k * k, -(s.nu + 1));
}

// The probability that |k| exceeds k under that density:
// (Ko^2 / (Ko^2 + k^2))^nu.
inline double wavenumber_tail(double k, const Shape& s) { return std::pow(s.ko * s.ko / (s.ko * s.ko + k * k), s.nu); }

// A wavenumber |k| drawn from the density by inverting its tail at u in
// (0, 1]. For small nu the tail is heavy; past 1e6 Ko (a wavelength of
// metres at the usual Ko) a wave is noise from one sample to the next
// whatever its length, and the cap keeps a cosine's argument in range.
inline double wavenumber(double u, const Shape& s) {
  const double q = std::min(std::pow(u, -1.0 / s.nu) - 1.0, 1e12);
  return s.ko * std::sqrt(q);
}

// cos(a) to within about 1e-15 for |a| below 4e8, and beyond that to within
// a few units of a's own last place (as good as a itself is): a three-part
// reduction by 2 pi to [-pi, pi] whose first two products are exact while the
// multiple of 2 pi stays below 2^26, then the Taylor series to degree 26 (its
// remainder at pi is below 3e-16). Free of branches and calls, so a loop of
// them over the samples vectorizes; the library's cos costs several times as
// much, and a spectral draw is nothing but cosines.
inline double spectral_cos(double a) {
  constexpr double kInvTwoPi = 0.15915494309189535;
  // 2 pi = hi + mid + lo; hi and mid have 27 significant bits.
  constexpr double kTwoPiHi = 0x1.921fb54p+2, kTwoPiMid = 0x1.10b461p-28, kTwoPiLo = 2.2884754904439327e-17;
  constexpr double kRound = 0x1.8p52;  // adding and taking it away rounds to an integer
  const double n = (a * kInvTwoPi + kRound) - kRound;
  const double r = ((a - n * kTwoPiHi) - n * kTwoPiMid) - n * kTwoPiLo;
  const double z = r * r;
  // (-1)^k / (2k)! for k = 13 down to 0, by Horner in r^2.
  double c = -2.4795962632247976e-27;
  c = c * z + 1.6117375710961184e-24;
  c = c * z - 8.896791392450574e-22;
  c = c * z + 4.110317623312165e-19;
  c = c * z - 1.5619206968586225e-16;
  c = c * z + 4.779477332387385e-14;
  c = c * z - 1.1470745597729725e-11;
  c = c * z + 2.08767569878681e-09;
  c = c * z - 2.755731922398589e-07;
  c = c * z + 2.48015873015873e-05;
  c = c * z - 0.001388888888888889;
  c = c * z + 0.041666666666666664;
  c = c * z - 0.5;
  return c * z + 1.0;
}

}  // namespace sv::model::von_karman
