/*
 * Hands gamma_core a constant copy of the shared table.
 */
#include "numkit/gamma.h"

#include "numkit/detail/gamma_core.h"

namespace numkit {

float gamma(float x) {
  static constexpr detail::GammaTable gm = detail::gm_table;
  return detail::gamma_core(gm, x);
}

}  // namespace numkit
