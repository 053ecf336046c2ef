// The parts of K_ν(r) that both builds share: the argument checks, the power
// series and the large-argument expansion. Only the rule that picks between
// the two values differs from build to build.
#pragma once
#include <cmath>
#include <iostream>

#include "numkit/detail/gm_table.h"

namespace numkit::detail {

struct MbslValues {
  float mbsl1;  // series value
  float mbsl2;  // large-argument value
};

// False (with the message printed) when ν or r is outside the domain.
// A NaN fails the same tests and is reported the same way.
inline bool mbsl_arguments_ok(float nu, float r) {
  if (!(nu > 0.0f && nu < 1.0f)) {
    std::cout << "I am not authorized to attempt that\n";
    return false;
  }
  if (!(r > 0.0f)) {
    std::cout << "that is infinite - no way jose\n";
    return false;
  }
  return true;
}

// Needs 0 < nu < 1 and r > 0. The loop always ends: once the terms overflow
// they turn into not-a-number and the test fails.
inline MbslValues mbsl_values(const GammaTable& gm, float nu, float r) {
  const float pi = 3.14159265358979f;
  float gam1 = gm_interp(gm, nu);
  float gam2 = gm_interp(gm, 1.0f - nu) / (1.0f - nu);
  float cip = 1.0f / gam1;
  float cim = 1.0f / gam2;
  float cpv = 1.0f;
  float cmv = 1.0f;
  float nfac = 1.0f;
  float n = 1.0f;
  float rn;
  while (std::fabs(cpv) > 0.0001f && std::fabs(cmv) > 0.0001f) {
    nfac = n * nfac;
    gam1 = (n + nu) * gam1;
    gam2 = (n - nu) * gam2;
    rn = std::pow(r * 0.5f, n * 2.0f);
    cpv = rn / (nfac * gam1);
    cmv = rn / (nfac * gam2);
    n = n + 1.0f;
    cip = cip + cpv;
    cim = cim + cmv;
  }
  rn = std::pow(r * 0.5f, nu);
  cim = cim / rn;
  cip = cip * rn;
  MbslValues v;
  v.mbsl1 = (pi * (cim - cip)) / (std::sin(nu * pi) * 2.0f);
  v.mbsl2 = (std::sqrt((pi * 0.5f) / r) * std::exp(-r)) * ((nu * nu * 4.0f - 1.0f) / (r * 8.0f) + 1.0f);
  return v;
}

inline float mbsl_smaller(const MbslValues& v) { return v.mbsl2 <= v.mbsl1 ? v.mbsl2 : v.mbsl1; }

}  // namespace numkit::detail
