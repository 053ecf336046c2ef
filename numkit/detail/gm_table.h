// The table of Γ(1 + k/100), k = 0..100, to five decimals, and the linear
// interpolation in it. Every routine that interpolates Γ takes its own copy
// of the table under the name gm; the values live only here.
#pragma once
#include <array>
#include <cstdint>

namespace numkit::detail {

using GammaTable = std::array<float, 101>;

inline constexpr GammaTable gm_table = {
    1.00000f, 0.99433f, 0.98884f, 0.98355f, 0.97844f, 0.97350f, 0.96874f, 0.96415f, 0.95973f, 0.95546f, 0.95135f,
    0.94740f, 0.94359f, 0.93993f, 0.93642f, 0.93304f, 0.92980f, 0.92670f, 0.92373f, 0.92089f, 0.91817f, 0.91558f,
    0.91311f, 0.91075f, 0.90852f, 0.90640f, 0.90440f, 0.90250f, 0.90072f, 0.89904f, 0.89747f, 0.89600f, 0.89464f,
    0.89338f, 0.89222f, 0.89115f, 0.89018f, 0.88931f, 0.88854f, 0.88785f, 0.88726f, 0.88676f, 0.88636f, 0.88604f,
    0.88581f, 0.88566f, 0.88560f, 0.88563f, 0.88575f, 0.88595f, 0.88623f, 0.88659f, 0.88704f, 0.88757f, 0.88818f,
    0.88887f, 0.88964f, 0.89049f, 0.89142f, 0.89243f, 0.89352f, 0.89468f, 0.89592f, 0.89724f, 0.89864f, 0.90012f,
    0.90167f, 0.90330f, 0.90500f, 0.90678f, 0.90864f, 0.91057f, 0.91258f, 0.91467f, 0.91683f, 0.91906f, 0.92137f,
    0.92376f, 0.92623f, 0.92877f, 0.93138f, 0.93408f, 0.93685f, 0.93969f, 0.94261f, 0.94561f, 0.94869f, 0.95184f,
    0.95507f, 0.95838f, 0.96177f, 0.96523f, 0.96877f, 0.97240f, 0.97610f, 0.97988f, 0.98374f, 0.98768f, 0.99171f,
    0.99581f, 1.00000f};

// Γ(1 + u) for 0 <= u <= 1: gind is the cell, dif the position inside it.
// Both divisions stay divisions so the last bits match the reference order.
// u can round to exactly 1 (1 - ν for a tiny ν, x + 1 for x just below 1);
// the cell is then the last entry itself, with nothing beyond it to read.
inline float gm_interp(const GammaTable& gm, float u) {
  const int32_t gind = static_cast<int32_t>(u * 100.0f);
  if (gind >= 100) return gm[100];
  const float dif = (u - static_cast<float>(gind) / 100.0f) / 0.01f;
  return gm[gind] + dif * (gm[gind + 1] - gm[gind]);
}

}  // namespace numkit::detail
