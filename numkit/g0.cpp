/*
 * Divides gamma's result by 2^(1 − x): x = 2 gives 2.
 */
#include "numkit/g0.h"

#include <cmath>

#include "numkit/gamma.h"

namespace numkit {

float g0(float x) { return gamma(x) / std::exp2(1.0f - x); }

}  // namespace numkit
