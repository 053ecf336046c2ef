/*
 * Uniform, integer and normal draws all come from one 64-bit stream, so the order of calls decides
 * the later numbers.
 */
#include "demo/random.h"

#include <algorithm>
#include <cmath>

#include "demo/common.h"

namespace demo {

double Rng::uniform() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }

int Rng::below(int n) { return std::min(n - 1, static_cast<int>(uniform() * n)); }

double Rng::normal() {
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
  double u2 = uniform();
  double r = std::sqrt(-2.0 * std::log(u1));
  // The sine half is kept, so the next call returns it without touching the stream.
  spare_ = r * std::sin(2 * kPi * u2);
  have_spare_ = true;
  return r * std::cos(2 * kPi * u2);
}

}  // namespace demo
