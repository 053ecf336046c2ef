// Γ(x) from the table and the recurrence; shared by both builds of gamma so
// they cannot drift apart.
#pragma once
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "numkit/detail/gm_table.h"

namespace numkit::detail {

inline float gamma_pole() {
  std::cout << "gamma function is infinite\n";
  return 0.0f;
}

inline float gamma_core(const GammaTable& gm, float x) {
  if (x == 0.0f) return gamma_pole();
  if (x > 0.0f) {
    // From 2^24 on, x - nr can no longer be formed exactly, and Γ has long
    // overflowed single precision (it does so near 35).
    if (x >= 16777216.0f) return std::numeric_limits<float>::infinity();
    const int32_t nr = static_cast<int32_t>(x) - 1;
    const float vst = x - static_cast<float>(nr);
    float gam = gm_interp(gm, vst - 1.0f);
    if (nr == -1) return gam / x;
    for (int32_t k = 0; k < nr; ++k) {
      gam = gam * (vst + static_cast<float>(k));
      if (std::isinf(gam)) break;  // stays infinite: every factor is positive
    }
    return gam;
  }
  if (x < 0.0f) {
    // Below -2^23 every float is a whole number, hence a pole.
    if (x <= -8388608.0f) return gamma_pole();
    const int32_t nr = 2 - static_cast<int32_t>(x);
    const float vst = x + static_cast<float>(nr);
    if (vst == 1.0f || vst == 2.0f) return gamma_pole();
    float gam = gm_interp(gm, vst - 1.0f);
    for (int32_t k = 1; k <= nr; ++k) gam = gam / (vst - static_cast<float>(k));
    return gam;
  }
  return x;  // not a number: passed on, no message
}

}  // namespace numkit::detail
