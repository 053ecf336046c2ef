#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/correlation.h"
#include "numkit/vonkarman.h"

namespace sv::model {
namespace {

// The tabulated correlation stands in for vk_rho in every covariance: it must
// keep 1e-12 everywhere, across the series' end, the pieces' joins, the
// table's end, and for rough and smooth nu.
TEST(Correlation, KeepsTheExactModelTo1e12) {
  for (double nu : {0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.98}) {
    const Correlation rho(nu);
    double worst = 0, at = 0;
    for (int k = 0; k <= 20000; ++k) {
      // Dense near 0 (the cusp) and across the whole table.
      const double r = k < 4000 ? std::pow(10.0, -9 + 9.0 * k / 4000) : 45.0 * (k - 4000) / 16000;
      const double e = std::fabs(rho(r) - numkit::vk_rho(r, nu));
      if (e > worst) worst = e, at = r;
    }
    for (double r : {0.0, 0.5, 0.5 - 1e-15, 0.75, 39.999999, 40.0, 100.0}) {
      const double e = std::fabs(rho(r) - numkit::vk_rho(r, nu));
      if (e > worst) worst = e, at = r;
    }
    EXPECT_LT(worst, 1e-12) << "nu " << nu << " at r " << at;
  }
}

// The likelihood's gradient and information come from the derivatives: r *
// d rho/dr and d rho/d nu within 1e-12 as well, from the cusp to past the
// table's end, and rho the same number as the plain evaluation gives.
TEST(Correlation, DerivativesKeepTheExactModelTo1e12) {
  for (double nu : {0.05, 0.3, 0.5, 0.77, 0.99}) {
    const Correlation table(nu, 120.0);
    double worst[4] = {0, 0, 0, 0};
    for (double r = 2e-11; r < 120.0; r *= 1.0137) {
      const numkit::VkRho want = numkit::vk_rho_derivatives(r, nu), got = table.with_derivatives(r);
      const Correlation::Slopes slopes = table.slopes(r);
      ASSERT_EQ(got.rho, table(r)) << "r " << r;
      ASSERT_EQ(slopes.rho, got.rho) << "r " << r;
      ASSERT_EQ(slopes.d_nu, got.d_nu) << "r " << r;
      worst[0] = std::max(worst[0], std::fabs(got.rho - want.rho));
      worst[1] = std::max(worst[1], std::fabs(r * (got.d_r - want.d_r)));
      worst[2] = std::max(worst[2], std::fabs(got.d_nu - want.d_nu));
      worst[3] = std::max(worst[3], std::fabs(slopes.r_d_r - r * want.d_r));
    }
    EXPECT_LT(worst[0], 1e-12) << "rho, nu " << nu;
    EXPECT_LT(worst[1], 1e-12) << "r d rho/d r, nu " << nu;
    EXPECT_LT(worst[2], 1e-12) << "d rho/d nu, nu " << nu;
    EXPECT_LT(worst[3], 1e-12) << "slopes' r d rho/d r, nu " << nu;
    // At r = 0 the slope is 0, for a cusp too.
    const Correlation::Slopes at0 = table.slopes(0.0);
    EXPECT_EQ(at0.rho, 1.0);
    EXPECT_EQ(at0.r_d_r, 0.0);
  }
}

// Derivative nodes stop at r_max: beyond it (and for a table built without
// them) the exact values come from numkit, not from a stencil off the end.
TEST(Correlation, DerivativesPastTheirNodesAreExact) {
  const double nu = 0.4;
  const Correlation short_table(nu, 2.0), plain(nu);
  for (double r : {1.99, 2.0, 2.05, 3.7, 39.9}) {
    const numkit::VkRho want = numkit::vk_rho_derivatives(r, nu);
    for (const Correlation* t : {&short_table, &plain}) {
      const numkit::VkRho got = t->with_derivatives(r);
      EXPECT_NEAR(got.d_r * r, want.d_r * r, 1e-12) << r;
      EXPECT_NEAR(got.d_nu, want.d_nu, 1e-12) << r;
    }
  }
}

}  // namespace
}  // namespace sv::model
