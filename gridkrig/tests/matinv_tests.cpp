/*
 * Checks the matrix inversion on small exact cases, on its choice of pivots, on singular input,
 * and bit for bit against a plain reference. The helper invert() turns a row-major matrix into
 * column storage, runs matinv, catches what it prints and checks that nothing outside the n x n
 * block was touched. Pivot positions ik and jk and the indices of at() count from 1, while the
 * arrays behind them count from 0. The reference spells out the order of operations that fixes the
 * rounding, so read it before changing the arithmetic of matinv.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

#include "gridkrig/matinv.h"

using namespace sv::gridkrig;

namespace {

struct Inversion {
  std::vector<float> a, array;
  // Room for ten pivots, so n must not exceed 10.
  int32_t ik[10], jk[10];
  std::string said;
};

// Inverts a row-major n x n matrix stored by columns with leading dimension d;
// everything outside the leading block is a sentinel that must survive.
Inversion invert(const std::vector<float>& rows, int n, int d) {
  Inversion r;
  r.a.assign(d * d, 99.0f);
  r.array.assign(d * d, -77.0f);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.a[i + d * j] = rows[i * n + j];
  const std::vector<float> before = r.a;
  std::ostringstream cap;
  // matinv prints its warning to std::cout, so the buffer is swapped for the call. It must be put
  // back before cap is destroyed, or std::cout would keep a dangling buffer.
  auto* old = std::cout.rdbuf(cap.rdbuf());
  matinv(r.a.data(), r.array.data(), n, d, r.ik, r.jk);
  std::cout.rdbuf(old);
  r.said = cap.str();
  EXPECT_EQ(0, std::memcmp(before.data(), r.a.data(), before.size() * sizeof(float))) << "a changed";
  for (int j = 0; j < d; ++j)
    for (int i = 0; i < d; ++i)
      if (i >= n || j >= n) {
        EXPECT_EQ(r.array[i + d * j], -77.0f) << i << "," << j;
      }
  return r;
}

// Element (i, j) counted from 1: with d = 10, (2, 3) is array[1 + 20].
float at(const Inversion& r, int d, int i, int j) { return r.array[(i - 1) + d * (j - 1)]; }

const char* const warning = "SMATINV3: Warning - matrix is singular.\n";

}  // namespace

TEST(Matinv, SmallExamples) {
  struct Case {
    std::vector<float> rows;
    int n, d;
    std::vector<float> inverse;  // row-major, exact single-precision results
  };
  // The determinant of {4, 7, 2, 6} is 10, which gives 0.6, -0.7, -0.2, 0.4; rounding on the way
  // leaves the first one float below 0.6. The leading dimension must not change the result.
  const Case cases[] = {
      {{4}, 1, 1, {0.25f}},
      {{-8}, 1, 10, {-0.125f}},
      {{4, 7, 2, 6}, 2, 2, {0.59999996f, -0.7f, -0.2f, 0.4f}},
      {{4, 7, 2, 6}, 2, 10, {0.59999996f, -0.7f, -0.2f, 0.4f}},
      {{0, 1, 1, 0}, 2, 3, {0, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    Inversion r = invert(c.rows, c.n, c.d);
    EXPECT_EQ(r.said, "");
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j)
        EXPECT_EQ(at(r, c.d, i, j), c.inverse[(i - 1) * c.n + (j - 1)]) << "n=" << c.n << " (" << i << "," << j << ")";
  }
}

TEST(Matinv, IdentityIsReturnedUnchanged) {
  for (int n : {1, 3, 10}) {
    std::vector<float> rows(n * n, 0.0f);
    for (int i = 0; i < n; ++i) rows[i * n + i] = 1.0f;
    Inversion r = invert(rows, n, 10);
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(r.ik[i - 1], i);
      EXPECT_EQ(r.jk[i - 1], i);
      // Elimination can leave a zero with a minus sign; EXPECT_EQ takes -0 and 0 as equal.
      for (int j = 1; j <= n; ++j) EXPECT_EQ(at(r, 10, i, j), i == j ? 1.0f : 0.0f);
    }
  }
}

TEST(Matinv, SingularStopsWithWarningAndPartialResult) {
  Inversion r = invert({1, 2, 2, 4}, 2, 2);
  EXPECT_EQ(r.said, warning);
  // The pivot 4 at (2,2) is moved to (1,1) by a row and a column interchange, each with a change
  // of sign, giving {4, -2, -2, 1}. Eliminating leaves 1 + 0.5 * -2 = 0 at (2,2), so the second
  // step finds no pivot. The routine stops there and the interchanges are not undone.
  EXPECT_EQ(r.ik[0], 2);
  EXPECT_EQ(r.jk[0], 2);
  EXPECT_EQ(at(r, 2, 1, 1), 0.25f);
  EXPECT_EQ(at(r, 2, 1, 2), -0.5f);
  EXPECT_EQ(at(r, 2, 2, 1), 0.5f);
  EXPECT_EQ(at(r, 2, 2, 2), 0.0f);

  EXPECT_EQ(invert({0}, 1, 1).said, warning);
  EXPECT_EQ(invert({0, 0, 0, 0}, 2, 10).said, warning);
}

TEST(Matinv, TiesGoToTheLowerColumnThenTheLowerRow) {
  // 5 at (2,1) and (1,2): column 1 is searched first.
  Inversion r = invert({1, 5, 5, 1}, 2, 2);
  EXPECT_EQ(r.ik[0], 2);
  EXPECT_EQ(r.jk[0], 1);
  // 5 and -5 in column 1: the lower row.
  r = invert({5, 1, -5, 2}, 2, 2);
  EXPECT_EQ(r.ik[0], 1);
  EXPECT_EQ(r.jk[0], 1);
  // A NaN is never taken as pivot.
  r = invert({NAN, 1, 2, 3}, 2, 2);
  // A comparison with NaN is false, so the search passes over it and takes the 3 at (2,2).
  EXPECT_EQ(r.ik[0], 2);
  EXPECT_EQ(r.jk[0], 2);
}

TEST(Matinv, InvertsAMatrixThatNeedsRowAndColumnInterchanges) {
  // Largest entries off the diagonal force interchanges at every step.
  const int n = 10, d = 10;
  // Since 3 and 10 share no factor, each row and each column gets exactly one large entry, and
  // none falls on the diagonal. Large entries are at least 19, while the nine others in a row add
  // up to at most 13.5, so the matrix cannot be singular.
  std::vector<float> rows(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      rows[i * n + j] = (j == (i * 3 + 1) % n ? 20.0f + static_cast<float>(i) : 0.0f) +
                        static_cast<float>((i * 7 + j * 5) % 11) * 0.25f - 1.0f;
  Inversion r = invert(rows, n, d);
  EXPECT_EQ(r.said, "");
  bool interchanged = false;
  for (int k = 0; k < n; ++k) interchanged = interchanged || r.ik[k] != k + 1 || r.jk[k] != k + 1;
  EXPECT_TRUE(interchanged);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Summed in double, so that the error measured is that of the inverse and not of this check.
      double s = 0;
      for (int m = 0; m < n; ++m) s += static_cast<double>(rows[i * n + m]) * at(r, d, m + 1, j + 1);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
    }
}

namespace {

// The routine written step by step, 1-based, as plainly as it goes, to hold the
// vectorised one to the same bits.
void matinv_reference(const float* a, float* array, int n, int d, int32_t* ik, int32_t* jk, std::ostream& out) {
  auto at = [array, d](int i, int j) -> float& { return array[(i - 1) + d * (j - 1)]; };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) at(i, j) = a[(i - 1) + d * (j - 1)];
  for (int k = 1; k <= n; ++k) {
    // amax keeps the sign of the pivot. The strict comparison below lets the first of equal
    // entries win, and amax stays 0 if the remaining block holds only zeros or NaN.
    float amax = 0.0f;
    for (int j = k; j <= n; ++j)
      for (int i = k; i <= n; ++i)
        if (std::fabs(amax) < std::fabs(at(i, j))) amax = at(i, j), ik[k - 1] = i, jk[k - 1] = j;
    if (amax == 0.0f) {
      out << warning;
      return;
    }
    int i = ik[k - 1];
    if (i != k)
      for (int j = 1; j <= n; ++j) {
        // One of the two exchanged rows changes sign; the undoing at the end takes this into
        // account.
        float save = at(k, j);
        at(k, j) = at(i, j);
        at(i, j) = -save;
      }
    int j = jk[k - 1];
    if (j != k)
      for (int r = 1; r <= n; ++r) {
        float save = at(r, k);
        at(r, k) = at(r, j);
        at(r, j) = -save;
      }
    // The column is divided by the pivot first, since the elimination below uses these negated
    // quotients as multipliers.
    for (int r = 1; r <= n; ++r)
      if (r != k) at(r, k) = -(at(r, k) / amax);
    for (int c = 1; c <= n; ++c) {
      if (c == k) continue;
      // Row k is still undivided here. Dividing it before the elimination would use the pivot
      // twice.
      const float t = at(k, c);
      for (int r = 1; r <= n; ++r)
        if (r != k) at(r, c) = at(r, c) + at(r, k) * t;
    }
    for (int c = 1; c <= n; ++c)
      if (c != k) at(k, c) = at(k, c) / amax;
    at(k, k) = 1.0f / amax;
  }
  // Undoes the interchanges, last one first. Inverting swaps the roles: a row interchange of the
  // matrix becomes a column interchange of the inverse, so ik now moves columns and jk rows. The
  // search started at k, so a recorded position is never below k, and one equal to k needs no
  // move.
  for (int l = 1; l <= n; ++l) {
    const int k = n - l + 1;
    const int j = ik[k - 1];
    if (j > k)
      for (int r = 1; r <= n; ++r) {
        float save = at(r, k);
        at(r, k) = -at(r, j);
        at(r, j) = save;
      }
    const int i = jk[k - 1];
    if (i > k)
      for (int c = 1; c <= n; ++c) {
        float save = at(k, c);
        at(k, c) = -at(i, c);
        at(i, c) = save;
      }
  }
}

}  // namespace

TEST(Matinv, SameBitsAsTheStepByStepRoutine) {
  std::mt19937 gen(17);
  std::uniform_int_distribution<int> order(1, 10), small(-3, 3);
  std::uniform_real_distribution<float> val(-2.0f, 2.0f);
  int singular = 0;
  std::uniform_int_distribution<int> spot(0, 99);
  for (int trial = 0; trial < 6000; ++trial) {
    // Order 10 (the kriging's usual order, inverted by its own code) half the time.
    const int n = trial % 2 ? 10 : order(gen);
    std::vector<float> a(100, 5.0f);
    // Mix general values, small integers (ties, exact zeros), rank-deficient
    // blocks, and general values with a NaN or an infinity.
    const int kind = (trial / 2) % 4;
    // In kind 2 column 0 is all zero, so each of those 1500 matrices is singular whatever its
    // order.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        a[i + 10 * j] = kind == 1   ? static_cast<float>(small(gen))
                        : kind == 2 ? static_cast<float>((i + 1) * (j % 3))
                                    : val(gen);
    if (kind == 3) {
      const int at = spot(gen) % (n * n);
      a[at % n + 10 * (at / n)] = trial % 8 < 4 ? NAN : -INFINITY;
    }
    // Both results start from the same filling and all 100 elements are compared, so a write
    // outside the n x n block shows too.
    std::vector<float> x(100, -1.0f), y(100, -1.0f);
    // Zeroed because a singular matrix ends the work early and leaves the later pivot positions
    // unset.
    int32_t ik1[10] = {}, jk1[10] = {}, ik2[10] = {}, jk2[10] = {};
    std::ostringstream said1, said2;
    auto* old = std::cout.rdbuf(said1.rdbuf());
    matinv(a.data(), x.data(), n, 10, ik1, jk1);
    std::cout.rdbuf(old);
    matinv_reference(a.data(), y.data(), n, 10, ik2, jk2, said2);
    singular += !said1.str().empty();
    ASSERT_EQ(said1.str(), said2.str()) << trial;
    for (int k = 0; k < 100; ++k) {
      // NaN results may differ in payload only if computed differently; compare bits.
      uint32_t bx, by;
      // Comparing bits tells -0 from 0 and lets a NaN equal itself, neither of which == does.
      std::memcpy(&bx, &x[k], 4);
      std::memcpy(&by, &y[k], 4);
      ASSERT_EQ(bx, by) << "trial " << trial << " element " << k;
    }
    ASSERT_EQ(0, std::memcmp(ik1, ik2, sizeof ik1)) << trial;
    ASSERT_EQ(0, std::memcmp(jk1, jk2, sizeof jk1)) << trial;
  }
  // Makes sure the early stop was really exercised and not only the full inversion.
  EXPECT_GT(singular, 100);
}
