#include "matinv.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sv::gridkrig {

namespace {

#ifdef __SSE2__
// The order-10 case that the kriging meets almost always, in vector
// registers: a padded copy with columns of 12 rows (rows 10 and 11 are
// padding that no result reads), three vectors per column. Every element of
// the result sees the operations of the general routine below, in the same
// order: the vector lanes divide, multiply and add one element each, and the
// pivot row is kept out of a column's update by selecting the old value.
// Each elimination step is compiled for its own step number, so that its
// loops and lane masks are fixed.
constexpr int n10 = 10, ld = 12, nv = 3;
using Padded = float[n10 * ld];

inline __m128 select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Lanes of vector v whose rows lie in [from, to).
inline __m128 rows_between(int v, int from, int to) {
  const __m128 row = _mm_setr_ps(static_cast<float>(4 * v), static_cast<float>(4 * v + 1),
                                 static_cast<float>(4 * v + 2), static_cast<float>(4 * v + 3));
  return _mm_and_ps(_mm_cmpge_ps(row, _mm_set1_ps(static_cast<float>(from))),
                    _mm_cmplt_ps(row, _mm_set1_ps(static_cast<float>(to))));
}

template <int s>
bool step10(Padded& w, int32_t* ik, int32_t* jk) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  auto col = [&w](int c, int v) { return w + ld * c + 4 * v; };

  // Rows s to 9 take part in the pivot search; a row below s, a padding row
  // or a NaN counts as 0, which never wins.
  __m128 live[nv], best = _mm_setzero_ps();
  for (int v = 0; v < nv; ++v) live[v] = rows_between(v, s, n10);
  for (int c = s; c < n10; ++c)
    for (int v = s / 4; v < nv; ++v) {
      const __m128 mag = _mm_and_ps(_mm_andnot_ps(sign, _mm_load_ps(col(c, v))), live[v]);
      best = _mm_max_ps(mag, best);  // a NaN in the first operand yields the second
    }
  best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
  best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
  if (!(_mm_cvtss_f32(best) > 0.0f)) return false;  // every element left is 0: singular
  // The first element of that magnitude in column-by-column order, as the
  // strict comparison of the general routine finds it.
  int pr = -1, pc = -1;
  for (int c = s; c < n10 && pr < 0; ++c) {
    int bits = 0;
    for (int v = s / 4; v < nv; ++v) {
      const __m128 hit = _mm_and_ps(_mm_cmpeq_ps(_mm_andnot_ps(sign, _mm_load_ps(col(c, v))), best), live[v]);
      bits |= _mm_movemask_ps(hit) << (4 * v);
    }
    if (bits) pr = __builtin_ctz(static_cast<unsigned>(bits)), pc = c;
  }
  ik[s] = pr + 1;
  jk[s] = pc + 1;
  const float amax = w[ld * pc + pr];

  // Rows s and pr each lie in one vector of a column (vs, vp), picked out by
  // a lane mask. A column is rewritten whole, selecting lanes, never element
  // by element: its next loads are whole vectors.
  constexpr int vs = s / 4;
  const int vp = pr / 4;
  const __m128 rows = rows_between(vs, s, s + 1);
  const __m128 prow = rows_between(vp, pr, pr + 1);
  if (pr != s) {
    for (int c = 0; c < n10; ++c) {
      const __m128 save = _mm_set1_ps(-w[ld * c + s]);
      const __m128 other = _mm_set1_ps(w[ld * c + pr]);
      __m128 xs = select(rows, other, _mm_load_ps(col(c, vs)));
      if (vp == vs) {
        xs = select(prow, save, xs);
      } else {
        _mm_store_ps(col(c, vp), select(prow, save, _mm_load_ps(col(c, vp))));
      }
      _mm_store_ps(col(c, vs), xs);
    }
  }
  if (pc != s) {
    for (int v = 0; v < nv; ++v) {
      const __m128 save = _mm_load_ps(col(s, v));
      _mm_store_ps(col(s, v), _mm_load_ps(col(pc, v)));
      _mm_store_ps(col(pc, v), _mm_xor_ps(save, sign));
    }
  }
  const __m128 am = _mm_set1_ps(amax);
  // Row s before and after its division by the pivot.
  alignas(16) float rowk[ld], rowd[ld];
  for (int c = 0; c < n10; ++c) rowk[c] = w[ld * c + s];
  rowk[10] = rowk[11] = 1.0f;
  for (int v = 0; v < nv; ++v) _mm_store_ps(rowd + 4 * v, _mm_div_ps(_mm_load_ps(rowk + 4 * v), am));
  __m128 ks[nv];
  for (int v = 0; v < nv; ++v) {
    ks[v] = _mm_xor_ps(_mm_div_ps(_mm_load_ps(col(s, v)), am), sign);
    _mm_store_ps(col(s, v), v == vs ? select(rows, _mm_set1_ps(1.0f / amax), ks[v]) : ks[v]);
  }
  for (int c = 0; c < n10; ++c) {
    if (c == s) continue;
    const __m128 tv = _mm_set1_ps(rowk[c]);
    for (int v = 0; v < nv; ++v) {
      const __m128 upd = _mm_add_ps(_mm_load_ps(col(c, v)), _mm_mul_ps(ks[v], tv));
      _mm_store_ps(col(c, v), v == vs ? select(rows, _mm_set1_ps(rowd[c]), upd) : upd);
    }
  }
  return true;
}

template <int... s>
bool steps10(Padded& w, int32_t* ik, int32_t* jk, std::integer_sequence<int, s...>) {
  return (step10<s>(w, ik, jk) && ...);  // stops at the first singular step
}

bool matinv10(const float* a, float* array, int32_t* ik, int32_t* jk) {
  alignas(16) Padded w;
  for (int c = 0; c < n10; ++c) {
    for (int r = 0; r < n10; ++r) w[ld * c + r] = a[n10 * c + r];
    w[ld * c + 10] = w[ld * c + 11] = 0.0f;
  }
  const bool regular = steps10(w, ik, jk, std::make_integer_sequence<int, n10>());
  if (regular) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int s = n10 - 1; s >= 0; --s) {
      const int j = ik[s] - 1;
      if (j > s) {
        for (int v = 0; v < nv; ++v) {
          float* cs = w + ld * s + 4 * v;
          float* cj = w + ld * j + 4 * v;
          const __m128 save = _mm_load_ps(cs);
          _mm_store_ps(cs, _mm_xor_ps(_mm_load_ps(cj), sign));
          _mm_store_ps(cj, save);
        }
      }
      const int i = jk[s] - 1;
      if (i > s) {
        for (int c = 0; c < n10; ++c) {
          const float save = w[ld * c + s];
          w[ld * c + s] = -w[ld * c + i];
          w[ld * c + i] = save;
        }
      }
    }
  }
  for (int c = 0; c < n10; ++c)
    for (int r = 0; r < n10; ++r) array[n10 * c + r] = w[ld * c + r];
  return regular;
}
#endif

// The general routine, for any order. Indices are 0-based (row r, column c,
// step s); ik/jk hold 1-based positions. The loops skip the pivot row and
// column by splitting their ranges instead of testing inside them, so that
// the element updates, which are independent of each other, can run in
// vector registers; every element sees the same operations in the same order
// as step by step.
struct Block {
  float* array;
  int32_t n, d;
  float* col(int c) const { return array + static_cast<ptrdiff_t>(d) * c; }
};

void copy_in(const float* a, const Block& b) {
  for (int c = 0; c < b.n; ++c) {
    const float* src = a + static_cast<ptrdiff_t>(b.d) * c;
    float* dst = b.col(c);
    for (int r = 0; r < b.n; ++r) dst[r] = src[r];
  }
}

// Step s's pivot, 0 when every element left is 0; its row and column go to
// ik/jk when there is one. Only a strictly larger magnitude replaces the
// pivot: ties keep the first in column-by-column order, and NaN never wins.
float find_pivot(const Block& b, int s, int32_t* ik, int32_t* jk) {
  float amax = 0.0f, big = 0.0f;
  int pr = -1, pc = -1;
  for (int c = s; c < b.n; ++c) {
    const float* cc = b.col(c);
    for (int r = s; r < b.n; ++r) {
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
  return amax;
}

// Brings step s's pivot to row s and column s.
void interchange(const Block& b, int s, const int32_t* ik, const int32_t* jk) {
  float* cs = b.col(s);
  const int i = ik[s] - 1;
  if (i != s) {
    for (int c = 0; c < b.n; ++c) {
      float* cc = b.col(c);
      const float save = cc[s];
      cc[s] = cc[i];
      cc[i] = -save;
    }
  }
  const int j = jk[s] - 1;
  if (j != s) {
    float* cj = b.col(j);
    for (int r = 0; r < b.n; ++r) {
      const float save = cs[r];
      cs[r] = cj[r];
      cj[r] = -save;
    }
  }
}

// Step s's elimination with the pivot amax at row s and column s.
void eliminate(const Block& b, int s, float amax) {
  const int n = b.n;
  float* cs = b.col(s);
  for (int r = 0; r < s; ++r) cs[r] = -(cs[r] / amax);
  for (int r = s + 1; r < n; ++r) cs[r] = -(cs[r] / amax);
  for (int c = 0; c < n; ++c) {
    if (c == s) continue;
    float* __restrict cc = b.col(c);
    const float* __restrict ks = cs;
    const float t = cc[s];
    for (int r = 0; r < s; ++r) cc[r] = cc[r] + ks[r] * t;
    for (int r = s + 1; r < n; ++r) cc[r] = cc[r] + ks[r] * t;
  }
  for (int c = 0; c < n; ++c)
    if (c != s) b.col(c)[s] = b.col(c)[s] / amax;
  cs[s] = 1.0f / amax;
}

// Undoes the interchanges, last step first.
void undo_interchanges(const Block& b, const int32_t* ik, const int32_t* jk) {
  for (int s = b.n - 1; s >= 0; --s) {
    const int j = ik[s] - 1;
    if (j > s) {
      float* cs = b.col(s);
      float* cj = b.col(j);
      for (int r = 0; r < b.n; ++r) {
        const float save = cs[r];
        cs[r] = -cj[r];
        cj[r] = save;
      }
    }
    const int i = jk[s] - 1;
    if (i > s) {
      for (int c = 0; c < b.n; ++c) {
        float* cc = b.col(c);
        const float save = cc[s];
        cc[s] = -cc[i];
        cc[i] = save;
      }
    }
  }
}

}  // namespace

void matinv(const float* a, float* array, int32_t n, int32_t d, int32_t* ik, int32_t* jk) {
  if (!matinv_quiet(a, array, n, d, ik, jk)) std::cout << matinv_warning << '\n';
}

bool matinv_quiet(const float* a, float* array, int32_t n, int32_t d, int32_t* ik, int32_t* jk) {
#ifdef __SSE2__
  if (n == 10 && d == 10) return matinv10(a, array, ik, jk);
#endif
  const Block b{array, n, d};
  copy_in(a, b);
  for (int s = 0; s < n; ++s) {
    const float amax = find_pivot(b, s, ik, jk);
    if (amax == 0.0f) return false;
    interchange(b, s, ik, jk);
    eliminate(b, s, amax);
  }
  undo_interchanges(b, ik, jk);
  return true;
}

}  // namespace sv::gridkrig
