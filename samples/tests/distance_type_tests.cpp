// The pair engines through a distance type of their own: positions on a
// plane in km (lat north, lon east), with none of the flat earth's turns of
// longitude, against every pair measured with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "geometry/anisotropy.h"
#include "geometry/tests/planar.h"
#include "samples/directional_over.h"
#include "samples/neighbours.h"
#include "samples/pairs_over.h"

using namespace sv::samples;
namespace geometry = sv::geometry;

namespace {

using geometry::testing::PlanarKm;

struct Cloud {
  std::vector<double> y, x;
  std::vector<float> gs;
  void add(double a, double b, float g) {
    y.push_back(a);
    x.push_back(b);
    gs.push_back(g);
  }
};

// Scattered samples over a few hundred km, x well beyond 180 (which the flat
// earth would turn round), a grid of whole km whose pairs lie on the bin
// edges (3-4-5 triangles), repeated spots, and samples outside the prepared
// form's range that only the reference loop pairs.
Cloud fixture() {
  Cloud c;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> y(-150.0, 150.0), x(100.0, 400.0);
  std::uniform_real_distribution<float> g(0.0f, 6.0f);
  for (int i = 0; i < 900; ++i) c.add(y(rng), x(rng), g(rng));
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) c.add(i * 3.0, 200.0 + j * 4.0, g(rng));
  for (int i = 0; i < 4; ++i) c.add(10.0, 250.0, static_cast<float>(i));
  c.add(2e9, 250.0, 1.0f);
  c.add(2e9, 251.0, 2.0f);
  c.add(10.0, -3e9, 3.0f);
  return c;
}

BinTotals empty_totals(int nbin) {
  BinTotals t;
  t.nbin = nbin;
  t.count.assign(nbin + 1, 0);
  t.sum.assign(nbin + 1, ExactSum{});
  return t;
}

// Every pair, measured with PlanarKm: all of them, then per direction.
std::vector<BinTotals> every_pair(const Cloud& c, float xbi, int nbin, const std::vector<double>& dirs, double tol) {
  std::vector<BinTotals> out(dirs.size() + 1, empty_totals(nbin));
  for (size_t i = 0; i < c.y.size(); ++i)
    for (size_t j = i + 1; j < c.y.size(); ++j) {
      const int k = pair_bin<PlanarKm>(c.y[i], c.x[i], c.y[j], c.x[j], xbi, nbin);
      if (!k) continue;
      const float v = pair_dif2(c.gs[i], c.gs[j]);
      ++out[0].count[k];
      out[0].sum[k].add(v);
      const geometry::Offset o = PlanarKm::offset(c.y[i], c.x[i], c.y[j], c.x[j]);
      for (size_t d = 0; d < dirs.size(); ++d)
        if (geometry::in_direction(o, dirs[d], tol)) {
          ++out[d + 1].count[k];
          out[d + 1].sum[k].add(v);
        }
    }
  return out;
}

void expect_same(const BinTotals& a, const BinTotals& b, const std::string& what) {
  ASSERT_EQ(a.nbin, b.nbin) << what;
  for (int k = 1; k <= a.nbin; ++k) {
    EXPECT_EQ(a.count[k], b.count[k]) << what << ", bin " << k;
    EXPECT_TRUE(a.sum[k] == b.sum[k]) << what << ", bin " << k;
  }
}

std::vector<PairOptions> ways() {
  std::vector<PairOptions> out;
  for (Simd s : simd_supported())
    for (int threads : {1, 3}) {
      PairOptions o;
      o.simd = s;
      o.threads = threads;
      out.push_back(o);
    }
  PairOptions brute;
  brute.brute = true;
  out.push_back(brute);
  return out;
}

}  // namespace

TEST(OtherDistance, BinningEqualsEveryPair) {
  const Cloud c = fixture();
  const std::vector<double> dirs{0.0, 45.0, 90.0, 143.0};
  for (const auto& [xbi, nbin] :
       {std::pair{1.0f, 20}, std::pair{0.5f, 100}, std::pair{12.5f, 40}, std::pair{1e4f, 2}}) {
    const std::string what = "bin " + std::to_string(xbi) + " x " + std::to_string(nbin);
    const auto want = every_pair(c, xbi, nbin, dirs, 22.5);
    for (const PairOptions& o : ways()) {
      const std::string how = what + ", " + simd_name(o.simd) + ", threads " + std::to_string(o.threads);
      expect_same(bin_pairs_over<PlanarKm>(c.y, c.x, c.gs, xbi, nbin, o), want[0], how);
      const auto got = bin_pairs_directional_over<PlanarKm>(c.y, c.x, c.gs, xbi, nbin, dirs, 22.5, o);
      ASSERT_EQ(got.size(), dirs.size()) << how;
      for (size_t d = 0; d < dirs.size(); ++d)
        expect_same(got[d], want[d + 1], how + ", direction " + std::to_string(d));
    }
  }
}

TEST(OtherDistance, MapHoldsEveryPairOfTheSquare) {
  const Cloud c = fixture();
  const double cell = 3.0;
  const int half = 8;
  const SemivariogramMap m = semivariogram_map_over<PlanarKm>(c.y, c.x, c.gs, cell, half, {});
  // Each pair counted at its cell and the mirror: both ends of every pair.
  std::vector<int64_t> want(m.count.size(), 0);
  for (size_t i = 0; i < c.y.size(); ++i)
    for (size_t j = i + 1; j < c.y.size(); ++j) {
      const geometry::Offset o = PlanarKm::offset(c.y[i], c.x[i], c.y[j], c.x[j]);
      const double fx = std::floor(o.dx / cell), fy = std::floor(o.dy / cell);
      if (!(fx >= -half && fx < half && fy >= -half && fy < half)) continue;
      const int ix = static_cast<int>(fx) + half, iy = static_cast<int>(fy) + half;
      ++want[m.at(ix, iy)];
      ++want[m.at(m.side() - 1 - ix, m.side() - 1 - iy)];
    }
  EXPECT_EQ(m.count, want);
}

TEST(OtherDistance, NeighbourIndexFindsWhatAScanFinds) {
  // Wider than the flat earth's half turn of longitude, which the plane has not.
  Cloud c;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> y(0.0, 300.0), x(-500.0, 500.0);
  for (int i = 0; i < 2000; ++i) c.add(y(rng), x(rng), 0.0f);
  const NeighbourIndex<PlanarKm> index(c.y, c.x);
  const auto all = [](uint32_t) { return true; };
  std::vector<Hit> got;
  for (int q = 0; q < 40; ++q) {
    const double qy = y(rng), qx = 1.2 * x(rng);
    std::vector<Hit> want;
    for (size_t i = 0; i < c.y.size(); ++i)
      want.push_back({PlanarKm::km(qy, qx, c.y[i], c.x[i]), static_cast<uint32_t>(i)});
    std::sort(want.begin(), want.end());
    index.nearest(qy, qx, 8, all, got);
    ASSERT_EQ(got.size(), 8u);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].index, want[k].index) << q << ", " << k;
    size_t inside = 0;
    index.within(qy, qx, 40.0, all, [&](uint32_t, double) { ++inside; });
    EXPECT_EQ(inside,
              static_cast<size_t>(std::count_if(want.begin(), want.end(), [](const Hit& h) { return h.km <= 40.0; })))
        << q;
  }
}
