// The damped fit: the same weighted least-squares problem as the plain steps
// (same lags, weights and codes) on the exact von Karman model in double
// precision, solved by the bounded trust-region loop. The parameters stay in
// the model's domain: N2 >= 0, H2 > 0, Ko > 0 and 0 < nu < 1 (nu within
// kNuMin..kNuMax). Errors follow the plain steps' formula at the reported
// point, with the exact model's derivative columns.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fitcore/exact_model.h"
#include "fitcore/inversion.h"
#include "fitcore/lags.h"
#include "fitcore/outcome.h"
#include "fitcore/trust_region.h"

namespace sv::fitcore {

inline constexpr double kNuMin = 1e-6, kNuMax = 1.0 - 1e-6;
// Model evaluations allowed per step asked for.
inline constexpr int32_t kEvaluationsPerStep = 10;

struct DampedOutcome {
  Params fitted{};                          // parameters after the last step, as reported (single precision)
  model::IsotropicValues<double> params{};  // the same in double precision
  StepResult last{};                        // errors, misfit and lo of the last report
  int32_t steps = 0;                        // steps taken
  int32_t evaluations = 0;                  // model evaluations
  // How the fit ended; kNotTaken when no step was asked for or the fit was
  // refused, kNotFiniteAtStart when the model is not finite at the start.
  Stop stop = Stop::kNotTaken;
  int at_bound = -1;                        // first free parameter (0..3) that sits at its bound, or -1
  model::IsotropicValues<bool> on_bound{};  // every free parameter that sits at its bound
  model::IsotropicValues<bool> on_lower{};  // those of them on the lower bound
  std::string refusal;                      // why the steps were not taken, or ""
  double misfit = 0;  // weighted misfit at params: sum of w(i)*(data - model)^2, w = 1 or pairs/mean pairs

  bool converged() const { return fitcore::converged(stop); }
  bool refused() const { return !refusal.empty(); }
};

// What a caller that reports the fit is told as it goes.
struct DampedHooks {
  // A free parameter given outside the domain starts from `start` instead.
  std::function<void(int param, float given, double start)> moved;
  // After each step: its report (the misfit line's numbers are those of the
  // point it started from) and the parameters it reached.
  std::function<void(const StepResult& res, const Params& reached)> step;
};

// The weight of each lag in the damped fit's misfit: pairs / mean pairs with
// pair weights (mean 1), else 1. The joint directional fit weighs its bins so.
std::vector<double> lag_weights(std::span<const int64_t> pairs, bool pair_weights);

// The damped fit's lower bounds of N2, H2, Ko and nu for lags x with
// semivariances data: H2 -> 0 and Ko -> 0 (r below 0.01 at every lag) leave
// no von Karman part to fit, so the box stops there rather than at zero.
model::IsotropicValues<double> lower_bounds(std::span<const float> x, std::span<const float> data);

// The inverse of the normal matrix sum_i vi(i) c_u(i) c_v(i) of the given
// derivative columns (k x k for k columns): the damped fit's error matrix.
Eigen::MatrixXd inverse_normal_matrix(std::span<const float> vi, std::span<const std::vector<double>* const> columns);

// Runs up to ninv damped steps from st.mo with the codes and weighting of st
// (codes already normalised); st.mo ends at the last point. Prints nothing.
DampedOutcome damped_fit(FitState& st, const Selection& sel, int32_t ninv, const DampedHooks& hooks = {});

// The termination line, e.g. "damped fit ended: converged after 9 steps (14
// model evaluations)", or for a failure "damped fit failed: <reason> after
// ...".
std::string termination_line(const DampedOutcome& out);

}  // namespace sv::fitcore
