/*
 * Works out the single-precision model and its derivative columns from r^nu*K_nu(r), scaled by the
 * caller's g0i. That factor must belong to the nu in mo[3], since nothing here recomputes it.
 */
#include "fitcore/model.h"

#include <cmath>

#include "numkit/mbsl.h"
#include "numkit/psi.h"

namespace sv::fitcore {

float model_value(const Params& mo, float g0i, float x) {
  const float xn = mo[0], h = mo[1], k0 = mo[2], nu = mo[3];
  float r = k0 * x;
  if (r == 0.0f) return xn;
  float k = numkit::mbsl(nu, r);
  float rnu = std::pow(r, nu);
  return xn + h * (1.0f - (rnu * k) * g0i);
}

std::vector<float> model_values(const Params& mo, float g0i, std::span<const float> x) {
  std::vector<float> gm0(x.size());
  for (size_t i = 0; i < x.size(); ++i) gm0[i] = model_value(mo, g0i, x[i]);
  return gm0;
}

std::vector<float> derivatives(const Params& mo, float g0i, std::span<const float> x) {
  return derivatives(mo, g0i, x, {1, 1, 1, 1});
}

std::vector<float> derivatives(const Params& mo, float g0i, std::span<const float> x,
                               const model::IsotropicValues<int32_t>& columns) {
  const float h = mo[1], k0 = mo[2], nu = mo[3];
  const size_t n = x.size();
  const bool want_nu = columns[3] != 0;
  std::vector<float> gg(n * 4);
  auto at = [&](size_t i, size_t j) -> float& { return gg[i + j * n]; };
  float xpsi = want_nu ? numkit::psi(nu) : 0.0f;
  for (size_t i = 0; i < n; ++i) {
    float r = k0 * x[i];
    // K_nu and the logarithm diverge at r = 0, so the row ends here; its other columns keep the
    // zeros gg was created with.
    if (r == 0.0f) {
      at(i, 0) = columns[0] ? 1.0f : 0.0f;
      continue;
    }
    float dkdnu = 0.0f;
    if (want_nu) {
      float kp = numkit::mbsl(nu + 0.005f, r);
      float km = numkit::mbsl(nu - 0.005f, r);
      dkdnu = (kp - km) / 0.01f;
    }
    float rnu = std::pow(r, nu);
    if (columns[0]) at(i, 0) = 1.0f;
    float k = numkit::mbsl(nu, r);
    if (columns[1]) at(i, 1) = 1.0f - (rnu * k) * g0i;
    if (columns[2]) {
      // The derivative of r^nu*K_nu(r) is -r^nu*K_(nu-1)(r), and K is even in its order, so 1 - nu
      // serves.
      float k1 = numkit::mbsl(1.0f - nu, r);
      at(i, 2) = (((h * rnu) * x[i]) * k1) * g0i;
    }
    if (want_nu) {
      // l - xpsi is the logarithmic slope of r^nu/G0: ln r from the power, less ln 2 + psi(nu)
      // from G0 = 2^(nu-1)*Gamma(nu).
      float l = std::log(r * 0.5f);
      // d/dnu of r^nu*K_nu(r)/G0(nu): both the K_nu term and its difference
      // quotient carry the 1/G0 factor.
      at(i, 3) = -((h * rnu) * ((k * g0i) * (l - xpsi) + dkdnu * g0i));
    }
  }
  return gg;
}

}  // namespace sv::fitcore
