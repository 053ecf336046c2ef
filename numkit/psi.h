// Digamma ψ(x) = Γ'(x)/Γ(x) by the series −γ + Σ (x−1)/(n·(n+x−1)), cut
// off at the first term of magnitude 1e-4 or less. The cut-off leaves the
// result up to about 0.01 above the true value for 0 < x < 1.
#pragma once

namespace numkit {

// A NaN or infinite x returns NaN (+∞ for +∞) rather than looping forever.
float psi(float x);

}  // namespace numkit
