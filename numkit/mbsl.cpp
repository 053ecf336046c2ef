/*
 * Validates the arguments, computes both approximations, then picks one; the r > rcut test must
 * precede the later choices, which assume r <= 6.
 */
#include "numkit/mbsl.h"

#include "numkit/detail/mbsl_core.h"

namespace numkit {

float mbsl(float nu, float r) {
  static constexpr detail::GammaTable gm = detail::gm_table;
  const float rcut = 6.0f;
  if (!detail::mbsl_arguments_ok(nu, r)) return 0.0f;
  const detail::MbslValues v = detail::mbsl_values(gm, nu, r);
  if (r > rcut) return 0.0f;
  if (nu <= 0.5f) return v.mbsl1;
  if (r <= 2.0f || r == rcut) return detail::mbsl_smaller(v);
  return v.mbsl2;
}

}  // namespace numkit
