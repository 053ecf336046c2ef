// One linearised weighted least-squares step of the von Karman fit, in two
// halves so that a caller can print the misfit line between them (the model
// prints its own domain messages as it is evaluated, and they must keep their
// place).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "fitcore/covariance.h"
#include "fitcore/lags.h"
#include "fitcore/model.h"

namespace sv::fitcore {

// What the fit carries from step to step.
struct FitState {
  Params mo{};                           // N2, H2, Ko, nu
  model::IsotropicValues<int32_t> fp{};  // 1 = free, 0 = fixed (after normalise_codes)
  int32_t nfp = 0;
  int32_t covif = 0;
};

// Any non-zero code means free; counts the free parameters.
void normalise_codes(FitState& st);

// What one step found, after its update.
struct StepResult {
  std::array<float, 16> vm{};           // parameter covariance, 4 x 4 by columns, p x p block used
  model::IsotropicValues<float> vms{};  // standard errors, 0 for a fixed parameter
  model::IsotropicValues<float> dm{};   // step of the free parameters (p used)
  float dvar = 0, avenbin = 0;          // misfit before the update
  float xl0 = 0, vxl0 = 0;              // characteristic length and its error
  std::vector<int> negative;            // free-parameter indices (1-based) whose variance came out negative
};

// The first half: model values and residuals at st.mo, and the misfit line's numbers.
struct StepStart {
  float g0i = 0;
  Misfit mf;
};
StepStart start_step(const FitState& st, const Selection& sel);

// The second half: derivatives, the update of st.mo and the errors.
StepResult finish_step(FitState& st, const Selection& sel, const StepStart& start);

}  // namespace sv::fitcore
