#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "samples/pairs.h"

using namespace sv::samples;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Cloud {
  std::vector<double> lat, lon;
  std::vector<float> gs;
  void add(double la, double lo, float g) {
    lat.push_back(la);
    lon.push_back(lo);
    gs.push_back(g);
  }
};

// Every pair in index order with the reference arithmetic, independent of the
// task machinery of bin_pairs.
BinTotals reference(const Cloud& c, float xbi, int nbin) {
  BinTotals t;
  t.nbin = nbin;
  t.count.assign(nbin + 1, 0);
  t.sum.assign(nbin + 1, ExactSum{});
  const size_t n = c.lat.size();
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const int k = pair_bin(c.lat[i], c.lon[i], c.lat[j], c.lon[j], xbi, nbin);
      if (!k) continue;
      ++t.count[k];
      t.sum[k].add(pair_dif2(c.gs[i], c.gs[j]));
    }
  return t;
}

void expect_same(const BinTotals& a, const BinTotals& b, const std::string& what) {
  ASSERT_EQ(a.nbin, b.nbin) << what;
  for (int k = 1; k <= a.nbin; ++k) {
    EXPECT_EQ(a.count[k], b.count[k]) << what << ", bin " << k;
    EXPECT_TRUE(a.sum[k] == b.sum[k]) << what << ", bin " << k << ": " << a.sum[k].value() << " vs "
                                      << b.sum[k].value();
  }
}

}  // namespace

TEST(PairBin, EdgesOfTheBins) {
  // xlmax 10, nbin 10: xbi is exactly 1 km. 0.009 degree of latitude is 1 km.
  struct Case {
    double lat_j, lon_j;
    int bin;
  };
  const Case cases[] = {
      {32.0, -120.0, 1},       // one position: distance 0
      {32.0135, -120.0, 2},    // 1.5 km along the meridian
      {32.08991, -120.0, 10},  // 9.99 km
      {32.09, -120.0, 0},      // 10 km: bin 11, dropped
      {31.91, -120.0, 0},      // the same southwards
      {33.0, -120.0, 0},       // far beyond
  };
  for (const Case& c : cases) EXPECT_EQ(pair_bin(32.0, -120.0, c.lat_j, c.lon_j, 1.0f, 10), c.bin) << c.lat_j;
  // Not a number anywhere in the positions drops the pair.
  EXPECT_EQ(pair_bin(kNaN, -120.0, 32.0, -120.0, 1.0f, 10), 0);
  EXPECT_EQ(pair_bin(32.0, kInf, 32.0, -120.0, 1.0f, 10), 0);
  // The pair does not depend on which sample comes first.
  EXPECT_EQ(pair_bin(32.1, -119.95, 32.0, -120.0, 1.0f, 20), pair_bin(32.0, -120.0, 32.1, -119.95, 1.0f, 20));
}

TEST(PairBin, MeridianPairOfTheDialogueExample) {
  Cloud c;
  c.add(32.0, -120.0, 2.0f);
  c.add(32.0135, -120.0, 4.0f);
  const BinTotals t = bin_pairs(c.lat, c.lon, c.gs, 1.0f, 10);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(t.count[k], k == 2 ? 1 : 0) << k;
  EXPECT_EQ(t.sum[2].value(), 2.0);
  EXPECT_TRUE(select_bins(t, 1.0f).empty());
}

TEST(ExactSumTest, OrderFreeAndRoundedOnce) {
  // 2^53 + 1 rounds to 2^53 (tie to even); a tiny further term breaks the tie upwards.
  const float big = 9007199254740992.0f, tiny = std::ldexp(1.0f, -20);
  ExactSum a, b;
  a.add(big);
  a.add(1.0f);
  EXPECT_EQ(a.value(), 9007199254740992.0);
  a.add(tiny);
  EXPECT_EQ(a.value(), 9007199254740994.0);
  b.add(tiny);
  b.add(1.0f);
  b.add(big);
  EXPECT_TRUE(a == b);

  // Terms across the whole range of single precision, in two orders.
  std::mt19937 rng(7);
  std::vector<float> v;
  for (int i = 0; i < 2000; ++i)
    v.push_back(std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(rng), int(rng() % 270) - 149));
  v.push_back(std::numeric_limits<float>::max());
  v.push_back(std::numeric_limits<float>::denorm_min());
  ExactSum fwd, bwd;
  for (float x : v) fwd.add(x);
  for (auto it = v.rbegin(); it != v.rend(); ++it) bwd.add(*it);
  EXPECT_TRUE(fwd == bwd);
  EXPECT_EQ(fwd.value(), bwd.value());
  EXPECT_TRUE(std::isfinite(fwd.value()));

  // Many equal terms: exact, however many digits they carry into.
  ExactSum many;
  for (int i = 0; i < 1000; ++i) many.add(0.1f);
  EXPECT_EQ(many.value(), 1000.0 * static_cast<double>(0.1f));

  ExactSum special;
  special.add(1.0f);
  special.add(std::numeric_limits<float>::infinity());
  EXPECT_EQ(special.value(), std::numeric_limits<double>::infinity());
  special.add(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(special.value()));
  EXPECT_EQ(ExactSum{}.value(), 0.0);
}

// The search structure, the fallback near bin edges and the sharing out
// between threads must give exactly what visiting every pair gives.
TEST(BinPairs, FastPathEqualsEveryPair) {
  std::mt19937_64 rng(20240611);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto grain = [&] { return static_cast<float>(uni(-1.0, 9.0)); };

  struct Setup {
    const char* name;
    Cloud cloud;
    float xlmax;
    int nbin;
  };
  std::vector<Setup> setups;
  {
    // The survey box, a lag much shorter than the box: many rows.
    Cloud c;
    for (int i = 0; i < 1500; ++i) c.add(uni(32, 49), uni(-127, -116), grain());
    setups.push_back({"box, 100 km", c, 100.0f, 100});
    setups.push_back({"box, 7 km", c, 7.0f, 500});
    setups.push_back({"box, all pairs", c, 5000.0f, 37});
  }
  {
    // Distances on bin edges: a meridian in steps of exactly 1 km, repeated
    // positions, and columns one lag apart in longitude.
    Cloud c;
    for (int i = 0; i < 60; ++i) c.add(40.0 + 0.009 * i, -120.0, grain());
    for (int i = 0; i < 60; ++i) c.add(40.0 + 0.009 * (i % 7), -120.0, grain());
    for (int i = 0; i < 300; ++i) {
      const double la = 40.0 + 0.0045 * (rng() % 40);
      c.add(la, -120.0 + 0.01 * (rng() % 30), grain());
    }
    setups.push_back({"edges, 1 km bins", c, 30.0f, 30});
    setups.push_back({"edges, odd width", c, 10.0f, 7});
  }
  {
    // Poles, the date line, the whole globe, and samples the fast arithmetic
    // leaves to the reference: latitudes beyond 90, not-a-number, infinity.
    Cloud c;
    for (int i = 0; i < 400; ++i) c.add(uni(-90, 90), uni(-180, 180), grain());
    for (int i = 0; i < 100; ++i) c.add(uni(89.5, 90), uni(-180, 180), grain());
    for (int i = 0; i < 100; ++i) c.add(uni(-90, -89.9), uni(-540, 540), grain());
    c.add(90.0, 0.0, 1.0f);
    c.add(90.0, 180.0, 2.0f);
    c.add(-90.0, 10.0, 3.0f);
    c.add(95.0, 10.0, 3.0f);
    c.add(-200.0, 10.0, 3.0f);
    c.add(kNaN, 10.0, 3.0f);
    c.add(10.0, kInf, 3.0f);
    c.add(10.0, 2e6, 3.0f);
    c.add(10.0, 0.0, std::numeric_limits<float>::quiet_NaN());
    c.add(10.0, 0.0, 1e30f);
    setups.push_back({"globe, 300 km", c, 300.0f, 50});
    setups.push_back({"globe, 25000 km", c, 25000.0f, 500});
  }
  {
    // Either side of the date line, in both conventions (-180..180 and
    // 0..360, and a few west of -180), with pairs a hair apart across it and
    // strips whose windows wrap round.
    Cloud c;
    for (int i = 0; i < 600; ++i) {
      const double east = uni(-0.6, 0.6);  // degrees east of 180
      const double lon = rng() % 3 == 0 ? 180.0 + east : east < 0 ? 180.0 + east : -180.0 + east;
      c.add(uni(-18, -16), rng() % 10 == 0 ? lon - 360.0 : lon, grain());
    }
    for (int i = 0; i < 40; ++i) {
      const double la = uni(-17.5, -17.4);
      c.add(la, 179.9999999, grain());
      c.add(la, -179.9999999, grain());
      c.add(la, 180.0, grain());
      c.add(la, -180.0, grain());
    }
    setups.push_back({"date line, 10 km", c, 10.0f, 40});
    setups.push_back({"date line, 150 km", c, 150.0f, 75});
    setups.push_back({"date line, metre bins", c, 0.2f, 400});
  }
  {
    // Grain sizes a hair apart: half squared differences below the normal
    // range of single precision, and exactly zero.
    Cloud c;
    const float tiny[] = {0.0f, 1e-20f, -3e-21f, 1e-25f, 1e-19f, 1e-30f};
    for (int i = 0; i < 300; ++i) c.add(uni(40, 40.5), uni(-120, -119.5), tiny[rng() % 6]);
    setups.push_back({"subnormal differences", c, 60.0f, 20});
  }
  {
    // Very narrow bins, and very wide ones.
    Cloud c;
    for (int i = 0; i < 400; ++i) c.add(uni(45, 45.001), uni(10, 10.001), grain());
    setups.push_back({"metre bins", c, 0.05f, 500});
    setups.push_back({"one huge bin", c, 1e25f, 1});
  }

  for (const Setup& s : setups) {
    const float xbi = s.xlmax / static_cast<float>(s.nbin);
    const BinTotals ref = reference(s.cloud, xbi, s.nbin);
    int64_t counted = 0;
    for (int k = 1; k <= s.nbin; ++k) counted += ref.count[k];
    EXPECT_GT(counted, 0) << s.name;
    // Every instruction set this processor can run, forced in turn.
    for (Simd simd : simd_supported())
      for (int threads : {1, 2, 3, 8}) {
        PairOptions o;
        o.threads = threads;
        o.simd = simd;
        expect_same(bin_pairs(s.cloud.lat, s.cloud.lon, s.cloud.gs, xbi, s.nbin, o), ref,
                    std::string(s.name) + ", " + simd_name(simd) + ", " + std::to_string(threads) + " threads");
      }
    PairOptions brute;
    brute.brute = true;
    brute.threads = 3;
    expect_same(bin_pairs(s.cloud.lat, s.cloud.lon, s.cloud.gs, xbi, s.nbin, brute), ref,
                std::string(s.name) + ", every pair");
  }
}

TEST(BinPairs, ProgressEndsWithOne) {
  Cloud c;
  for (int i = 0; i < 50; ++i) c.add(40.0 + 0.001 * i, -120.0, 1.0f * i);
  std::vector<double> seen;
  PairOptions o;
  o.threads = 2;
  o.progress = [&](double f) { seen.push_back(f); };
  bin_pairs(c.lat, c.lon, c.gs, 1.0f, 10, o);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0), 1);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(SelectBins, CentresMeansAndTheFivePairRule) {
  BinTotals t;
  t.nbin = 4;
  t.count = {0, 5, 4, 0, 6};
  t.sum.assign(5, ExactSum{});
  for (int i = 0; i < 5; ++i) t.sum[1].add(1.0f);
  t.sum[1].add(1.0f);  // 6 over 5 pairs
  for (int i = 0; i < 4; ++i) t.sum[2].add(9.0f);
  for (int i = 0; i < 6; ++i) t.sum[4].add(0.5f);
  const auto e = select_bins(t, 2.5f);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].x, 1.25f);
  EXPECT_EQ(e[0].y, static_cast<float>(6.0 / 5.0));
  EXPECT_EQ(e[0].n, 5);
  EXPECT_EQ(e[1].x, 8.75f);
  EXPECT_EQ(e[1].y, 0.5f);
  EXPECT_EQ(e[1].n, 6);
}

TEST(GrainStats, SinglePrecisionAndEmptyTable) {
  const Stats s = grain_stats({1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(s.sum, 2.5f);
  EXPECT_EQ(s.sum2, 1.25f);  // divided by n
  const Stats e = grain_stats({});
  EXPECT_TRUE(std::isnan(e.sum));
  EXPECT_TRUE(std::isnan(e.sum2));
}
