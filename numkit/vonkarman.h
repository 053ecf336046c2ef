// The von Karman correlation in double precision, with its derivatives:
//
//   rho(r; nu) = r^nu K_nu(r) / (2^(nu-1) Gamma(nu)),   rho(0; nu) = 1,
//
// the one model of every computation beyond the single-precision fit steps
// (the damped fit, the bootstrap's fields and refits, kriging, likelihood).
// Smooth in r and nu: no switch of rule, no cut-off.
//
// Accuracy, for 0 < nu < 1 and 0 < r < 700 (checked against 50-digit values
// in the tests):
//   rho         relative error below 1e-13 (K_nu from Boost.Math);
//   d rho/d r   relative error below 1e-13, but 1e-11 as nu nears 1 at
//               r < 1e-8, where two near-equal powers of r cancel;
//   d rho/d nu  absolute error below 1e-13, relative error below 1e-8 where
//               |d rho/d nu| > 1e-6 (d K_nu/d nu by the trapezoidal rule on
//               its integral, which converges geometrically; below r = 1e-8
//               the ascending series' leading terms).
// rho is exactly 0 only where it underflows (r beyond about 745); for r < 0,
// NaN arguments or nu outside (0, 1) every value is NaN. Pure functions:
// safe from any number of threads.
#pragma once

namespace numkit {

double vk_rho(double r, double nu);

struct VkRho {
  double rho = 1;   // rho(r; nu)
  double d_r = 0;   // d rho / d r
  double d_nu = 0;  // d rho / d nu
};

// rho with both derivatives. At r = 0: rho = 1, d_nu = 0, and d_r = 0 for
// nu > 0.5, -1 for nu = 0.5, -inf below (the cusp of a rough field).
VkRho vk_rho_derivatives(double r, double nu);

// rho and d rho/d r only: cheaper than the above by the integral.
VkRho vk_rho_and_slope(double r, double nu);

}  // namespace numkit
