// The von Karman semivariogram with a noise term, and its derivatives with
// respect to the four parameters (N2, H2, Ko, nu), in single precision.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "model/params.h"

namespace sv::fitcore {

// Parameter vector mo: N2, H2, Ko, nu in this order.
using Params = model::IsotropicValues<float>;

// N2 + H2*(1 - r^nu*K_nu(r)*g0i) with r = Ko*x; N2 where r is exactly 0.
// g0i = 1/g0(nu), which the caller computes once for all lags.
float model_value(const Params& mo, float g0i, float x);

// Model values gm0 at the given lags.
std::vector<float> model_values(const Params& mo, float g0i, std::span<const float> x);

// Derivative matrix gg, n rows by 4 columns, stored by columns (gg[i + j*n]).
// Calls psi(nu) once, then per lag with r != 0 the Bessel function at
// nu + 0.005, nu - 0.005, nu and 1 - nu, in that order.
std::vector<float> derivatives(const Params& mo, float g0i, std::span<const float> x);

// The same columns, but only those whose flag is non-zero are computed (the
// others stay 0). Leaving out the nu column skips psi and the difference
// quotient, whose orders nu +- 0.005 must lie inside (0, 1).
std::vector<float> derivatives(const Params& mo, float g0i, std::span<const float> x,
                               const model::IsotropicValues<int32_t>& columns);

}  // namespace sv::fitcore
