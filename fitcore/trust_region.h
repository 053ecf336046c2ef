// A bounded trust-region Levenberg-Marquardt loop for small nonlinear
// least-squares problems: minimise the sum of squared residuals r(p) over a
// box, given r and its Jacobian J = dr/dp through a callback.
//
// Each step solves (J'J + lambda D) d = -J'r on the free parameters, D the
// running maximum of diag(J'J) (Marquardt's scaling), and takes the step when
// the misfit falls; lambda follows the gain ratio, the actual fall over the
// fall the linear model predicts (Nielsen's rule). A parameter on its bound
// that the gradient pushes outwards is held there; a step that would leave
// the box puts that parameter on its bound and solves again for the rest.
//
// Plain data in, plain data out, no state between calls: any number of fits
// may run at once.
#pragma once
#include <Eigen/Dense>
#include <functional>
#include <vector>

#include "fitcore/box_step.h"
#include "fitcore/outcome.h"

namespace sv::fitcore {

// Residuals at p and, when jacobian is not null, dr/dp (one row per
// residual). False when they are not finite there.
using Residuals = std::function<bool(const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jacobian)>;

struct Budget {
  int steps = 100;         // steps that move, or end the fit
  int evaluations = 1000;  // calls of the residual function
};

// What each step did, for a caller that reports it.
struct TrustStep {
  int step = 0;              // 1, 2, ...
  Eigen::VectorXd from, to;  // parameters before and after (equal when no step lowered the misfit)
  double misfit_from = 0, misfit_to = 0;
};

struct TrustResult {
  Eigen::VectorXd p;  // the last point
  double misfit = 0;  // sum of r^2 there
  Eigen::VectorXd r;  // residuals there
  Eigen::MatrixXd jacobian;
  int steps = 0;
  int evaluations = 0;
  // kConverged, kAtBound, kStepsUsedUp, kEvaluationsUsedUp, or a failure:
  // kNotFiniteAtStart, kDerivativesNotFinite, kNoFiniteStep.
  Stop stop = Stop::kNotFiniteAtStart;
  std::vector<bool> on_bound;  // free parameters that end on a bound
};

// A trial step's gain ratio: the actual fall of the misfit over the fall the
// linear model predicts; where it predicts none, 1 when the misfit fell and
// -1 when it did not.
double gain_ratio(double fall, double predicted);
// A trial step is kept when its residuals are finite, the misfit falls, and
// the gain ratio is above 1e-4.
bool step_kept(bool finite, double fall, double ratio);
// A kept step ends the fit when both its fall and its prediction are below
// 1e-14 of the misfit it started from.
bool fall_negligible(double fall, double predicted, double misfit);

// Starts from `start` moved into the box; `free` flags the parameters that
// move. each_step, when given, is called after every step.
TrustResult trust_region_fit(const Residuals& residuals, const Eigen::VectorXd& start, const std::vector<bool>& free,
                             const Bounds& bounds, const Budget& budget,
                             const std::function<void(const TrustStep&)>& each_step = {});

}  // namespace sv::fitcore
