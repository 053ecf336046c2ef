#include "vonkarman.h"

#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

namespace numkit {

namespace {

namespace bp = boost::math::policies;
// Values, not exceptions: an underflow is 0 and anything else a NaN or an
// infinity the caller can test.
using Policy = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                          bp::overflow_error<bp::ignore_error>, bp::underflow_error<bp::ignore_error>,
                          bp::evaluation_error<bp::ignore_error>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Below this r the leading terms of the ascending series give rho and its
// derivatives to relative errors of order r^2, better than the Bessel
// function's route, which loses digits to cancellation in d/d nu there.
constexpr double kSmallR = 1e-8;

bool in_domain(double r, double nu) { return r >= 0.0 && nu > 0.0 && nu < 1.0; }

// 2^(nu-1) Gamma(nu): the limit of r^nu K_nu(r) at r = 0.
double norm(double nu) { return std::exp2(nu - 1.0) * boost::math::tgamma(nu, Policy()); }

double bessel_k(double nu, double r) { return boost::math::cyl_bessel_k(nu, r, Policy()); }

// rho = 1 + (r/2)^2/(1-nu) - c (r/2)^(2 nu) + O(r^4, r^(2 nu + 2)) near 0,
// c = Gamma(1-nu)/Gamma(1+nu). The r^2 term matters in the derivatives as
// nu nears 1, where both powers are close.
VkRho small_r(double r, double nu, bool with_nu) {
  VkRho out;
  if (r == 0.0) {
    out.d_r = nu > 0.5 ? 0.0 : nu == 0.5 ? -1.0 : -std::numeric_limits<double>::infinity();
    return out;
  }
  const double c = boost::math::tgamma(1.0 - nu, Policy()) / boost::math::tgamma(1.0 + nu, Policy());
  const double half = r / 2.0;
  const double term = c * std::pow(half, 2.0 * nu);
  const double square = half * half / (1.0 - nu);
  out.rho = (1.0 + square) - term;
  out.d_r = (r / (2.0 * (1.0 - nu))) - 2.0 * nu * term / r;
  if (with_nu)
    out.d_nu = square / (1.0 - nu) - term * (2.0 * std::log(half) - boost::math::digamma(1.0 - nu, Policy()) -
                                             boost::math::digamma(1.0 + nu, Policy()));
  return out;
}

// e^r d K_nu(r)/d nu = integral over t > 0 of t sinh(nu t) exp(-r (cosh t - 1)).
// The integrand is even in t and analytic in a strip about the real axis, so
// the trapezoidal rule converges geometrically: a step of 0.1, or
// 0.5/sqrt(r) where the peak narrows, leaves an error near e^-70.
double scaled_dk_dnu(double r, double nu) {
  const double h = r > 25.0 ? 0.5 / std::sqrt(r) : 0.1;
  double sum = 0.0;
  for (int k = 1; k < 1000000; ++k) {
    const double t = k * h;
    const double s = std::sinh(t / 2.0);  // cosh t - 1 = 2 sinh^2(t/2), without cancellation
    const double term = t * std::sinh(nu * t) * std::exp(-2.0 * r * s * s);
    sum += term;
    // Past the peak the terms fall faster than geometrically.
    if (r * std::sinh(t) > nu + 2.0 / t && term <= 1e-18 * sum) break;
  }
  return h * sum;
}

VkRho evaluate(double r, double nu, bool with_nu) {
  if (!in_domain(r, nu)) return {kNaN, kNaN, kNaN};
  if (r < kSmallR) return small_r(r, nu, with_nu);
  const double scale = std::pow(r, nu) / norm(nu);
  const double k = bessel_k(nu, r);
  VkRho out;
  out.rho = scale * k;
  out.d_r = -scale * bessel_k(1.0 - nu, r);
  if (with_nu) {
    const double psi = boost::math::digamma(nu, Policy());
    out.d_nu = scale * (k * (std::log(r / 2.0) - psi) + std::exp(-r) * scaled_dk_dnu(r, nu));
  }
  return out;
}

}  // namespace

double vk_rho(double r, double nu) {
  if (!in_domain(r, nu)) return kNaN;
  if (r < kSmallR) return small_r(r, nu, false).rho;
  return std::pow(r, nu) / norm(nu) * bessel_k(nu, r);
}

VkRho vk_rho_derivatives(double r, double nu) { return evaluate(r, nu, true); }

VkRho vk_rho_and_slope(double r, double nu) { return evaluate(r, nu, false); }

}  // namespace numkit
