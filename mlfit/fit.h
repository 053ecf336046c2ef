// Fisher scoring of the likelihood over the model's box: N2 >= 0, H2 > 0,
// Ko > 0, 0 < nu < 1 (nu within fitgram's kNuMin..kNuMax, H2 and Ko above
// small floors). A parameter on its bound that the gradient pushes outwards
// is held there; a step that would leave the box puts that parameter on its
// bound and solves again for the rest; a step that does not raise the
// likelihood is halved until it does. Where the last step overshot the
// maximum along its line (from the slopes at its two ends), the next steps
// are shortened by that share, so that a model the data do not follow does
// not zigzag to its maximum.
//
// An anisotropic likelihood adds the angle, unbounded while the fit runs
// and folded into [0, 180) after each step (the same likelihood), and the
// ratio, above a floor: a step that takes it above 1 swaps the axes (angle
// + 90, ratio -> 1/ratio, Ko -> Ko/ratio, the same model) unless the box
// bounds it by 1. A ratio near 1 leaves the angle undetermined: the angle
// is then held in any step its information cannot carry, and its error is
// NaN while the others come from the information with the angle held.
#pragma once
#include <Eigen/Dense>
#include <array>
#include <functional>
#include <vector>

#include "fitcore/outcome.h"
#include "likelihood.h"

namespace sv::mlfit {

using fitcore::Stop;

struct FitOptions {
  model::Values<bool> free{true, true, true, true, true, true};
  int max_iterations = 100;
  EvalOptions eval;
  // After each iteration: its number and the log-likelihood reached.
  std::function<void(int iteration, double loglik)> progress;
  // Anisotropic fits: at the start and after each step, given the
  // parameters (ratio <= 1) and true, it may change the likelihood (choose
  // the neighbours again), which is then evaluated again there, and says
  // so; given false, whether it would (a trial step that would is then
  // evaluated without the derivatives it would not keep).
  std::function<bool(const Params&, bool apply)> rechoose;
};

struct Bounds {
  Params lo, hi;
};
// The box for data of this variance and extent (km); the angle unbounded,
// the ratio above kRatioFloor.
Bounds model_box(double variance, double extent_km);
inline constexpr double kRatioFloor = 1e-3;

// The same model with the axes swapped: angle + 90, 1/ratio, Ko/ratio.
Params swap_axes(const Params& t);

// When the neighbours were chosen again: before the first step (0) or
// after the step of that number, at that angle and ratio.
struct Rechoice {
  int iteration;
  double angle, ratio;
};

struct FitResult {
  Params theta{};
  Evaluation at;                  // the evaluation at theta, with derivatives
  model::Values<double> error{};  // standard errors from the information (0 when held, NaN when it gives none)
  int iterations = 0;
  // Why the fit ended: kConverged, kAtBound, kStepsUsedUp (the iterations),
  // kNoRise, or a failure: kSingularStep, kLikelihoodNotFinite, or
  // kSingularInformation when the final information gives no errors.
  Stop stop = Stop::kNotTaken;
  model::Values<bool> on_bound{};
  // The ratio lies within two standard errors of 1, or the angle's
  // information is singular: error[kAngle] is NaN.
  bool angle_undetermined = false;
  std::vector<Rechoice> rechosen;
};

// The scoring has converged when the rise of the log-likelihood its next
// step promises, g' I^-1 g on the moving parameters, is not above this: the
// maximum is then within about a thousandth of a standard error. A promise
// that is no number converges too: no step can be trusted from it.
inline constexpr double kRiseTolerance = 1e-6;
bool rise_negligible(double promise);

// Starts at `start`, its free parameters moved into the box; a held one
// stays at its start even outside the box. A Failure when
// the likelihood is not finite at the start. An isotropic likelihood reads
// the first four values of everything.
FitResult fit(const Likelihood& lik, const Params& start, const Bounds& box, const FitOptions& opt);

}  // namespace sv::mlfit
