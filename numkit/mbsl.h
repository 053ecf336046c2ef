// K_ν(r), the modified Bessel function of the second kind of order 0 < ν < 1,
// with the cut-off rule that fitgram's model relies on.
#pragma once

namespace numkit {

// Series value for ν <= 0.5 up to r = 6; for ν > 0.5 the smaller of series
// and large-argument value up to r = 2 and at r = 6 itself, the
// large-argument value in between; exactly 0 beyond r = 6.
// ν outside (0, 1) prints "I am not authorized to attempt that", r <= 0
// prints "that is infinite - no way jose"; both return 0 (so does a NaN).
float mbsl(float nu, float r);

}  // namespace numkit
