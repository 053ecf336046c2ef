// The joint fit of the anisotropic von Karman model to directional
// semivariograms: each file holds the pairs whose offset lies near one
// azimuth phi, and a lag x there has the anisotropic length h = x*s(phi),
// s = sqrt(cos^2(phi - angle) + sin^2(phi - angle)/ratio^2). The model of a
// bin is N2 + H2*(1 - rho(Ko*h; nu)) on the exact correlation; the six
// parameters N2, H2, Ko, nu, angle, ratio are fitted to all files' bins at
// once by the damped fit's bounded trust-region loop, with its weights (unit,
// or pairs over the mean pairs of all bins) and its error formula.
//
// The angle runs free in the loop and is folded into [0, 180) at the end.
// The ratio may cross 1 in the loop (box 1e-3..1e3): a start on the wrong
// axis then turns into the right one through the isotropic point instead of
// stopping there at a bound. A ratio above 1 at the end means the other axis
// is the major one, and is reported as angle + 90, 1/ratio, Ko/ratio (the
// same model). Errors are taken at the reported point.
//
// A ratio held at 1 is the isotropic model: the fit is then damped_fit
// itself on all bins pooled, and the angle has no effect (held as given,
// folded; its error is not a number when it was left free).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fitcore/lags.h"
#include "fitcore/outcome.h"
#include "model/length.h"
#include "model/params.h"

namespace sv::fitcore {

// The six values (N2, H2, Ko, nu, angle in degrees clockwise from north,
// ratio) and a flag per parameter are held as model::Values, by model::Index.

inline constexpr double kRatioMin = 1e-3, kRatioMax = 1e3;

// One directional semivariogram: its selected lags and the azimuth of its
// pairs in degrees.
struct DirectionalData {
  Selection sel;
  double direction = 0;
};

// The lags of one file as the one-file fit selects them: entries nst to the
// last within max_lag (find_mcmax). Empty when nst lies beyond that.
DirectionalData directional_lags(const Semivariogram& s, double direction, float max_lag, int32_t nst);

struct DirectionalSetup {
  model::Values<double> start{};
  model::Values<bool> free{};  // true = fitted, false = held at start
  bool weights = false;        // pair-count weights (w = pairs / mean pairs of all bins)
  int32_t steps = 20;          // steps allowed; evaluations kEvaluationsPerStep per step
  // With the angle free, the fit runs from this many angles (the start's and
  // turns of 180/angle_starts from it, the rest of the start as given) and
  // keeps the least misfit: from a start far off the axis the loop can
  // settle where one axis runs away (ratio or Ko at its bound).
  int32_t angle_starts = 1;
};

struct DirectionalOutcome {
  model::Values<double> params{};  // as reported: angle in [0, 180), ratio in (0, 1]
  model::Values<float> fitted{};   // the same in single precision
  // Standard errors (0 for a held parameter; not a number for an angle that
  // a ratio of 1 leaves undetermined, or for any parameter when the normal
  // matrix is singular).
  model::Values<float> errors{};
  model::LengthScale lo;        // of Ko, nu along the major axis
  float dvar = 0, avenbin = 0;  // mean squared residual and mean pairs at params (the misfit line)
  double misfit = 0;            // sum of w*(data - model)^2 at params
  int32_t lags = 0;             // bins fitted, all files
  int32_t steps = 0, evaluations = 0;
  Stop stop = Stop::kNotTaken;  // kNotTaken when refused or no step was asked for
  // Free parameters at a bound of the box (ratio: after folding, its lower one).
  model::Values<bool> on_bound{}, on_lower{};
  bool folded = false;  // the loop ended with ratio > 1 and the axes were swapped
  std::string refusal;  // why no step was taken, or ""

  bool converged() const { return fitcore::converged(stop); }
  bool refused() const { return !refusal.empty(); }
};

// A free parameter given outside the loop's box starts from `start` instead.
using MovedHook = std::function<void(int param, double given, double start)>;

// The fit. Prints nothing, keeps no state: any number may run at once.
DirectionalOutcome directional_fit(std::span<const DirectionalData> data, const DirectionalSetup& setup,
                                   const MovedHook& moved = {});

// The model value at lag x in direction phi (degrees), and its derivatives
// with respect to the six parameters (angle per degree).
struct DirectionalValue {
  double value;
  model::Values<double> d;
};
DirectionalValue directional_value(const model::Values<double>& p, double x, double direction);

// The termination line, as termination_line of the damped fit.
std::string directional_termination_line(const DirectionalOutcome& out);

}  // namespace sv::fitcore
