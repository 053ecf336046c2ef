/*
 * Tests the anisotropic model from the bottom up, on fields generated mostly from one set of true
 * parameters. Slow but simple references come first: brute-force ordering and neighbour search, a
 * dense covariance, and finite differences of the log-likelihood. The exact form is held to the
 * dense one, and Vecchia's to the exact one, so an error in a lower layer shows in its own test
 * before it blurs a later one. The last tests run the whole fit, with and without a direction to
 * find.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixture.h"
#include "mlfit/fit.h"
#include "mlfit/run.h"
#include "vecchia/ordering.h"

namespace sv::mlfit {
namespace {

// Ko 0.15 per km along 30 degrees, half that range across.
const Params kTruth{0.1, 0.9, 0.15, 0.5, 30, 0.5};

// The log-likelihood written out: a dense covariance in the metric along
// and across the axes, its determinant and inverse, and the GLS mean.
double dense_loglik(const Data& d, const Params& t) {
  const int n = static_cast<int>(d.size()), p = d.trend ? 2 : 1;
  Eigen::MatrixXd c(n, n), x(n, p);
  Eigen::VectorXd y(n);
  for (int i = 0; i < n; ++i) {
    y(i) = d.y[i];
    x(i, 0) = 1;
    if (p > 1) x(i, 1) = d.depth[i];
    // The nugget t[0] enters on the diagonal alone, so with kTruth a sample's variance is 0.1 +
    // 0.9 = 1 and covariances between samples stay below 0.9.
    for (int j = 0; j < n; ++j)
      c(i, j) = i == j ? t[0] + t[1] : t[1] * numkit::vk_rho(t[2] * testing::metric_km(d, i, j, t[4], t[5]), t[3]);
  }
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(c);
  const Eigen::MatrixXd inv = lu.inverse();
  const Eigen::VectorXd beta = (x.transpose() * inv * x).inverse() * (x.transpose() * inv * y);
  const Eigen::VectorXd r = y - x * beta;
  // The mean is profiled out: beta is put in at its best value, with no further determinant term
  // as a restricted likelihood would have.
  return -0.5 * (n * std::log(2 * M_PI) + std::log(lu.determinant()) + r.dot(inv * r));
}

TEST(Anisotropy, NeighboursInTheMetricAgreeWithLookingAtEveryPair) {
  Data d = testing::anisotropic_field(300, kTruth, false, 3);
  // A regular 10 by 10 grid, 0.01 degrees apart, adds many tied or nearly tied distances, so the
  // fast search must break ties as the brute one does. Only positions are appended; y and depth
  // keep 300 entries, which is enough as the test reads positions alone.
  for (int i = 0; i < 100; ++i) {
    d.lat.push_back(36.1 + 0.01 * (i / 10));
    d.lon.push_back(-122.3 + 0.01 * (i % 10));
  }
  const Positions pos{d.lat, d.lon};
  for (const geometry::AnisotropicMetric& metric :
       {geometry::AnisotropicMetric(30, 0.5), geometry::AnisotropicMetric(135, 0.1)}) {
    const std::vector<int32_t> order = maxmin_order(pos, metric);
    ASSERT_EQ(order, maxmin_order_brute(pos, metric));
    // Guards against a passing test in which both routines ignore the metric.
    EXPECT_NE(order, maxmin_order(pos));
    const Conditioning fast = nearest_predecessors(pos, order, 7, 2, metric),
                       slow = nearest_predecessors_brute(pos, order, 7, metric);
    EXPECT_EQ(fast.index, slow.index) << metric.angle();
  }
}

TEST(Anisotropy, ExactFormMatchesADirectDenseEvaluation) {
  for (bool trend : {false, true}) {
    const Data d = testing::anisotropic_field(80, kTruth, trend, 5);
    const ExactLikelihood lik(d, 1, true);
    // A ratio above 1 and an angle beyond 180 are taken as written.
    for (const Params& t : {kTruth, Params{0.0, 2.0, 0.05, 0.2, 170, 0.2}, Params{0.5, 0.3, 0.4, 0.9, 250, 1.6},
                            Params{0.1, 0.9, 0.15, 0.5, 77, 1}}) {
      const double want = dense_loglik(d, t);
      EXPECT_NEAR(lik.evaluate(t, {}).loglik, want, 1e-9 * std::fabs(want)) << "trend " << trend << " angle " << t[4];
    }
  }
}

TEST(Anisotropy, VecchiaWithAllPredecessorsIsExactInEveryDerivative) {
  const Data d = testing::anisotropic_field(60, kTruth, true, 7);
  const ExactLikelihood exact(d, 1, true);
  // With 60 samples the last in the order has 59 predecessors, so no set is cut short and the
  // product of conditional densities is the joint density. The order chosen next then cannot
  // change the result beyond rounding.
  VecchiaLikelihood vecchia(d, 59, 1, true);
  vecchia.choose(geometry::AnisotropicMetric(40, 0.6), 1);
  const Params t{0.2, 0.7, 0.1, 0.35, 40, 0.6};
  const Evaluation a = exact.evaluate(t, {}), b = vecchia.evaluate(t, {});
  ASSERT_TRUE(a.finite && b.finite);
  ASSERT_EQ(b.gradient.size(), 6);
  EXPECT_NEAR(a.loglik, b.loglik, 1e-9 * std::fabs(a.loglik));
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(a.gradient(j), b.gradient(j), 1e-7 * (1 + std::fabs(a.gradient(j)))) << j;
    // The tolerance is scaled by a diagonal entry, since an off-diagonal one may be close to zero.
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(a.information(i, j), b.information(i, j), 1e-7 * std::fabs(a.information(j, j))) << i << j;
  }
}

TEST(Anisotropy, GradientMatchesFiniteDifferences) {
  const Data d = testing::anisotropic_field(120, kTruth, true, 11);
  VecchiaLikelihood vecchia(d, 6, 2, true);
  // Chosen once, before the differences: order and sets must stay the same at both shifted points,
  // or the log-likelihood could jump between them.
  vecchia.choose(geometry::AnisotropicMetric(30, 0.5), 2);
  const ExactLikelihood exact(d, 2, true);
  for (const Likelihood* lik : {static_cast<const Likelihood*>(&vecchia), static_cast<const Likelihood*>(&exact)}) {
    for (const Params& t : {Params{0.15, 0.8, 0.12, 0.45, 20, 0.55}, Params{0.02, 1.5, 0.3, 0.85, 160, 0.25},
                            Params{0.1, 0.9, 0.15, 0.5, 60, 1.3}}) {
      const Evaluation e = lik->evaluate(t, {});
      ASSERT_TRUE(e.finite);
      for (int j = 0; j < 6; ++j) {
        // The step is relative, 1.2e-6 for a Ko of 0.12, except for the angle, whose size says
        // nothing about its scale: it moves by 1e-5 degrees.
        const double h = 1e-5 * (j == 4 ? 1.0 : t[j]);
        Params up = t, down = t;
        up[j] += h;
        down[j] -= h;
        const double fd = (lik->evaluate(up, {}).loglik - lik->evaluate(down, {}).loglik) / (2 * h);
        EXPECT_NEAR(e.gradient(j), fd, 1e-5 * (1 + std::fabs(fd))) << "parameter " << j << " angle " << t[4];
      }
    }
  }
}

TEST(Anisotropy, SwappedAxesAndAHalfTurnAreTheSameModel) {
  const Data d = testing::anisotropic_field(200, kTruth, false, 13);
  const VecchiaLikelihood lik(d, 10, 1, true);
  const Params t{0.1, 0.9, 0.15, 0.5, 30, 0.5}, turned{0.1, 0.9, 0.15, 0.5, 210, 0.5};
  const Evaluation a = lik.evaluate(t, {}), b = lik.evaluate(turned, {}), c = lik.evaluate(swap_axes(t), {});
  // A half turn must give the very same bits; swapping the axes rescales the parameters, so there
  // rounding is allowed for.
  EXPECT_EQ(std::memcmp(&a.loglik, &b.loglik, sizeof(double)), 0);
  EXPECT_NEAR(a.loglik, c.loglik, 1e-9 * std::fabs(a.loglik));
  // With ratio 1 the angle is inert: its score and information vanish.
  const Evaluation round = lik.evaluate(Params{0.1, 0.9, 0.15, 0.5, 30, 1}, {});
  EXPECT_EQ(round.gradient(4), 0);
  EXPECT_EQ(round.information(4, 4), 0);
}

TEST(Anisotropy, SameBitsOnAnyNumberOfThreads) {
  const Data d = testing::anisotropic_field(700, kTruth, true, 17);
  VecchiaLikelihood one(d, 10, 1, true), two(d, 10, 2, true);
  one.choose(geometry::AnisotropicMetric(30, 0.5), 1);
  two.choose(geometry::AnisotropicMetric(30, 0.5), 2);
  // Checked first, because a different order would make the comparisons below meaningless.
  ASSERT_EQ(one.order(), two.order());
  EvalOptions o1, o2;
  o2.threads = 2;
  const Evaluation a = one.evaluate(kTruth, o1), b = two.evaluate(kTruth, o2);
  // Floating-point sums depend on the order of addition, so equal bits mean the thread count does
  // not alter how the terms are combined.
  EXPECT_EQ(std::memcmp(&a.loglik, &b.loglik, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.gradient.data(), b.gradient.data(), 6 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.information.data(), b.information.data(), 36 * sizeof(double)), 0);
}

TEST(Anisotropy, MetricShiftIgnoresScaleAndGrowsWithTurnAndRatio) {
  using geometry::AnisotropicMetric;
  EXPECT_EQ(metric_shift(AnisotropicMetric(30, 0.5), AnisotropicMetric(30, 0.5)), 0);
  EXPECT_NEAR(metric_shift(AnisotropicMetric(0, 1), AnisotropicMetric(90, 1)), 0, 1e-15);
  // Ratio 0.5 against 1: the minor axis doubles against the major.
  EXPECT_NEAR(metric_shift(AnisotropicMetric(10, 1), AnisotropicMetric(30, 0.5)), 1, 1e-12);
  EXPECT_NEAR(metric_shift(AnisotropicMetric(30, 0.5), AnisotropicMetric(210, 0.5)), 0, 1e-12);
  // These two bracket kRechoiceShift: a turn of 5 degrees at ratio 0.5 shifts the metric by about
  // 0.14, a turn of 1 degree with 0.01 in ratio by about 0.03.
  EXPECT_GT(metric_shift(AnisotropicMetric(30, 0.5), AnisotropicMetric(35, 0.5)), 0.05);
  EXPECT_LT(metric_shift(AnisotropicMetric(30, 0.5), AnisotropicMetric(31, 0.51)), 0.05);
}

TEST(Anisotropy, FitFindsTheAxesAndChoosesTheNeighboursInTheirMetric) {
  const Data d = testing::anisotropic_field(600, kTruth, false, 19);
  VecchiaLikelihood lik(d, 20, 2, true);
  FitOptions fo;
  fo.eval.threads = 2;
  // The callback holds lik by reference and changes its order and sets during the fit, so lik must
  // outlive fo.
  fo.rechoose = follow_metric(lik, 2);
  // Started with the axes swapped (ratio above 1), the fit folds them back.
  const FitResult r = fit(lik, {0.3, 0.5, 0.1, 0.5, 100, 1.5}, model_box(1.0, lik.extent_km()), fo);
  ASSERT_EQ(r.stop, Stop::kConverged);
  EXPECT_FALSE(r.angle_undetermined);
  EXPECT_GE(r.theta[4], 0);
  EXPECT_LT(r.theta[4], 180);
  EXPECT_LE(r.theta[5], 1);
  ASSERT_FALSE(r.rechosen.empty());
  EXPECT_LE(metric_shift(lik.metric(), geometry::AnisotropicMetric(r.theta[4], r.theta[5])), kRechoiceShift);
  for (int j = 0; j < 6; ++j) {
    // Gradient times standard error has no units, so one limit serves all six parameters.
    EXPECT_LT(std::fabs(r.at.gradient(j)) * r.error[j], 0.01) << j;
    // The angle can be compared directly because 30 degrees is far from the wrap at 0 and 180.
    EXPECT_NEAR(r.theta[j], kTruth[j], 4 * r.error[j]) << j;
  }
}

TEST(Anisotropy, ARatioNearOneLeavesTheAngleUndeterminedWithoutFailing) {
  // Ratio 1 gives the field no preferred direction, so the starting angle of 45 has nothing to
  // converge to.
  const Data d = testing::anisotropic_field(400, Params{0.1, 0.9, 0.15, 0.5, 0, 1}, false, 23);
  const ExactLikelihood lik(d, 2, true);
  FitOptions fo;
  fo.eval.threads = 2;
  const FitResult r = fit(lik, {0.1, 0.9, 0.15, 0.5, 45, 0.97}, model_box(1.0, lik.extent_km()), fo);
  EXPECT_FALSE(fitcore::failed(r.stop)) << fitcore::reason(r.stop, "iterations");
  EXPECT_TRUE(r.angle_undetermined);
  // NaN marks the angle's missing error; the loop below therefore skips index 4 and expects usable
  // errors for the rest.
  EXPECT_TRUE(std::isnan(r.error[4]));
  for (int j : {0, 1, 2, 3, 5}) EXPECT_TRUE(std::isfinite(r.error[j]) && r.error[j] > 0) << j;
}

}  // namespace
}  // namespace sv::mlfit
