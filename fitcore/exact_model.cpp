/*
 * Evaluates the model in double precision, as a single value or as values with the derivative
 * columns the caller flags. Both routes bypass the correlation at a lag of exactly 0.
 */
#include "fitcore/exact_model.h"

#include <cmath>

#include "model/von_karman.h"

namespace sv::fitcore {

double exact_value(const model::IsotropicValues<double>& p, double x) {
  if (x == 0.0) return p[0];
  return p[0] + p[1] * (1.0 - model::von_karman::rho(p[2] * x, p[3]));
}

ExactModel exact_model(const model::IsotropicValues<double>& p, std::span<const float> x,
                       const model::IsotropicValues<bool>& columns) {
  const size_t n = x.size();
  ExactModel m;
  m.value.resize(n);
  for (int j = 0; j < model::kCount; ++j)
    if (columns[j]) m.column[j].resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double xi = x[i];
    numkit::VkRho v;  // rho = 1, no slopes: the zero lag sees N2 alone
    if (xi != 0.0) {
      // Nu is tested first because its call also has to supply d_r, which the Ko column reads when
      // both are flagged.
      if (columns[3])
        v = model::von_karman::rho_derivatives(p[2] * xi, p[3]);
      else if (columns[2])
        v = model::von_karman::rho_and_slope(p[2] * xi, p[3]);
      else
        v.rho = model::von_karman::rho(p[2] * xi, p[3]);
    }
    m.value[i] = p[0] + p[1] * (1.0 - v.rho);
    if (columns[0]) m.column[0][i] = 1.0;
    if (columns[1]) m.column[1][i] = 1.0 - v.rho;
    // With r = Ko*x the chain rule brings down the factor x.
    if (columns[2]) m.column[2][i] = -p[1] * xi * v.d_r;
    if (columns[3]) m.column[3][i] = -p[1] * v.d_nu;
  }
  return m;
}

}  // namespace sv::fitcore
