// G0(ν) = Γ(ν)·2^(ν−1), the limit of r^ν·K_ν(r) at r = 0; it normalises the
// von Karman covariance so that it equals the variance at zero lag.
#pragma once

namespace numkit {

// Γ(x) divided by 2^(1−x). At a pole of Γ the message comes from gamma and
// the result is 0.
float g0(float x);

}  // namespace numkit
