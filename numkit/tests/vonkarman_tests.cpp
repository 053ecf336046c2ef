/*
 * Checks the double-precision correlation and its derivatives against the same formula evaluated
 * in 50-digit arithmetic. The first test walks a grid of orders and distances, builds the expected
 * values for each pair through the high-precision helpers, and tracks the worst relative errors to
 * print at the end. The second test needs no such reference: it uses closed forms, limits at zero,
 * underflow and arguments outside the domain.
 */
#include <gtest/gtest.h>

#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <limits>

#include "numkit/vonkarman.h"

namespace {

using Big = boost::multiprecision::cpp_bin_float_50;

Big big_rho(const Big& r, const Big& nu) {
  return pow(r, nu) * boost::math::cyl_bessel_k(nu, r) / (pow(Big(2), nu - 1) * boost::math::tgamma(nu));
}

struct Reference {
  double rho, d_r, d_nu;
};

// 50-digit values: the derivative in nu as a central difference whose step
// leaves errors near 1e-30.
Reference reference(double r, double nu) {
  // Both arguments convert exactly from double, so the reference is taken at the very point the
  // tested function receives.
  const Big br(r), bn(nu), h("1e-20");
  const Big norm = pow(Big(2), bn - 1) * boost::math::tgamma(bn);
  Reference ref;
  ref.rho = static_cast<double>(big_rho(br, bn));
  // The derivative of r^nu K_nu(r) is -r^nu K_(nu-1)(r), and K is even in its order, so order 1 -
  // nu serves and no differencing in r is needed.
  ref.d_r = static_cast<double>(-pow(br, bn) * boost::math::cyl_bessel_k(1 - bn, br) / norm);
  ref.d_nu = static_cast<double>((big_rho(br, bn + h) - big_rho(br, bn - h)) / (2 * h));
  return ref;
}

double relative(double got, double want) { return want == 0 ? std::fabs(got) : std::fabs(got / want - 1); }

// Across the whole domain, including where the single-precision Bessel
// function changes its rule (r = 2 and 6) and the far tail.
TEST(VonKarman, MatchesFiftyDigitValues) {
  const double orders[] = {0.005, 0.1, 0.3, 0.5, 0.7, 0.8, 0.99, 0.999999};
  // The pair 0.99e-8 and 1.01e-8 straddles kSmallR, where the ascending series hands over to the
  // Bessel function.
  const double radii[] = {1e-150, 1e-30,     0.99e-8,   1.01e-8, 1e-5,      1e-3, 0.1,   1.0,  1.9999999,
                          2.0,    2.0000001, 5.9999999, 6.0,     6.0000001, 17.3, 150.0, 699.9};
  double worst_rho = 0, worst_dr = 0, worst_dnu = 0;
  for (double nu : orders) {
    for (double r : radii) {
      const Reference ref = reference(r, nu);
      const numkit::VkRho v = numkit::vk_rho_derivatives(r, nu);
      const double e_rho = relative(v.rho, ref.rho), e_dr = relative(v.d_r, ref.d_r);
      EXPECT_LT(e_rho, 1e-13) << "rho, nu " << nu << " r " << r;
      EXPECT_LT(e_dr, 1e-11) << "d/dr, nu " << nu << " r " << r;
      // Exact equality holds because the entry points share the same series or the same product in
      // the same order; reordering a multiplication in one of them could break it.
      EXPECT_EQ(numkit::vk_rho(r, nu), v.rho) << "nu " << nu << " r " << r;
      const numkit::VkRho s = numkit::vk_rho_and_slope(r, nu);
      EXPECT_EQ(s.rho, v.rho);
      EXPECT_EQ(s.d_r, v.d_r);
      const double abs_nu = std::fabs(v.d_nu - ref.d_nu);
      EXPECT_LT(abs_nu, 1e-13) << "d/dnu, nu " << nu << " r " << r << " want " << ref.d_nu;
      if (std::fabs(ref.d_nu) > 1e-6) {
        EXPECT_LT(relative(v.d_nu, ref.d_nu), 1e-8) << "d/dnu, nu " << nu << " r " << r << " want " << ref.d_nu;
        worst_dnu = std::max(worst_dnu, relative(v.d_nu, ref.d_nu));
      }
      worst_rho = std::max(worst_rho, e_rho);
      worst_dr = std::max(worst_dr, e_dr);
    }
  }
  std::printf("worst relative error: rho %.2e, d/dr %.2e, d/dnu %.2e\n", worst_rho, worst_dr, worst_dnu);
}

TEST(VonKarman, EndsAndOutsideTheDomain) {
  // Order one half is the exponential.
  for (double r : {0.0, 1e-9, 0.5, 3.0, 40.0})
    EXPECT_NEAR(numkit::vk_rho(r, 0.5), std::exp(-r), 1e-15 + 1e-14 * std::exp(-r));
  const numkit::VkRho at0 = numkit::vk_rho_derivatives(0.0, 0.7);
  EXPECT_EQ(at0.rho, 1.0);
  EXPECT_EQ(at0.d_nu, 0.0);
  EXPECT_EQ(at0.d_r, 0.0);
  EXPECT_EQ(numkit::vk_rho_derivatives(0.0, 0.5).d_r, -1.0);
  EXPECT_EQ(numkit::vk_rho_derivatives(0.0, 0.2).d_r, -std::numeric_limits<double>::infinity());
  // Tiny but not zero until the value itself underflows.
  EXPECT_GT(numkit::vk_rho(699.9, 0.9), 0.0);
  EXPECT_GT(numkit::vk_rho(730.0, 0.9), 0.0);
  // exp(-800) is near 1e-348, below the smallest subnormal double, whereas at 730 the value is
  // still a subnormal near 1e-316.
  EXPECT_EQ(numkit::vk_rho(800.0, 0.9), 0.0);
  for (auto [r, nu] :
       {std::pair{-1.0, 0.5}, {1.0, 0.0}, {1.0, 1.0}, {1.0, -0.2}, {std::nan(""), 0.5}, {1.0, std::nan("")}}) {
    EXPECT_TRUE(std::isnan(numkit::vk_rho(r, nu))) << r << " " << nu;
    EXPECT_TRUE(std::isnan(numkit::vk_rho_derivatives(r, nu).d_nu)) << r << " " << nu;
  }
}

}  // namespace
