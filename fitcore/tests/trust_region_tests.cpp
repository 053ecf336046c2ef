// The bounded trust-region loop on its own, with residual functions built to
// end it every way it can end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fitcore/box_step.h"
#include "fitcore/damped.h"
#include "fitcore/trust_region.h"

namespace sv::fitcore {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Powell's singular function: four residuals in four parameters, least sum
// of squares 0 at the origin, where the Jacobian is singular (the loop must
// not rely on quadratic convergence).
bool powell(const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jac) {
  const double s5 = std::sqrt(5.0), s10 = std::sqrt(10.0);
  const double u = p(1) - 2 * p(2), v = p(0) - p(3);
  r.resize(4);
  r << p(0) + 10 * p(1), s5 * (p(2) - p(3)), u * u, s10 * v * v;
  if (jac) {
    jac->resize(4, 4);
    *jac << 1, 10, 0, 0,      //
        0, 0, s5, -s5,        //
        0, 2 * u, -4 * u, 0,  //
        2 * s10 * v, 0, 0, -2 * s10 * v;
  }
  return true;
}

Bounds open_box() { return {Eigen::Vector4d::Constant(-kInf), Eigen::Vector4d::Constant(kInf)}; }

const Eigen::Vector4d kStart(3, -1, 0, 1);

TEST(TrustRegion, FindsPowellsMinimumWithAnyParametersHeld) {
  // Held parameters sit at 0, their value at the minimum, so that the
  // least sum of squares stays 0 at the origin whatever is held.
  for (int mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE("held mask " + std::to_string(mask));
    std::vector<bool> free(4);
    Eigen::VectorXd start = kStart;
    for (int j = 0; j < 4; ++j) {
      free[j] = (mask >> j & 1) == 0;
      if (!free[j]) start(j) = 0;
    }
    const TrustResult out = trust_region_fit(powell, start, free, open_box(), {500, 5000});
    // With x1 held the rest creep along the quartic valley x3 = x4, the
    // scaling still that of the start: the budget ends the fit, on the
    // minimum to 1e-10 but not converged by the tests.
    EXPECT_EQ(out.stop, mask == 1 ? Stop::kStepsUsedUp : Stop::kConverged) << reason(out.stop);
    EXPECT_LT(out.misfit, 1e-30);
    for (int j = 0; j < 4; ++j) {
      if (free[j]) {
        EXPECT_LT(std::fabs(out.p(j)), 1e-8) << j;
      } else {
        EXPECT_EQ(out.p(j), 0.0) << j;
      }
      EXPECT_FALSE(out.on_bound[j]) << j;
    }
  }
}

// The ways the loop ends short of a minimum or fails, each with a residual
// function made for it.
TEST(TrustRegion, EndsEveryOtherWayAndSaysWhich) {
  struct Case {
    const char* name;
    Residuals residuals;
    Bounds box;
    Budget budget;
    Stop stop;
    int at_bound = -1;       // the one parameter expected on its bound
    bool stays_put = false;  // the fit ends where it started
  };
  int jacobians = 0;
  // Finite values, but derivatives that turn NaN from the fourth point on.
  const Residuals derivatives_turn_nan = [&](const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jac) {
    powell(p, r, jac);
    if (jac && ++jacobians > 3) (*jac)(2, 1) = std::nan("");
    return r.allFinite() && (!jac || jac->allFinite());
  };
  // Finite at the start alone: no trial step, however short, is usable.
  const Residuals finite_at_start_only = [](const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jac) {
    powell(p, r, jac);
    return p == Eigen::VectorXd(kStart);
  };
  Bounds above_one = open_box();
  above_one.lo(0) = 1;  // the minimum, at x1 = 0, lies outside
  const Case cases[] = {
      {"minimum outside the box", powell, above_one, {500, 5000}, Stop::kAtBound, 0},
      {"steps run out", powell, open_box(), {3, 5000}, Stop::kStepsUsedUp},
      {"evaluations run out", powell, open_box(), {500, 6}, Stop::kEvaluationsUsedUp},
      {"derivatives turn NaN", derivatives_turn_nan, open_box(), {500, 5000}, Stop::kDerivativesNotFinite},
      {"finite at the start only", finite_at_start_only, open_box(), {500, 5000}, Stop::kNoFiniteStep, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jacobians = 0;
    int steps_seen = 0;
    const TrustResult out = trust_region_fit(c.residuals, kStart, std::vector<bool>(4, true), c.box, c.budget,
                                             [&](const TrustStep&) { ++steps_seen; });
    EXPECT_EQ(out.stop, c.stop) << reason(out.stop);
    EXPECT_EQ(converged(out.stop), c.stop == Stop::kAtBound);
    EXPECT_EQ(steps_seen, out.steps);
    EXPECT_LE(out.steps, c.budget.steps);
    // A kept step's derivatives may take one evaluation past the budget.
    EXPECT_LE(out.evaluations, c.budget.evaluations + 1);
    if (c.stop == Stop::kStepsUsedUp) {
      EXPECT_EQ(out.steps, c.budget.steps);
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out.on_bound[j], j == c.at_bound) << j;
    if (c.at_bound >= 0) {
      EXPECT_EQ(out.p(c.at_bound), c.box.lo(c.at_bound));
    }
    if (c.stays_put) {
      EXPECT_EQ(out.p, Eigen::VectorXd(kStart));
    }
    if (c.stop == Stop::kDerivativesNotFinite) {
      // Two steps taken, the third led where the derivatives are NaN: the
      // fit keeps the last point whose derivatives were finite.
      EXPECT_EQ(jacobians, 4);
      EXPECT_NE(out.p, Eigen::VectorXd(kStart));
      Eigen::VectorXd r;
      powell(out.p, r, nullptr);
      EXPECT_EQ(out.r, r);
      EXPECT_EQ(out.misfit, r.squaredNorm());
    }
  }
}

TEST(TrustRegion, NotFiniteAtTheStartIsAFailure) {
  const Residuals nowhere = [](const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jac) {
    powell(p, r, jac);
    return false;
  };
  const TrustResult out = trust_region_fit(nowhere, kStart, std::vector<bool>(4, true), open_box(), {10, 100});
  EXPECT_EQ(out.stop, Stop::kNotFiniteAtStart);
  EXPECT_TRUE(failed(out.stop));
  EXPECT_EQ(out.steps, 0);
}

// The criteria of a trial step: a step the linear model predicts no fall for
// is judged by the sign of its fall alone, and only a finite fall is kept.
TEST(TrustRegion, TrialStepsAreKeptOrEndTheFitByTheirFall) {
  const struct {
    bool finite;
    double fall, predicted;
    bool kept;
  } trials[] = {
      {true, 1.0, 2.0, true},   {true, 1e-5, 1.0, false},   {true, 2e-4, 1.0, true},
      {true, -1.0, 2.0, false}, {true, 1e-9, 0.0, true},    {true, 1e-9, -1.0, true},
      {true, 0.0, 0.0, false},  {false, -kInf, 1.0, false}, {true, -1.0, -1.0, false},
  };
  for (const auto& t : trials)
    EXPECT_EQ(step_kept(t.finite, t.fall, gain_ratio(t.fall, t.predicted)), t.kept)
        << t.finite << " " << t.fall << " " << t.predicted;
  const struct {
    double fall, predicted, misfit;
    bool negligible;
  } ends[] = {
      {1e-15, 1e-15, 1.0, true}, {1e-15, 1e-13, 1.0, false}, {1e-13, 1e-15, 1.0, false},
      {1e-3, 1e-3, 1e12, true},  {0.0, 0.0, 0.0, true},
  };
  for (const auto& e : ends)
    EXPECT_EQ(fall_negligible(e.fall, e.predicted, e.misfit), e.negligible)
        << e.fall << " " << e.predicted << " " << e.misfit;
}

TEST(BoxStep, PinsACrossingParameterAndSolvesTheRestAgain) {
  Eigen::MatrixXd s(2, 2);
  s << 2, 1, 1, 2;
  const Eigen::Vector2d rhs(3, 0);  // unbounded step (2, -1)
  const Eigen::Vector2d p(0, 0);
  const Bounds free_box{Eigen::Vector2d::Constant(-kInf), Eigen::Vector2d::Constant(kInf)};
  const Bounds capped{Eigen::Vector2d(-kInf, -kInf), Eigen::Vector2d(1, kInf)};

  const auto inside = box_step(s, rhs, {0, 1}, p, free_box);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->to, Eigen::VectorXd(Eigen::Vector2d(2, -1)));
  EXPECT_EQ(inside->pinned, std::vector<bool>({false, false}));

  // x0 stops at 1; x1 then solves 2 x1 = 0 - 1 * 1.
  const auto pinned = box_step(s, rhs, {0, 1}, p, capped);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->to, Eigen::VectorXd(Eigen::Vector2d(1, -0.5)));
  EXPECT_EQ(pinned->delta, pinned->to - p);
  EXPECT_EQ(pinned->pinned, std::vector<bool>({true, false}));

  // A parameter left out does not move, whatever its row says.
  const auto one = box_step(s, Eigen::Vector2d(3, 2), {1}, p, free_box);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->to, Eigen::VectorXd(Eigen::Vector2d(0, 1)));

  // A system with no finite solution gives no step.
  Eigen::MatrixXd broken = s;
  broken(0, 1) = broken(1, 0) = std::nan("");
  EXPECT_FALSE(box_step(broken, rhs, {0, 1}, p, free_box));
}

TEST(DampedFit, TerminationLineNamesEveryEnding) {
  struct Case {
    Stop stop;
    int steps, evaluations;
    const char* line;
  };
  const Case cases[] = {
      {Stop::kConverged, 9, 14, "damped fit ended: converged after 9 steps (14 model evaluations)"},
      {Stop::kAtBound, 1, 3, "damped fit ended: at a bound after 1 step (3 model evaluations)"},
      {Stop::kStepsUsedUp, 20, 31,
       "damped fit ended: steps used up after 20 steps (31 model evaluations), not converged"},
      {Stop::kEvaluationsUsedUp, 4, 41,
       "damped fit ended: evaluations used up after 4 steps (41 model evaluations), not converged"},
      {Stop::kDerivativesNotFinite, 4, 9,
       "damped fit failed: the model's derivatives are not finite where the last step led after 4 steps (9 model "
       "evaluations)"},
      {Stop::kNoFiniteStep, 1, 17,
       "damped fit failed: no step keeps the model finite after 1 step (17 model evaluations)"},
  };
  for (const Case& c : cases) {
    DampedOutcome out;
    out.stop = c.stop;
    out.steps = c.steps;
    out.evaluations = c.evaluations;
    EXPECT_EQ(termination_line(out), c.line);
    EXPECT_EQ(out.converged(), c.stop == Stop::kConverged || c.stop == Stop::kAtBound);
  }
}

}  // namespace
}  // namespace sv::fitcore
