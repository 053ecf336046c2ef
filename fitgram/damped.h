// The damped (Levenberg-Marquardt) fit of the same weighted least-squares
// problem as the plain steps: same model, derivative columns, weights and
// selection; a step is kept only when it lowers the weighted misfit, and the
// parameters stay where the model is defined (N2 >= 0, H2 > 0, Ko > 0,
// 0.01 <= nu <= 0.99 so that the nu column's difference quotient stays
// inside mbsl's orders).
//
// The single-precision model is not smooth: mbsl changes its rule where r
// passes 2 and 6 (K_nu is 0 beyond 6), Gamma comes from a table and psi from
// a truncated series. So when the steps with the derivative columns stall,
// further steps use central differences of the model itself, and the pieces
// of Ko between those jumps are searched for a lower misfit. Errors are
// those of the plain steps' formula at the reported point.
#pragma once
#include <array>
#include <cstdint>

#include "console/dialogue.h"
#include "inversion.h"
#include "lags.h"

namespace sv::fitgram {

struct DampedOutcome {
  Params mo{};             // parameters after the last step
  StepResult last{};       // errors, misfit and lo of the last report
  int32_t steps = 0;       // steps taken
  bool converged = false;  // stopped because no free parameter moved by more than 1e-6 of its error
  int at_bound = -1;       // parameter (0..3) that sits at its bound, or -1
  std::array<bool, 4> on_bound{};  // every free parameter that sits at its bound
  bool failed = false;     // no usable fit (the misfit or the normal matrix is not finite)
  double misfit = 0;       // weighted misfit at mo: sum of w(i)*(data - model)^2, w = 1 or pairs/mean pairs
};

// Runs up to ninv damped steps from st.mo with the codes and weighting of st
// (codes already normalised); st.mo ends at the last point. With a dialogue
// it prints what the plain steps print, plus the stop lines; with nullptr it
// prints nothing (for callers that fit many data sets).
DampedOutcome damped_fit(FitState& st, const Selection& sel, int32_t ninv, Dialogue* dlg);

}  // namespace sv::fitgram
