#include "numkit/psi.h"

#include <cmath>

namespace numkit {

float psi(float x) {
  const float xg = 0.5772157f;
  if (std::isnan(x)) return x;
  // (x−1)/(n·x) is NaN at infinity; the limit is +∞ there and undefined at −∞.
  if (std::isinf(x)) return x > 0.0f ? x : std::nanf("");
  float xn = 1.0f;
  float xpsi = 0.0f;
  float psii;
  do {
    psii = (x - 1.0f) / (xn * ((xn + x) - 1.0f));
    xpsi = xpsi + psii;
    xn = xn + 1.0f;
  } while (std::fabs(psii) > 0.0001f);
  return xpsi - xg;
}

}  // namespace numkit
