// The damped fit: the same weighted least-squares problem as the plain steps
// (same lags, weights and codes) on the exact von Karman model in double
// precision, solved by the bounded trust-region loop. The parameters stay in
// the model's domain: N2 >= 0, H2 > 0, Ko > 0 and 0 < nu < 1 (nu within
// kNuMin..kNuMax). Errors follow the plain steps' formula at the reported
// point, with the exact model's derivative columns.
#pragma once
#include <array>
#include <cstdint>

#include "console/dialogue.h"
#include "exact_model.h"
#include "inversion.h"
#include "lags.h"
#include "trust_region.h"

namespace sv::fitgram {

inline constexpr double kNuMin = 1e-6, kNuMax = 1.0 - 1e-6;
// Model evaluations allowed per step asked for.
inline constexpr int32_t kEvaluationsPerStep = 10;

struct DampedOutcome {
  Params mo{};             // parameters after the last step, as reported (single precision)
  ExactParams params{};    // the same in double precision
  StepResult last{};       // errors, misfit and lo of the last report
  int32_t steps = 0;       // steps taken
  int32_t evaluations = 0; // model evaluations
  Stop stop = Stop::kFailed;
  bool steps_used = false; // with Stop::kBudget: the steps ran out (else the evaluations)
  bool converged = false;  // stop is kConverged or kAtBound
  int at_bound = -1;       // first free parameter (0..3) that sits at its bound, or -1
  std::array<bool, 4> on_bound{};  // every free parameter that sits at its bound
  bool failed = false;     // no fit: refused, or the model is not finite at the start
  double misfit = 0;       // weighted misfit at params: sum of w(i)*(data - model)^2, w = 1 or pairs/mean pairs
};

// Runs up to ninv damped steps from st.mo with the codes and weighting of st
// (codes already normalised); st.mo ends at the last point. With a dialogue
// it prints, per step, what a plain step prints, then the line of the
// termination reason and one line per parameter on its bound; with nullptr
// it prints nothing (for callers that fit many data sets).
DampedOutcome damped_fit(FitState& st, const Selection& sel, int32_t ninv, Dialogue* dlg);

// The termination line, e.g. "damped fit ended: converged after 9 steps (14
// model evaluations)".
std::string termination_line(const DampedOutcome& out);
// The reason alone, as the result file records it: "converged", "at a
// bound", "steps used up" or "evaluations used up".
std::string termination_reason(const DampedOutcome& out);

}  // namespace sv::fitgram
