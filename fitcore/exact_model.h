// The von Karman semivariogram with a noise term on the exact correlation,
// in double precision: N2 + H2*(1 - rho(Ko*x; nu)), N2 at x = 0. The model
// of the damped fit, its errors and its page, of the bootstrap's refits, and
// of every program that fits or uses a model beyond the plain steps.
#pragma once
#include <array>
#include <span>
#include <vector>

#include "model/params.h"

namespace sv::fitcore {

// The values are N2, H2, Ko, nu.
double exact_value(const model::IsotropicValues<double>& p, double x);

// Values at the lags and, for each flagged parameter, the column of the
// values' derivatives with respect to it (unflagged columns stay empty).
struct ExactModel {
  std::vector<double> value;
  model::IsotropicValues<std::vector<double>> column;
};
ExactModel exact_model(const model::IsotropicValues<double>& p, std::span<const float> x,
                       const model::IsotropicValues<bool>& columns);

}  // namespace sv::fitcore
