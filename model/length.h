// lo, the characteristic length of the model, and its error: in single
// precision, with the fit core's order of operations (its reports and result
// files print these digits).
#pragma once
#include <span>

#include "model/params.h"

namespace sv::model {

// lo's name: its key in the result files beside the parameters' names, and
// its word in the reports.
inline constexpr const char* kLengthName = "lo";

struct LengthScale {
  float value = 0;  // lo = 2*sqrt(2*(nu + 0.5))/Ko, km
  float error = 0;  // from the standard errors of Ko and nu
};

// lo alone.
float characteristic_length(std::span<const float, kCount> params);

// lo and its error from the parameters' standard errors.
LengthScale length_scale(std::span<const float, kCount> params, std::span<const float, kCount> errors);

}  // namespace sv::model
