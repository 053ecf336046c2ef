#include "numkit/lu_matinv.h"

#include <cmath>
#include <cstddef>
#include <memory>

namespace numkit {

namespace {

// Element (i, j), both counted from 1, of a column-major block.
inline std::size_t at(int i, int j, int np) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(np);
}

}  // namespace

void ludcmp(float* a, int n, int np, int* indx, float& d) {
  const float tiny = 1e-20f;
  // Room for the scale factors of fitgram's matrices (never more than 4);
  // a larger order gets a buffer of its own instead of running off the end.
  static float vv_static[500];
  std::unique_ptr<float[]> vv_large;
  float* vv = vv_static;  // vv[i - 1] belongs to row i
  if (n > 500) {
    vv_large = std::make_unique<float[]>(static_cast<std::size_t>(n));
    vv = vv_large.get();
  }

  d = 1.0f;
  for (int i = 1; i <= n; ++i) {
    float aamax = 0.0f;
    for (int j = 1; j <= n; ++j)
      if (std::fabs(a[at(i, j, np)]) > aamax) aamax = std::fabs(a[at(i, j, np)]);
    vv[i - 1] = 1.0f / aamax;
  }

  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      float sum = a[at(i, j, np)];
      for (int k = 1; k < i; ++k) sum = sum - a[at(i, k, np)] * a[at(k, j, np)];
      a[at(i, j, np)] = sum;
    }
    float big = 0.0f;
    // When every candidate is NaN none compares >= 0; the row stays in place.
    int imax = j;
    for (int i = j; i <= n; ++i) {
      float sum = a[at(i, j, np)];
      for (int k = 1; k < j; ++k) sum = sum - a[at(i, k, np)] * a[at(k, j, np)];
      a[at(i, j, np)] = sum;
      const float dum = vv[i - 1] * std::fabs(sum);
      if (dum >= big) {  // ties go to the later row
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= n; ++k) {
        const float dum = a[at(imax, k, np)];
        a[at(imax, k, np)] = a[at(j, k, np)];
        a[at(j, k, np)] = dum;
      }
      d = -d;
      vv[imax - 1] = vv[j - 1];
    }
    indx[j - 1] = imax;
    if (a[at(j, j, np)] == 0.0f) a[at(j, j, np)] = tiny;
    if (j != n) {
      const float dum = 1.0f / a[at(j, j, np)];
      for (int i = j + 1; i <= n; ++i) a[at(i, j, np)] = a[at(i, j, np)] * dum;
    }
  }
}

void lubksb(const float* a, int n, int np, const int* indx, float* b) {
  int ii = 0;
  for (int i = 1; i <= n; ++i) {
    const int ll = indx[i - 1];
    float sum = b[ll - 1];
    b[ll - 1] = b[i - 1];
    if (ii != 0) {
      for (int k = ii; k < i; ++k) sum = sum - a[at(i, k, np)] * b[k - 1];
    } else if (sum != 0.0f) {
      ii = i;
    }
    b[i - 1] = sum;
  }
  for (int i = n; i >= 1; --i) {
    float sum = b[i - 1];
    for (int k = i + 1; k <= n; ++k) sum = sum - a[at(i, k, np)] * b[k - 1];
    b[i - 1] = sum / a[at(i, i, np)];
  }
}

void lu_matinv(float* a, float* y, int n, int np, int* indx) {
  static float d;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) y[at(i, j, np)] = 0.0f;
    y[at(j, j, np)] = 1.0f;
  }
  ludcmp(a, n, np, indx, d);
  for (int j = 1; j <= n; ++j) lubksb(a, n, np, indx, y + at(1, j, np));
}

}  // namespace numkit
