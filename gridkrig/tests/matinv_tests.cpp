#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

#include "matinv.h"

using namespace gridkrig;

namespace {

struct Inversion {
  std::vector<float> a, array;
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

float at(const Inversion& r, int d, int i, int j) { return r.array[(i - 1) + d * (j - 1)]; }

const char* const warning = "SMATINV3: Warning - matrix is singular.\n";

}  // namespace

TEST(Matinv, SmallExamples) {
  struct Case {
    std::vector<float> rows;
    int n, d;
    std::vector<float> inverse;  // row-major, exact single-precision results
  };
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
      for (int j = 1; j <= n; ++j) EXPECT_EQ(at(r, 10, i, j), i == j ? 1.0f : 0.0f);
    }
  }
}

TEST(Matinv, SingularStopsWithWarningAndPartialResult) {
  Inversion r = invert({1, 2, 2, 4}, 2, 2);
  EXPECT_EQ(r.said, warning);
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
  EXPECT_EQ(r.ik[0], 2);
  EXPECT_EQ(r.jk[0], 2);
}

TEST(Matinv, InvertsAMatrixThatNeedsRowAndColumnInterchanges) {
  // Largest entries off the diagonal force interchanges at every step.
  const int n = 10, d = 10;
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
      double s = 0;
      for (int m = 0; m < n; ++m) s += static_cast<double>(rows[i * n + m]) * at(r, d, m + 1, j + 1);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
    }
}
