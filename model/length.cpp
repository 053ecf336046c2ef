/*
 * Works from Ko and nu alone for lo, and adds their standard errors for its error.
 */
#include "model/length.h"

#include <cmath>

namespace sv::model {

float characteristic_length(std::span<const float, kCount> params) {
  const float nu = params[kNu], k0 = params[kKo];
  return (std::sqrt((nu + 0.5f) * 2.0f) * 2.0f) / k0;
}

LengthScale length_scale(std::span<const float, kCount> params, std::span<const float, kCount> errors) {
  const float nu = params[kNu], k0 = params[kKo];
  const float* vms = errors.data();
  LengthScale lo;
  lo.value = characteristic_length(params);
  float k02 = k0 * k0;
  float cross = ((((nu * 2.0f) * std::sqrt(nu + 0.5f)) * vms[kKo]) * vms[kNu] * 0.8f) / (nu * k0);
  // With a the error of nu and b = 2·sqrt(nu + 0.5)·(error of Ko)/Ko, this is a² + b² − 0.8ab,
  // never negative in exact arithmetic.
  float inner = (vms[kNu] * vms[kNu] + (((nu + 0.5f) * 4.0f) * (vms[kKo] * vms[kKo])) / k02) - cross;
  lo.error = std::sqrt((2.0f / k02) * inner);
  return lo;
}

}  // namespace sv::model
