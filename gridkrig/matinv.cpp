#include "matinv.h"

#include <cmath>
#include <iostream>

namespace gridkrig {

void matinv(const float* a, float* array, int32_t n, int32_t d, int32_t* ik, int32_t* jk) {
  // 1-based element (i, j) of a column-major matrix with leading dimension d.
  auto at = [array, d](int i, int j) -> float& { return array[(i - 1) + d * (j - 1)]; };

  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) at(i, j) = a[(i - 1) + d * (j - 1)];

  for (int k = 1; k <= n; ++k) {
    // Only a strictly larger magnitude replaces the pivot: ties keep the
    // first in column-by-column order, and NaN never wins.
    float amax = 0.0f;
    for (int j = k; j <= n; ++j) {
      for (int i = k; i <= n; ++i) {
        if (std::fabs(amax) < std::fabs(at(i, j))) {
          amax = at(i, j);
          ik[k - 1] = i;
          jk[k - 1] = j;
        }
      }
    }
    if (amax == 0.0f) {
      std::cout << "SMATINV3: Warning - matrix is singular." << '\n';
      return;
    }
    int i = ik[k - 1];
    if (i != k) {
      for (int j = 1; j <= n; ++j) {
        float save = at(k, j);
        at(k, j) = at(i, j);
        at(i, j) = -save;
      }
    }
    int j = jk[k - 1];
    if (j != k) {
      for (int r = 1; r <= n; ++r) {
        float save = at(r, k);
        at(r, k) = at(r, j);
        at(r, j) = -save;
      }
    }
    for (int r = 1; r <= n; ++r)
      if (r != k) at(r, k) = -(at(r, k) / amax);
    for (int c = 1; c <= n; ++c) {
      if (c == k) continue;
      const float t = at(k, c);
      for (int r = 1; r <= n; ++r)
        if (r != k) at(r, c) = at(r, c) + at(r, k) * t;
    }
    for (int c = 1; c <= n; ++c)
      if (c != k) at(k, c) = at(k, c) / amax;
    at(k, k) = 1.0f / amax;
  }

  for (int l = 1; l <= n; ++l) {
    const int k = n - l + 1;
    const int j = ik[k - 1];
    if (j > k) {
      for (int r = 1; r <= n; ++r) {
        float save = at(r, k);
        at(r, k) = -at(r, j);
        at(r, j) = save;
      }
    }
    const int i = jk[k - 1];
    if (i > k) {
      for (int c = 1; c <= n; ++c) {
        float save = at(k, c);
        at(k, c) = -at(i, c);
        at(i, c) = save;
      }
    }
  }
}

}  // namespace gridkrig
