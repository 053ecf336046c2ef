#include "matinv.h"

#include <cmath>
#include <cstddef>
#include <iostream>

namespace gridkrig {

namespace {

// The order-10 case that the kriging meets almost always, with the order
// fixed at compile time so that whole columns go through vector registers.
// Row s of a column is computed along with the others and then put back,
// which leaves it as if skipped; every other element sees the operations of
// the general routine below, in the same order.
bool matinv10(const float* a, float* array, int32_t* ik, int32_t* jk) {
  constexpr int n = 10;
  float* m = array;
  for (int i = 0; i < n * n; ++i) m[i] = a[i];
  for (int s = 0; s < n; ++s) {
    float amax = 0.0f, big = 0.0f;
    int pr = -1, pc = -1;
    for (int c = s; c < n; ++c) {
      const float* cc = m + n * c;
      for (int r = s; r < n; ++r) {
        const float mag = std::fabs(cc[r]);
        if (big < mag) {
          big = mag;
          amax = cc[r];
          pr = r;
          pc = c;
        }
      }
    }
    if (pr >= 0) {
      ik[s] = pr + 1;
      jk[s] = pc + 1;
    }
    if (amax == 0.0f) return false;
    float* cs = m + n * s;
    const int i = ik[s] - 1;
    if (i != s) {
      for (int c = 0; c < n; ++c) {
        float* cc = m + n * c;
        const float save = cc[s];
        cc[s] = cc[i];
        cc[i] = -save;
      }
    }
    const int j = jk[s] - 1;
    if (j != s) {
      float* cj = m + n * j;
      for (int r = 0; r < n; ++r) {
        const float save = cs[r];
        cs[r] = cj[r];
        cj[r] = -save;
      }
    }
    const float pivot = cs[s];
    for (int r = 0; r < n; ++r) cs[r] = -(cs[r] / amax);
    cs[s] = pivot;
    for (int c = 0; c < n; ++c) {
      if (c == s) continue;
      float* cc = m + n * c;
      const float t = cc[s];
      for (int r = 0; r < n; ++r) cc[r] = cc[r] + cs[r] * t;
      cc[s] = t;
    }
    for (int c = 0; c < n; ++c)
      if (c != s) m[n * c + s] = m[n * c + s] / amax;
    cs[s] = 1.0f / amax;
  }
  for (int s = n - 1; s >= 0; --s) {
    const int j = ik[s] - 1;
    if (j > s) {
      float* cs = m + n * s;
      float* cj = m + n * j;
      for (int r = 0; r < n; ++r) {
        const float save = cs[r];
        cs[r] = -cj[r];
        cj[r] = save;
      }
    }
    const int i = jk[s] - 1;
    if (i > s) {
      for (int c = 0; c < n; ++c) {
        float* cc = m + n * c;
        const float save = cc[s];
        cc[s] = -cc[i];
        cc[i] = save;
      }
    }
  }
  return true;
}

}  // namespace

// Indices below are 0-based (row r, column c, step s); ik/jk hold 1-based
// positions. The loops skip the pivot row and column by splitting their
// ranges instead of testing inside them, so that the element updates, which
// are independent of each other, can run in vector registers. Every element
// sees exactly the operations of the textbook order.
void matinv(const float* a, float* array, int32_t n, int32_t d, int32_t* ik, int32_t* jk) {
  if (n == 10 && d == 10) {
    if (!matinv10(a, array, ik, jk)) std::cout << "SMATINV3: Warning - matrix is singular." << '\n';
    return;
  }
  auto col = [array, d](int c) { return array + static_cast<ptrdiff_t>(d) * c; };

  for (int c = 0; c < n; ++c) {
    const float* src = a + static_cast<ptrdiff_t>(d) * c;
    float* dst = col(c);
    for (int r = 0; r < n; ++r) dst[r] = src[r];
  }

  for (int s = 0; s < n; ++s) {
    // Only a strictly larger magnitude replaces the pivot: ties keep the
    // first in column-by-column order, and NaN never wins.
    float amax = 0.0f, big = 0.0f;
    int pr = -1, pc = -1;
    for (int c = s; c < n; ++c) {
      const float* cc = col(c);
      for (int r = s; r < n; ++r) {
        const float m = std::fabs(cc[r]);
        if (big < m) {
          big = m;
          amax = cc[r];
          pr = r;
          pc = c;
        }
      }
    }
    if (pr >= 0) {
      ik[s] = pr + 1;
      jk[s] = pc + 1;
    }
    if (amax == 0.0f) {
      std::cout << "SMATINV3: Warning - matrix is singular." << '\n';
      return;
    }
    float* cs = col(s);
    const int i = ik[s] - 1;
    if (i != s) {
      for (int c = 0; c < n; ++c) {
        float* cc = col(c);
        const float save = cc[s];
        cc[s] = cc[i];
        cc[i] = -save;
      }
    }
    const int j = jk[s] - 1;
    if (j != s) {
      float* cj = col(j);
      for (int r = 0; r < n; ++r) {
        const float save = cs[r];
        cs[r] = cj[r];
        cj[r] = -save;
      }
    }
    for (int r = 0; r < s; ++r) cs[r] = -(cs[r] / amax);
    for (int r = s + 1; r < n; ++r) cs[r] = -(cs[r] / amax);
    for (int c = 0; c < n; ++c) {
      if (c == s) continue;
      float* __restrict cc = col(c);
      const float* __restrict ks = cs;
      const float t = cc[s];
      for (int r = 0; r < s; ++r) cc[r] = cc[r] + ks[r] * t;
      for (int r = s + 1; r < n; ++r) cc[r] = cc[r] + ks[r] * t;
    }
    for (int c = 0; c < n; ++c)
      if (c != s) col(c)[s] = col(c)[s] / amax;
    cs[s] = 1.0f / amax;
  }

  // Undo the interchanges, last step first.
  for (int s = n - 1; s >= 0; --s) {
    const int j = ik[s] - 1;
    if (j > s) {
      float* cs = col(s);
      float* cj = col(j);
      for (int r = 0; r < n; ++r) {
        const float save = cs[r];
        cs[r] = -cj[r];
        cj[r] = save;
      }
    }
    const int i = jk[s] - 1;
    if (i > s) {
      for (int c = 0; c < n; ++c) {
        float* cc = col(c);
        const float save = cc[s];
        cc[s] = -cc[i];
        cc[i] = save;
      }
    }
  }
}

}  // namespace gridkrig
