// Fisher scoring of the likelihood over the model's box: N2 >= 0, H2 > 0,
// Ko > 0, 0 < nu < 1 (nu within fitgram's kNuMin..kNuMax, H2 and Ko above
// small floors). A parameter on its bound that the gradient pushes outwards
// is held there; a step that would leave the box puts that parameter on its
// bound and solves again for the rest; a step that does not raise the
// likelihood is halved until it does.
#pragma once
#include <Eigen/Dense>
#include <array>
#include <functional>

#include "fitcore/outcome.h"
#include "likelihood.h"

namespace sv::mlfit {

using fitcore::Stop;

struct FitOptions {
  std::array<bool, 4> free{true, true, true, true};
  int max_iterations = 100;
  EvalOptions eval;
  // After each iteration: its number and the log-likelihood reached.
  std::function<void(int iteration, double loglik)> progress;
};

struct Bounds {
  Theta lo, hi;
};
// The box for data of this variance and extent (km).
Bounds model_box(double variance, double extent_km);

struct FitResult {
  Theta theta{};
  Evaluation at;                  // the evaluation at theta, with derivatives
  std::array<double, 4> error{};  // standard errors from the information (0 when held)
  int iterations = 0;
  // Why the fit ended: kConverged, kAtBound, kStepsUsedUp (the iterations),
  // kNoRise, or a failure: kSingularStep, kLikelihoodNotFinite, or
  // kSingularInformation when the final information gives no errors.
  Stop stop = Stop::kNotTaken;
  std::array<bool, 4> on_bound{};
};

// Starts at `start` (inside the box: the caller checks it). A Failure when
// the likelihood is not finite at the start.
FitResult fit(const Likelihood& lik, const Theta& start, const Bounds& box, const FitOptions& opt);

}  // namespace sv::mlfit
