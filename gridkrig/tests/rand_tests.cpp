#include <gtest/gtest.h>

#include <cmath>

#include "gridkrig/rand.h"

using namespace sv::gridkrig;

namespace {

struct Fresh : ::testing::Test {
  void SetUp() override { rand_reset(); }
};

std::vector<float> draws(int32_t seed, int n) {
  std::vector<float> v;
  for (int q = 0; q < n; ++q) v.push_back(rand_unif(seed));
  return v;
}

// Makes the next draws of an unseeded-looking generator give chosen uniform
// numbers: in the first 31 steps the first operand of step s is entry 23 + s,
// which no earlier step has written.
void force_uniforms(const std::vector<uint32_t>& low24) {
  rand_reset();
  randcom.flag = 1;
  randcom.i = 0;
  randcom.j = 23;
  randcom.k = 54;
  for (int p = 0; p < 55; ++p) randcom.table[p] = 0x01000000u * static_cast<uint32_t>(p + 1);
  uint32_t prev = randcom.table[0];
  for (size_t s = 1; s <= low24.size(); ++s) {
    randcom.table[23 + s] = low24[s - 1] - prev;
    prev = low24[s - 1];
  }
}

}  // namespace

TEST_F(Fresh, FirstUniformsOfTheProgramSeed) {
  const uint32_t low[] = {1569078, 59098, 14915631, 9359233, 16693932};
  const float approx[] = {0.0935243f, 0.0035225f, 0.889041f, 0.557854f, 0.995036f};
  for (int q = 0; q < 5; ++q) {
    float u = rand_unif(11111111);
    EXPECT_EQ(randcom.table[randcom.i] & 0xFFFFFFu, low[q]) << q;
    EXPECT_EQ(u, static_cast<float>(low[q]) / 16777215.0f) << q;
    EXPECT_NEAR(u, approx[q], 1e-6) << q;
  }
}

TEST_F(Fresh, SeedsAtOrBelowZeroTakeTheDefault) {
  const auto ref = draws(31415926, 60);
  for (int32_t seed : {0, -5}) {
    rand_reset();
    EXPECT_EQ(draws(seed, 60), ref) << seed;
  }
  rand_reset();
  EXPECT_NE(draws(31415927, 60), ref);
}

TEST_F(Fresh, LaterSeedsAndTheVectorContinueTheSequence) {
  const auto ref = draws(11111111, 8);
  rand_reset();
  EXPECT_EQ(rand_unif(11111111), ref[0]);
  EXPECT_EQ(rand_unif(22222), ref[1]);  // a second seed is ignored
  float v[3];
  rand_vec_unif(5, v, 3);
  EXPECT_EQ(std::vector<float>(v, v + 3), std::vector<float>(ref.begin() + 2, ref.begin() + 5));
  rand_vec_unif(5, v, 0);  // draws nothing
  EXPECT_EQ(rand_unif(0), ref[5]);
}

TEST_F(Fresh, VectorWithNothingToDrawStillSeeds) {
  rand_vec_unif(11111111, nullptr, 0);
  EXPECT_EQ(randcom.flag, 1);
  const float first = rand_unif(0);
  rand_reset();
  EXPECT_EQ(first, rand_unif(11111111));
}

TEST_F(Fresh, GaussianTables) {
  rand_gaussian(1.0f, 0.0f);
  const GaussTables& t = rand_gaussian_tables();
  EXPECT_EQ(t.dx, 0.060301508754491806);
  EXPECT_NEAR(t.x[199], 6.0, 3e-7);
  EXPECT_NEAR(t.x[100], 0.0302, 1e-4);
  EXPECT_NEAR(t.erf[100], 0.512, 1e-3);
  EXPECT_NEAR(t.erf[199], 1.0, 1e-6);
  EXPECT_LT(t.erf[199], 1.0);
  for (int q = 1; q < 200; ++q) EXPECT_GT(t.erf[q], t.erf[q - 1]);
  // The bin search starts at or before the first node above the bin's probability.
  for (int b = 1; b <= 200; ++b) {
    const int j = t.intv[b - 1];
    ASSERT_GE(j, 2);
    const double pb = static_cast<float>(b - 1) * (1.0f / 199.0f);
    if (j < 200) {
      EXPECT_LT(pb, t.erf[j - 1]) << b;
    }
    EXPECT_GE(pb, t.erf[j - 2]) << b;
  }
  // rand_vec_gaussian has not been called: its tables are not built.
  EXPECT_EQ(rand_vec_gaussian_tables().init, 0);
}

TEST_F(Fresh, FirstGaussianWithTheDefaultSeed) {
  const float u = rand_unif(0);
  EXPECT_NEAR(u, 0.5134004f, 1e-7);
  rand_reset();
  EXPECT_NEAR(rand_gaussian(1.0f, 0.0f), 0.0336f, 1e-4);
}

TEST_F(Fresh, GaussianScaleAndShiftUseTheSameUniform) {
  std::vector<float> z;
  for (int q = 0; q < 20; ++q) z.push_back(rand_gaussian(1.0f, 0.0f));
  rand_reset();
  for (int q = 0; q < 20; ++q) EXPECT_EQ(rand_gaussian(2.0f, 5.0f), 2.0f * z[q] + 5.0f) << q;
}

TEST(RandGaussian, EndsOfTheUniformRange) {
  force_uniforms({0, 0xFFFFFF});
  EXPECT_EQ(rand_gaussian(1.0f, 0.0f), -6.0f);  // u = 0
  // u = 1 lies above the last tabulated probability: extrapolated past the last node.
  const float top = rand_gaussian(1.0f, 0.0f);
  EXPECT_GT(top, 6.0f);
  EXPECT_LT(top, 7.0f);
  force_uniforms({0});
  float v[1];
  rand_vec_gaussian(1.0f, 0.0f, v, 1);
  EXPECT_EQ(v[0], -6.0f);
}

TEST_F(Fresh, VectorGaussianHasItsOwnTablesAndAgreesClosely) {
  std::vector<float> z;
  for (int q = 0; q < 200; ++q) z.push_back(rand_gaussian(1.0f, 0.0f));
  rand_reset();
  std::vector<float> v(200);
  rand_vec_gaussian(1.0f, 0.0f, v.data(), 200);
  EXPECT_EQ(rand_gaussian_tables().init, 0);
  for (int q = 0; q < 200; ++q) EXPECT_NEAR(v[q], z[q], 1e-5) << q;
  // Sample moments of many draws.
  std::vector<float> big(20000);
  rand_vec_gaussian(2.0f, 1.0f, big.data(), 20000);
  double s = 0, ss = 0;
  for (float b : big) s += b, ss += b * b;
  const double mean = s / 20000, var = ss / 20000 - mean * mean;
  EXPECT_NEAR(mean, 1.0, 0.05);
  EXPECT_NEAR(var, 4.0, 0.2);
}

TEST_F(Fresh, HermiteWithoutSkewOrExcessKurtosisIsNormal) {
  std::vector<float> z;
  for (int q = 0; q < 50; ++q) z.push_back(rand_gaussian(1.0f, 0.0f));
  rand_reset();
  for (int q = 0; q < 50; ++q) EXPECT_NEAR(rand_hermite(0.0f, 3.0f, q == 0 ? 1 : 0), z[q], 2e-3) << q;
  const HermiteTables& t = rand_hermite_tables();
  EXPECT_EQ(t.xx[0], -6.0f);
  EXPECT_EQ(t.xx[1], -6.0f + 0.0060030017f);
  EXPECT_NEAR(t.xx[1999], 6.0f, 1e-3);
  EXPECT_NEAR(t.xerf[1999], 1.0f, 1e-4);
}

TEST_F(Fresh, HermiteTablesChangeOnlyOnRequest) {
  // Reference: two draws from the skewed table.
  rand_hermite(0.5f, 3.0f, 1);
  const float skewed = rand_hermite(0.5f, 3.0f, 0);
  rand_reset();
  rand_hermite(0.5f, 3.0f, 1);
  EXPECT_EQ(rand_hermite(0.0f, 3.0f, 0), skewed);  // new moments, old table
  EXPECT_EQ(rand_hermite_tables().xmu3, 0.0f);     // the moments are recorded at every call
  rand_reset();
  rand_hermite(0.5f, 3.0f, 1);
  EXPECT_NE(rand_hermite(0.0f, 3.0f, 1), skewed);  // rebuilt with the new moments
}
