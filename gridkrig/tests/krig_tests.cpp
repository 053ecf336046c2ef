/*
 * Checks the covariance model and the kriging of one sample from its neighbours, first the parts
 * and then the whole. Distances come out already multiplied by the decay, and the covariance takes
 * that scaled distance. krig_update leaves its matrix, weights, estimate and variance in a
 * KrigWork, where the tests read them. Matrices there are stored by columns with leading dimension
 * 10, so element (i, j) is at i + 10 * j. What must be reproducible is compared by bits, the rest
 * within a tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "gridkrig/krig.h"
#include "numkit/functions.h"

using namespace sv::gridkrig;

TEST(Model, Constants) {
  const Model m;
  EXPECT_EQ(m.ct, 1.0f);
  EXPECT_EQ(m.st, 0.0f);
  EXPECT_EQ(m.q11, 0.22f * 0.22f);
  EXPECT_EQ(m.q22, m.q11);
  EXPECT_EQ(m.q12, 0.0f);
  EXPECT_NEAR(m.q11, 0.0484f, 1e-8);
  // g0(0.5) is sqrt(pi / 2), about 1.25331; dividing by it brings r^0.5 K_0.5(r) to 1 as r goes to
  // 0.
  EXPECT_EQ(m.g0m1, 1.0f / numkit::functions::g0(0.5f));
  EXPECT_NEAR(1.0f / m.g0m1, 1.25331f, 2e-5);
}

TEST(Model, SillAndDecayOfTheCovariance) {
  // The defaults are the program's own model, field for field.
  const Model d, spelled(Covariance{0.5625f, 0.22f});
  // memcmp passes only if every byte agrees, so a default that differs in its last bit shows.
  EXPECT_EQ(0, std::memcmp(&d, &spelled, sizeof d));
  EXPECT_EQ(d.h2, 0.75f * 0.75f);
  // C(h) = C0 exp(-A h): order 1/2 makes the von Karman covariance exponential.
  struct Case {
    float sill, decay;
  };
  for (const Case c : {Case{0.5625f, 0.22f}, Case{2.0f, 0.05f}, Case{0.1f, 1.5f}}) {
    const Model m(Covariance{c.sill, c.decay});
    EXPECT_EQ(m.q11, c.decay * c.decay);
    EXPECT_EQ(m.q12, 0.0f);
    for (float h : {0.5f, 3.0f, 10.0f}) {
      const float r = m.distance(-72.0f, 0.0f, -72.0f, h / Model::kmdeg);  // north, where floats are fine
      EXPECT_NEAR(r, c.decay * h, 1e-4f * c.decay * h) << h;
      EXPECT_NEAR(m.covariance(r), c.sill * std::exp(-c.decay * h), 2e-3f * c.sill)
          << c.sill << " " << c.decay << " " << h;
    }
  }
}

TEST(Model, DistanceShrinksEastWestWithLatitude) {
  const Model m;
  // 0.01 degree is 1.111 km along a meridian and 1.111 * cos(40.5) = 0.845 km along this parallel;
  // dividing by the decay 0.22 gives back km. Near 72, neighbouring floats lie about 7.6e-6
  // degrees apart, nearly 1e-3 km, so the tolerance cannot be much tighter.
  EXPECT_NEAR(m.distance(-72.01f, 40.5f, -72.0f, 40.5f) / 0.22f, 0.845f, 1e-3);
  EXPECT_NEAR(m.distance(-72.0f, 40.49f, -72.0f, 40.5f) / 0.22f, 1.111f, 1e-3);
  EXPECT_EQ(m.distance(-72.0f, 40.5f, -72.0f, 40.5f), 0.0f);
  // Both orders of a pair agree bit for bit, the property the cache relies on.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> ux(-73.9f, -71.6f), uy(39.95f, 41.1f);
  for (int t = 0; t < 2000; ++t) {
    const float xa = ux(gen), ya = uy(gen), xb = ux(gen), yb = uy(gen);
    const float r1 = m.distance(xa, ya, xb, yb), r2 = m.distance(xb, yb, xa, ya);
    ASSERT_EQ(0, std::memcmp(&r1, &r2, sizeof r1)) << xa << " " << ya << " " << xb << " " << yb;
  }
}

TEST(Model, CovarianceIsExponentialAtOrderOneHalf) {
  const Model m;
  EXPECT_EQ(m.covariance(0.0f), 0.0f);  // the diagonal is set apart; zero distance adds nothing
  // r^0.5 K_0.5(r) / g0(0.5) = exp(-r): series value up to r = 1, large-argument beyond 4.
  for (float r : {0.01f, 0.22f, 0.44f, 1.0f, 2.5f, 4.5f, 9.0f})
    EXPECT_NEAR(m.covariance(r), 0.5625f * std::exp(-r), 2e-4f * 0.5625f) << r;
}

TEST(Model, DirectCovarianceMatchesTheLibrarysBesselFunction) {
  const Model m;
  // Around the cut at 4 and far beyond, including the largest distances of
  // the region (some 250 km, r near 55).
  std::vector<float> rs;
  float r0 = 4.0f;
  // Goes 20000 floats below 4; the next loop climbs from there one float at a time, so its 40000
  // values take in every float from about 3.995 to 4.0095, on both sides of the cut.
  for (int k = 0; k < 20000; ++k) r0 = std::nextafter(r0, 0.0f);
  for (float r = r0; rs.size() < 40000; r = std::nextafter(r, 5.0f)) rs.push_back(r);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> far(4.0f, 60.0f), near(1e-4f, 4.0f);
  for (int t = 0; t < 20000; ++t) rs.push_back(far(gen)), rs.push_back(near(gen));
  for (float r : rs) {
    const float a = m.covariance(r), b = m.covariance_direct(r);
    ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << r;
  }
}

namespace {

const Model model;

struct Table {
  std::vector<float> x, y, z, sd;
  // The view is made of bare pointers into the vectors. Take it after the last add, since
  // push_back can move the data, and do not let it outlive the table.
  SampleView view() const { return {x.data(), y.data(), z.data(), sd.data()}; }
  int32_t add(float xi, float yi, float zi, float si) {
    x.push_back(xi), y.push_back(yi), z.push_back(zi), sd.push_back(si);
    return static_cast<int32_t>(x.size()) - 1;
  }
};

// Three samples on the parallel 40.5 N, 1 km apart. The update needs no box,
// so they sit at the meridian 0, where single precision resolves the steps finely.
Table parallel(float zmid, float smid) {
  Table t;
  const float c = std::cos(((40.5f * 0.5f + 40.5f * 0.5f) * Model::pi) / 180.0f);
  // 1 km in degrees of longitude at this latitude, about 1 / (0.7604 * 111.1) = 0.0118.
  const float step = 1.0f / (c * Model::kmdeg);
  t.add(-step, 40.5f, 2.0f, 0.1f);
  t.add(0.0f, 40.5f, zmid, smid);
  t.add(step, 40.5f, 4.0f, 0.1f);
  return t;
}

}  // namespace

TEST(KrigUpdate, ThreeSamplesOnAParallel) {
  const Table t = parallel(10.0f, 0.5f);
  const int32_t ikrig[] = {0, 2};
  KrigWork w;
  krig_update(model, t.view(), 1, 2, ikrig, w);
  EXPECT_NEAR(model.distance(t.x[0], t.y[0], t.x[1], t.y[1]), 0.22f, 2e-6f);
  EXPECT_NEAR(model.distance(t.x[0], t.y[0], t.x[2], t.y[2]), 0.44f, 4e-6f);
  // The diagonal is the sill 0.5625 raised by 5 percent. It cannot come from covariance(), which
  // returns 0 at distance 0.
  EXPECT_EQ(w.cs[0], 1.05f * (0.75f * 0.75f));
  EXPECT_EQ(w.cs[0], 0.590625f);
  EXPECT_EQ(w.cs[11], w.cs[0]);
  EXPECT_EQ(w.cs[1], w.cs[10]);
  EXPECT_EQ(w.cs[1], model.covariance(model.distance(t.x[0], t.y[0], t.x[2], t.y[2])));
  EXPECT_NEAR(w.cs[1], model.covariance(0.44f), 1e-5f);
  EXPECT_NEAR(w.c0s[0], model.covariance(0.22f), 1e-5f);
  EXPECT_NEAR(w.c0s[1], w.c0s[0], 1e-6f);
  // The neighbours lie equally far on either side, so their weights may differ by rounding only.
  EXPECT_NEAR(w.lambda[0], w.lambda[1], 1e-6f);
  EXPECT_GT(w.lambda[0], 0.0f);
  EXPECT_NEAR(w.zk, w.lambda[0] * 2.0f + w.lambda[1] * 4.0f, 1e-6f);
  EXPECT_GT(w.varkrig, 0.0f);
  // Neighbours this close must bring the variance below the sill, but cannot bring it to zero.
  EXPECT_LT(w.varkrig, 0.5625f);
}

TEST(KrigUpdate, MeasurementPrecisionDecidesBetweenOwnValueAndEstimate) {
  const int32_t ikrig[] = {0, 2};
  KrigWork w;
  // A precise measurement keeps its own value; an imprecise one takes the estimate.
  EXPECT_NEAR(krig_update(model, parallel(10.0f, 1e-4f).view(), 1, 2, ikrig, w), 10.0f, 1e-5f);
  // Kept for comparison with the next call: the sample's own value and deviation do not enter zk,
  // so it is the same for all three tables.
  const float zk = w.zk;
  // The temporary table lives to the end of the full expression, so the view's pointers stay valid
  // during the call.
  EXPECT_NEAR(krig_update(model, parallel(10.0f, 1e4f).view(), 1, 2, ikrig, w), zk, 1e-5f);
  // In between: the variance-weighted mean of the two.
  const float got = krig_update(model, parallel(10.0f, 0.5f).view(), 1, 2, ikrig, w);
  // Each side is weighted by the variance of the other: the larger s2 is against v, the more the
  // estimate counts.
  const double s2 = 0.25, v = w.varkrig;
  EXPECT_NEAR(got, (10.0 * v + zk * s2) / (s2 + v), 1e-5);
}

TEST(KrigUpdate, SwappingNeighboursPermutesTheSystem) {
  Table t;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> off(-0.03f, 0.03f), val(0.0f, 5.0f);
  for (int q = 0; q < 7; ++q) t.add(-72.5f + off(gen), 40.5f + off(gen), val(gen), 0.3f);
  // b is a with samples 2 and 5 exchanged, which sit at positions 1 and 4.
  const int32_t a[] = {1, 2, 3, 4, 5, 6}, b[] = {1, 5, 3, 4, 2, 6};
  KrigWork wa, wb;
  const float za = krig_update(model, t.view(), 0, 6, a, wa);
  const float zb = krig_update(model, t.view(), 0, 6, b, wb);
  EXPECT_NEAR(za, zb, 1e-5f);
  // Entries of the system depend on the pair of samples alone and must be equal. The weights come
  // through the inversion, where another order of the rows can round differently, so they are only
  // near.
  EXPECT_EQ(wa.c0s[1], wb.c0s[4]);
  EXPECT_EQ(wa.cs[1 + 10 * 2], wb.cs[4 + 10 * 2]);
  EXPECT_NEAR(wa.lambda[1], wb.lambda[4], 1e-5f);
  EXPECT_NEAR(wa.lambda[4], wb.lambda[1], 1e-5f);
  EXPECT_NEAR(wa.lambda[0], wb.lambda[0], 1e-5f);
}

TEST(KrigUpdate, CachedPairsGiveTheSameBits) {
  Table t;
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> ux(-72.6f, -72.4f), uy(40.4f, 40.6f), val(-3.0f, 3.0f), sd(0.05f, 2.0f);
  for (int q = 0; q < 60; ++q) t.add(ux(gen), uy(gen), val(gen), sd(gen));
  // One cache serves all 3000 trials. 60 samples form only 1770 pairs, so the same pair comes back
  // many times and in either order.
  CovarianceCache cache(model, t.view(), 60);
  std::uniform_int_distribution<int> pick(0, 59), count(2, 10);
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t p = pick(gen), nkrig = count(gen);
    int32_t ikrig[10];
    for (int i = 0; i < nkrig; ++i) {
      // Draws again until the neighbour is neither p nor one already chosen; with 60 samples and
      // at most 10 neighbours there is one left to find.
      do ikrig[i] = pick(gen);
      while (ikrig[i] == p || std::find(ikrig, ikrig + i, ikrig[i]) != ikrig + i);
    }
    KrigWork w1, w2;
    const float z1 = krig_update(model, t.view(), p, nkrig, ikrig, w1);
    const float z2 = krig_update(model, t.view(), p, nkrig, ikrig, w2, cache);
    ASSERT_EQ(0, std::memcmp(&z1, &z2, sizeof z1)) << trial;
    for (int i = 0; i < nkrig; ++i)
      for (int j = 0; j < nkrig; ++j) ASSERT_EQ(w1.csm1[i + 10 * j], w2.csm1[i + 10 * j]) << trial;
  }
}
