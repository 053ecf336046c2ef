// Gauss-Jordan inversion with full pivoting, in single precision.
#pragma once
#include <cstdint>

namespace sv::gridkrig {

// Inverts the leading n x n block of `a` (column-major, leading dimension d)
// into `array`; `a` is not changed. ik/jk (at least n each) receive the row
// and column of each step's pivot. An all-zero remaining block writes
// "SMATINV3: Warning - matrix is singular." on std::cout and returns at once,
// leaving `array` partly processed.
void matinv(const float* a, float* array, int32_t n, int32_t d, int32_t* ik, int32_t* jk);

// The console line of a singular matrix.
inline const char* const matinv_warning = "SMATINV3: Warning - matrix is singular.";

// matinv without the console line: false where matinv writes it, leaving
// `array`, ik and jk as matinv leaves them.
bool matinv_quiet(const float* a, float* array, int32_t n, int32_t d, int32_t* ik, int32_t* jk);

}  // namespace sv::gridkrig
