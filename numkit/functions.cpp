/*
 * Single-precision special functions, two densities and small text and integer helpers, none of
 * which keeps changing state between calls. The functions that interpolate Γ pass their own
 * constant copy of the shared table to the common core; g0 falls back on gamma outside (0, 1), and
 * gammad divides by it.
 */
#include "numkit/functions.h"

#include <cmath>
#include <cstdint>

#include "numkit/detail/gamma_core.h"
#include "numkit/detail/mbsl_core.h"
#include "numkit/detail/text_core.h"

namespace numkit::functions {

float gamma(float x) {
  static constexpr detail::GammaTable gm = detail::gm_table;
  return detail::gamma_core(gm, x);
}

float g0(float x) {
  static constexpr detail::GammaTable gm = detail::gm_table;
  const float pi = 3.14159265358979f;
  // The table only covers Γ(2 − x) for 0 < x < 1; elsewhere take Γ(x) itself.
  if (!(x > 0.0f && x < 1.0f)) return gamma(x) / std::exp2(1.0f - x);
  // Γ(1 − x) is Γ(1 + u)/u: x = 0.25 gives u = 0.75 and 0.91906/0.75 = 1.22541.
  const float u = 1.0f - x;
  const float gam = detail::gm_interp(gm, u) / u;  // Γ(1 − x)
  return pi / (((2.0f * std::sin(pi * x)) * std::pow(0.5f, x)) * gam);
}

float mbsl(float nu, float r) {
  static constexpr detail::GammaTable gm = detail::gm_table;
  // rcut bounds the pure series for ν <= 0.5; rcut1 ends the region where
  // the smaller value is taken for ν <= 0.5, rcut2 for ν > 0.5.
  const float rcut = 1.0f;
  const float rcut1 = 4.0f;
  const float rcut2 = 2.0f;
  if (!detail::mbsl_arguments_ok(nu, r)) return 0.0f;
  // Both values are computed before one is chosen, so the argument check has to come first. At r =
  // 3, ν = 0.3 takes the smaller and ν = 0.7 the large-argument value.
  const detail::MbslValues v = detail::mbsl_values(gm, nu, r);
  if (nu <= 0.5f) {
    if (r <= rcut) return v.mbsl1;
    if (r <= rcut1) return detail::mbsl_smaller(v);
    return v.mbsl2;
  }
  if (r <= rcut2) return detail::mbsl_smaller(v);
  return v.mbsl2;
}

float gammad(float x, float a, float b) {
  if (x < 0.0f) return 0.0f;
  const float gb = gamma(b);
  const float ab = std::pow(a, b);
  // At x = 0 this is 0 for b > 1, 1 for b = 1 and infinite for b < 1.
  const float xb = std::pow(x, b - 1.0f);
  const float ex = std::exp(-(a * x));
  return ((ab * xb) * ex) / gb;
}

float hermite(float x, float a3, float a4) {
  const float pi = 3.1415926f;
  const float e = std::exp(-(0.5f * (x * x)));
  const float h3 = (x * x) * x - x * 3.0f;
  const float t3 = (a3 / 6.0f) * h3;
  const float s = t3 + 1.0f;
  const float h4 = ((x * x) * (x * x) - (x * x) * 6.0f) + 3.0f;
  // a4 is the full kurtosis: a3 = 0 with a4 = 3 leaves the plain normal density.
  const float t4 = ((a4 + (-3.0f)) * h4) / 24.0f;
  const float p = s + t4;
  return (p * e) / std::sqrt(2.0f * pi);
}

int lenb(const char* text, int len) { return detail::lenb_core(text, len); }

int lens(const char* text, int len) {
  if (len < 1) return 1;
  for (int32_t i = 1; i <= len; ++i)
    if (text[i - 1] != ' ') return i;
  return len + 1;
}

bool prime7(int n) {
  // 0 would divide by 2 for ever; it has no such factorisation anyway.
  if (n == 0) return false;
  static constexpr int32_t primes[4] = {2, 3, 5, 7};
  int32_t num = n;
  for (const int32_t p : primes) {
    // Zero means the last division was exact; each prime starts afresh. 12 goes to 6 and 3, stops
    // at 1 − 1.5 = −0.5, then 3 divides it to 1.
    float x = 0.0f;
    while (x == 0.0f && num != 1) {
      const int32_t numi = num / p;
      if (p == 2)
        x = static_cast<float>(numi) - static_cast<float>(num) * 0.5f;
      else
        x = static_cast<float>(numi) - static_cast<float>(num) / static_cast<float>(p);
      if (x == 0.0f) num = numi;
    }
  }
  return num == 1;
}

}  // namespace numkit::functions
