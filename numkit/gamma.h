// Γ(x) in single precision from the table of Γ on [1, 2] and the recurrence.
#pragma once

namespace numkit {

// At a pole (0 and the negative whole numbers) prints
// "gamma function is infinite" and returns 0. Overflows to infinity above
// about 35 without a message; a NaN comes back unchanged.
float gamma(float x);

}  // namespace numkit
