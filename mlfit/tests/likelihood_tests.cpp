#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "fixture.h"
#include "geometry/tests/planar.h"
#include "mlfit/fit.h"
#include "mlfit/likelihood_over.h"
#include "mlfit/run.h"
#include "vecchia/ordering.h"

namespace sv::mlfit {
namespace {

// N2, H2, Ko and nu in that order. N2 + H2 is 1, the variance that the fit test passes to
// model_box().
const Theta kTruth{0.1, 0.9, 0.15, 0.5};

TEST(Neighbours, GridSearchAgreesWithLookingAtEveryPair) {
  // Repeated positions and a regular lattice: many ties in distance.
  Data d = testing::field(300, kTruth, false, 3);
  // Adds a 10 x 10 lattice in steps of 0.01 degrees: i = 37 is row 3, column 7, at 36.13, -122.23.
  // Only lat and lon grow, since Positions takes nothing else from d.
  for (int i = 0; i < 100; ++i) {
    d.lat.push_back(36.1 + 0.01 * (i / 10));
    d.lon.push_back(-122.3 + 0.01 * (i % 10));
  }
  const Positions pos{d.lat, d.lon};
  const std::vector<int32_t> order = maxmin_order(pos);
  // Fatal on a mismatch, because both searches below take this order as their input.
  ASSERT_EQ(order, maxmin_order_brute(pos));
  for (int m : {1, 7}) {
    const Conditioning fast = nearest_predecessors(pos, order, m, 2), slow = nearest_predecessors_brute(pos, order, m);
    // The lists must be equal element by element, so the fast search has to break ties in distance
    // just as the brute one does.
    EXPECT_EQ(fast.start, slow.start);
    EXPECT_EQ(fast.index, slow.index) << "m " << m;
  }
}

// The log-likelihood written out directly: a dense covariance from numkit,
// its determinant and inverse, and the GLS mean.
using Km = std::function<double(double, double, double, double)>;
double dense_loglik(const Data& d, const Theta& t, const Km& km = geometry::pair_km) {
  const int n = static_cast<int>(d.size()), p = d.trend ? 2 : 1;
  Eigen::MatrixXd c(n, n), x(n, p);
  Eigen::VectorXd y(n);
  for (int i = 0; i < n; ++i) {
    y(i) = d.y[i];
    x(i, 0) = 1;
    if (p > 1) x(i, 1) = d.depth[i];
    for (int j = 0; j < n; ++j)
      c(i, j) = i == j ? t[0] + t[1] : t[1] * numkit::vk_rho(t[2] * km(d.lat[i], d.lon[i], d.lat[j], d.lon[j]), t[3]);
  }
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(c);
  const Eigen::MatrixXd inv = lu.inverse();
  const Eigen::VectorXd beta = (x.transpose() * inv * x).inverse() * (x.transpose() * inv * y);
  const Eigen::VectorXd r = y - x * beta;
  return -0.5 * (n * std::log(2 * M_PI) + std::log(lu.determinant()) + r.dot(inv * r));
}

TEST(Likelihood, ExactFormMatchesADirectDenseEvaluation) {
  for (bool trend : {false, true}) {
    const Data d = testing::field(80, kTruth, trend, 5);
    const ExactLikelihood lik(d, 1);
    for (const Theta& t : {kTruth, Theta{0.0, 2.0, 0.05, 0.2}, Theta{0.5, 0.3, 0.4, 0.9}}) {
      const double want = dense_loglik(d, t);
      EXPECT_NEAR(lik.evaluate(t, {}).loglik, want, 1e-9 * std::fabs(want)) << "trend " << trend;
    }
  }
}

// A distance other than the flat earth: positions read as x and y in
// degrees of 100 km, no cosine.
using Planar100 = geometry::testing::Planar<100>;

// Through the templates every pair is the other distance's: both forms (the
// approximation with every predecessor in each set) are the dense
// likelihood written out with it, and not the flat earth's.
TEST(Likelihood, AnyDistanceTypeMeasuresEveryPair) {
  for (bool trend : {false, true}) {
    const Data d = testing::field(50, kTruth, trend, 9);
    const size_t n = d.size();
    const detail::Centred c = detail::centre(d);
    std::vector<Place> places;
    Conditioning sets;
    sets.start.push_back(0);
    double longest = 0;
    for (size_t k = 0; k < n; ++k) {
      places.push_back(detail::place_of<Planar100>(d.lat[k], d.lon[k], c.y[k], trend ? c.x[k] : 0.0));
      for (size_t q = 0; q < k; ++q) {
        sets.index.push_back(static_cast<int32_t>(q));
        longest = std::max(longest, Planar100::km(d.lat[k], d.lon[k], d.lat[q], d.lon[q]));
      }
      sets.start.push_back(static_cast<int64_t>(sets.index.size()));
    }
    const detail::VecchiaTerms terms{places, sets, trend, 2 * longest, c.ymean, c.xmean};
    const Params t = widen(Theta{0.2, 0.7, 0.1, 0.35});
    const double want = dense_loglik(d, {t[0], t[1], t[2], t[3]}, Planar100::km);
    const Evaluation exact = detail::exact_evaluate<Planar100>(d, false, t, {});
    const Evaluation vecchia = detail::vecchia_evaluate<false, Planar100>(terms, n, t, {});
    ASSERT_TRUE(exact.finite && vecchia.finite);
    EXPECT_NEAR(exact.loglik, want, 1e-9 * std::fabs(want)) << "trend " << trend;
    EXPECT_NEAR(vecchia.loglik, want, 1e-9 * std::fabs(want)) << "trend " << trend;
    EXPECT_GT(std::fabs(want - dense_loglik(d, {t[0], t[1], t[2], t[3]})), 1e-3) << "trend " << trend;
  }
}

// With 59 neighbours among 60 samples each one is conditioned on all its predecessors. The product
// of those conditional densities is the joint density, whatever the order, so the two forms may
// differ by rounding only.
TEST(Likelihood, VecchiaWithAllPredecessorsIsExact) {
  for (bool trend : {false, true}) {
    const Data d = testing::field(60, kTruth, trend, 7);
    const ExactLikelihood exact(d, 1);
    const VecchiaLikelihood vecchia(d, 59, 1);
    const Theta t{0.2, 0.7, 0.1, 0.35};
    const Evaluation a = exact.evaluate(t, {}), b = vecchia.evaluate(t, {});
    ASSERT_TRUE(a.finite && b.finite);
    EXPECT_NEAR(a.loglik, b.loglik, 1e-9 * std::fabs(a.loglik));
    // The 1 + in the gradient's tolerance keeps it from shrinking to nothing near a zero gradient.
    // Entries of the information are measured against the diagonal, since those off it may be
    // small by cancellation.
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(a.gradient(j), b.gradient(j), 1e-7 * (1 + std::fabs(a.gradient(j)))) << j;
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.information(i, j), b.information(i, j), 1e-7 * std::fabs(a.information(j, j))) << i << j;
    }
    EXPECT_NEAR(a.beta(0), b.beta(0), 1e-8);
  }
}

TEST(Likelihood, GradientMatchesFiniteDifferences) {
  const Data d = testing::field(120, kTruth, true, 11);
  const VecchiaLikelihood vecchia(d, 6, 2);
  const ExactLikelihood exact(d, 2);
  for (const Likelihood* lik : {static_cast<const Likelihood*>(&vecchia), static_cast<const Likelihood*>(&exact)}) {
    for (const Theta& t : {Theta{0.15, 0.8, 0.12, 0.45}, Theta{0.02, 1.5, 0.3, 0.85}}) {
      const Evaluation e = lik->evaluate(t, {});
      ASSERT_TRUE(e.finite);
      for (int j = 0; j < 4; ++j) {
        // The step is relative, as the parameters differ in size: 0.15 moves by 1.5e-6. It needs a
        // t[j] above 0, and nu + h must stay below 1; 0.85 does. The error of the central
        // difference falls as h squared.
        const double h = 1e-5 * t[j];
        Theta up = t, down = t;
        up[j] += h;
        down[j] -= h;
        const double fd = (lik->evaluate(up, {}).loglik - lik->evaluate(down, {}).loglik) / (2 * h);
        EXPECT_NEAR(e.gradient(j), fd, 1e-5 * (1 + std::fabs(fd))) << "parameter " << j;
      }
    }
  }
}

// Floating-point sums depend on the order of addition, so equal bits show that the split into
// threads does not change that order. memcmp is stricter than ==, which takes 0.0 and -0.0 as
// equal.
TEST(Likelihood, SameBitsOnAnyNumberOfThreads) {
  const Data d = testing::field(700, kTruth, true, 13);
  const VecchiaLikelihood one(d, 10, 1), two(d, 10, 2);
  // Another order would define another approximation, and the comparisons below would then say
  // nothing about the threads.
  ASSERT_EQ(one.order(), two.order());
  EvalOptions o1, o2;
  o2.threads = 2;
  const Evaluation a = one.evaluate(kTruth, o1), b = two.evaluate(kTruth, o2);
  EXPECT_EQ(std::memcmp(&a.loglik, &b.loglik, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.gradient.data(), b.gradient.data(), 4 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.information.data(), b.information.data(), 16 * sizeof(double)), 0);
}

// The first samples of the order, each conditioned on all before it, are
// the exact likelihood of those samples alone: their own GLS mean, their
// count in the constant, every derivative.
TEST(Likelihood, FirstSamplesOfTheOrderAreTheirOwnLikelihood) {
  for (bool trend : {false, true}) {
    const Data d = testing::field(90, kTruth, trend, 19);
    const VecchiaLikelihood vecchia(d, 89, 2);
    const size_t count = 37;
    Data first;
    first.trend = trend;
    for (size_t k = 0; k < count; ++k) {
      const int32_t r = vecchia.order()[k];
      first.lat.push_back(d.lat[r]);
      first.lon.push_back(d.lon[r]);
      first.y.push_back(d.y[r]);
      first.depth.push_back(d.depth[r]);
    }
    const ExactLikelihood exact(first, 1);
    const VecchiaPrefix prefix(vecchia, count);
    const Theta t{0.2, 0.7, 0.1, 0.35};
    EvalOptions two;
    two.threads = 2;
    const Evaluation a = exact.evaluate(t, {}), b = prefix.evaluate(t, two);
    ASSERT_TRUE(a.finite && b.finite);
    EXPECT_NEAR(a.loglik, b.loglik, 1e-9 * std::fabs(a.loglik));
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(a.gradient(j), b.gradient(j), 1e-7 * (1 + std::fabs(a.gradient(j)))) << j;
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.information(i, j), b.information(i, j), 1e-7 * std::fabs(a.information(j, j))) << i << j;
    }
    for (int j = 0; j < a.beta.size(); ++j) EXPECT_NEAR(a.beta(j), b.beta(j), 1e-8 * (1 + std::fabs(a.beta(j)))) << j;
    // All of them is the whole likelihood, to the bit.
    const Evaluation whole = vecchia.evaluate(t, two), all = VecchiaPrefix(vecchia, d.size()).evaluate(t, two);
    EXPECT_EQ(std::memcmp(&whole.loglik, &all.loglik, sizeof(double)), 0);
  }
}

// Starts from the first samples of the order (the start searched on them,
// and their own maximum) lead the fit on all samples to the maximum that
// the start searched on all of them leads to.
TEST(Fit, StartsFromTheFirstSamplesReachTheSameMaximum) {
  const Data d = testing::field(800, kTruth, true, 23);
  const VecchiaLikelihood lik(d, 15, 2);
  const VecchiaPrefix quarter(lik, 200);
  FitOptions fo;
  fo.eval.threads = 2;
  const Bounds box = model_box(1.0, lik.extent_km());
  const FitResult whole = fit(lik, widen(searched_start(lik, d, 2)), box, fo);
  ASSERT_EQ(whole.stop, Stop::kConverged);
  const FitResult part = fit(quarter, widen(searched_start(quarter, d, 2)), box, fo);
  // The quarter's maximum is a start of its own, away from the whole one's.
  EXPECT_GT(std::fabs(part.theta[2] - whole.theta[2]), 0.1 * whole.error[2]);
  for (const Params& start : {widen(searched_start(quarter, d, 2)), part.theta}) {
    const FitResult r = fit(lik, start, box, fo);
    ASSERT_EQ(r.stop, Stop::kConverged);
    for (int j = 0; j < 4; ++j) EXPECT_LT(std::fabs(r.theta[j] - whole.theta[j]), 0.01 * whole.error[j]) << j;
    EXPECT_NEAR(r.at.loglik, whole.at.loglik, 1e-4);
  }
}

TEST(Fit, ScoringEndsWhereTheGradientVanishes) {
  const Data d = testing::field(500, kTruth, false, 17);
  const VecchiaLikelihood lik(d, 20, 2);
  FitOptions fo;
  fo.eval.threads = 2;
  const FitResult r = fit(lik, {0.3, 0.5, 0.05, 0.5}, model_box(1.0, lik.extent_km()), fo);
  EXPECT_EQ(r.stop, Stop::kConverged);
  // Close to the maximum a Newton step is about gradient * error^2, so gradient * error is the
  // distance still to go in standard errors. The second check allows the estimate four standard
  // errors from the truth.
  for (int j = 0; j < 4; ++j) {
    // Within a hundredth of a standard error of the maximum.
    EXPECT_LT(std::fabs(r.at.gradient(j)) * r.error[j], 0.01) << j;
    EXPECT_NEAR(r.theta[j], kTruth[j], 4 * r.error[j]) << j;
  }
  // A held parameter stays at its start and has no error.
  fo.free = {true, true, true, false};
  // The start of nu, 0.7, differs from the true 0.5, so a fit that moved it would show.
  const FitResult held = fit(lik, {0.3, 0.5, 0.05, 0.7}, model_box(1.0, lik.extent_km()), fo);
  EXPECT_EQ(held.theta[3], 0.7);
  EXPECT_EQ(held.error[3], 0);
}

// A smooth wave with a little noise: no von Karman model holds it (nu runs
// to its bound), the expected information is far from the likelihood's
// curvature and full scoring steps overshoot, zigzagging for dozens of
// iterations. Steps shortened by what the last one overshot reach the same
// maximum in a few.
TEST(Fit, AFieldTheModelDoesNotHoldEndsInFewSteps) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  Data d;
  d.trend = true;
  for (int i = 0; i < 2000; ++i) {
    d.lat.push_back(43 + 3 * u(rng));
    d.lon.push_back(-127 + 3 * u(rng));
    d.depth.push_back(std::floor(100 + 2000 * u(rng)));
    d.y.push_back(2 + std::sin(5 * d.lat.back()) * std::cos(4 * d.lon.back()) + 0.3 * (u(rng) - 0.5));
  }
  const VecchiaLikelihood lik(d, 20, 2);
  FitOptions fo;
  fo.eval.threads = 2;
  const FitResult r = fit(lik, widen(searched_start(lik, d, 2)), model_box(1.0, lik.extent_km()), fo);
  EXPECT_EQ(r.stop, Stop::kAtBound);
  EXPECT_TRUE(r.on_bound[3]);  // nu
  EXPECT_LE(r.iterations, 15);
  for (int j = 0; j < 3; ++j) EXPECT_LT(std::fabs(r.at.gradient(j)) * r.error[j], 0.01) << j;
}

// A promised rise that is no number must end the fit, not send it along a
// step computed from it.
TEST(Fit, ConvergedOnceThePromisedRiseIsNegligible) {
  const double nan = std::nan("");
  const struct {
    double promise;
    bool negligible;
  } cases[] = {{1.0, false}, {2e-6, false}, {1e-6, true}, {5e-7, true}, {0.0, true}, {-1.0, true}, {nan, true}};
  for (const auto& c : cases) EXPECT_EQ(rise_negligible(c.promise), c.negligible) << c.promise;
}

}  // namespace
}  // namespace sv::mlfit
