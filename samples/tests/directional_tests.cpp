/*
 * Checks the directional semivariograms and the semivariogram map against plain loops over every
 * pair. For the directions, reference does the slow count and expect_same compares it bin by bin
 * with the engine's; the map test counts its pairs itself. Results must agree exactly, whatever
 * the number of threads and with or without the brute option, which is why sums are compared as
 * ExactSum and map values by their bits. Two tests on small clouds add counts that can be worked
 * out by hand.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "geometry/anisotropy.h"
#include "samples/directional.h"

using namespace sv::samples;
namespace geometry = sv::geometry;

namespace {

// Parallel columns, entry i of each belonging to sample i; add keeps them the same length.
struct Cloud {
  std::vector<double> lat, lon;
  std::vector<float> gs;
  void add(double la, double lo, float g) {
    lat.push_back(la);
    lon.push_back(lo);
    gs.push_back(g);
  }
};

// Samples across the date line (both conventions of longitude), some on the
// same spot, and one near the pole that the strips leave to the reference
// loop.
Cloud fixture() {
  Cloud c;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> la(-41.0, -38.0), lo(-1.5, 1.5);
  std::uniform_real_distribution<float> g(0.0f, 6.0f);
  for (int i = 0; i < 1200; ++i) {
    const double x = 180.0 + lo(rng);
    // x runs from 178.5 to 181.5. Every third sample keeps it as it is, the others are turned into
    // -180 to 180, so 180.5 occurs in one form and -179.5 in the other.
    c.add(la(rng), i % 3 == 0 ? x : (x > 180.0 ? x - 360.0 : x), g(rng));
  }
  // Six samples on one spot make 15 pairs at zero distance, which have no direction of their own.
  for (int i = 0; i < 6; ++i) c.add(-39.5, 179.9, static_cast<float>(i));
  c.add(89.5, 10.0, 1.0f);
  return c;
}

// Every pair in index order with the reference arithmetic.
std::vector<BinTotals> reference(const Cloud& c, float xbi, int nbin, const std::vector<double>& dirs, double tol) {
  std::vector<BinTotals> out(dirs.size());
  for (BinTotals& t : out) {
    t.nbin = nbin;
    // One slot more than there are bins: bins count from 1, and 0 is pair_bin's answer for a pair
    // that falls in none.
    t.count.assign(nbin + 1, 0);
    t.sum.assign(nbin + 1, ExactSum{});
  }
  for (size_t i = 0; i < c.lat.size(); ++i)
    for (size_t j = i + 1; j < c.lat.size(); ++j) {
      const int k = pair_bin(c.lat[i], c.lon[i], c.lat[j], c.lon[j], xbi, nbin);
      if (!k) continue;
      const geometry::Offset o = geometry::pair_offset_km(c.lat[i], c.lon[i], c.lat[j], c.lon[j]);
      // No break after a match, since sectors may overlap: with directions 10 and 100 and a
      // tolerance of 60, a pair at 50 degrees counts in both.
      for (size_t d = 0; d < dirs.size(); ++d)
        if (in_direction(o, dirs[d], tol)) {
          ++out[d].count[k];
          out[d].sum[k].add(pair_dif2(c.gs[i], c.gs[j]));
        }
    }
  return out;
}

void expect_same(const BinTotals& a, const BinTotals& b, const std::string& what) {
  // Ends this helper before the loop could read past the shorter table; the calling test goes on.
  ASSERT_EQ(a.nbin, b.nbin) << what;
  for (int k = 1; k <= a.nbin; ++k) {
    EXPECT_EQ(a.count[k], b.count[k]) << what << ", bin " << k;
    EXPECT_TRUE(a.sum[k] == b.sum[k]) << what << ", bin " << k;
  }
}

PairOptions threads(int n, bool brute = false) {
  PairOptions o;
  o.threads = n;
  o.brute = brute;
  return o;
}

}  // namespace

TEST(Directional, MatchesEveryPairByTheReferenceArithmetic) {
  const Cloud c = fixture();
  // Directions are axes without a sense, so -30 stands for 150 and 200 for 20.
  struct Case {
    std::vector<double> dirs;
    double tol;
    float xbi;
    int nbin;
  } cases[] = {
      {{0.0}, 22.5, 10.0f, 12},
      {{0.0, 45.0, 90.0, 135.0}, 22.5, 10.0f, 12},
      {{-30.0, 200.0, 22.5}, 5.0, 4.0f, 30},
      {{90.0}, 1.0, 25.0f, 20},  // east-west, across the date line
      {{10.0, 100.0}, 60.0, 50.0f, 10},
      {{0.0}, 45.0, 1000.0f, 3},  // every pair within reach
  };
  for (const Case& k : cases) {
    const std::string what = "tolerance " + std::to_string(k.tol) + ", " + std::to_string(k.dirs.size()) +
                             " directions, bin " + std::to_string(k.xbi);
    // Worked out once per case, as it visits all 727,821 pairs of the 1207 samples.
    const auto want = reference(c, k.xbi, k.nbin, k.dirs, k.tol);
    for (const PairOptions& o : {threads(1), threads(2), threads(3, true)}) {
      const auto got = bin_pairs_directional(c.lat, c.lon, c.gs, k.xbi, k.nbin, k.dirs, k.tol, o);
      ASSERT_EQ(got.size(), k.dirs.size()) << what;
      for (size_t d = 0; d < got.size(); ++d)
        expect_same(got[d], want[d], what + ", direction " + std::to_string(k.dirs[d]));
    }
  }
}

TEST(Directional, Tolerance90IsTheWholeSemivariogram) {
  const Cloud c = fixture();
  const std::vector<double> dirs = {0.0, 37.5, 179.0};
  for (const auto& [xbi, nbin] : {std::pair{5.0f, 40}, std::pair{30.0f, 10}}) {
    // 90 degrees to either side of an axis takes in every bearing, so each direction must repeat
    // the undirected result, whichever way it points.
    const BinTotals all = bin_pairs(c.lat, c.lon, c.gs, xbi, nbin);
    for (const BinTotals& t : bin_pairs_directional(c.lat, c.lon, c.gs, xbi, nbin, dirs, 90.0, threads(2)))
      expect_same(t, all, "bin " + std::to_string(xbi));
  }
}

TEST(Directional, PairsOnOneSpotCountInEveryDirection) {
  // Three samples on one spot (3 pairs at zero distance) and one 0.5 km east
  // of them (3 pairs due east), all within the first bin.
  Cloud c;
  for (float g : {1.0f, 2.0f, 4.0f}) c.add(10.0, 20.0, g);
  // 0.5 km as degrees of longitude: at latitude 10 a degree is shorter than at the equator by the
  // cosine, about 0.985.
  c.add(10.0, 20.0 + 0.5 / (geometry::kKmPerDegree * std::cos(10.0 * geometry::kPi / 180.0)), 0.0f);
  const std::vector<double> dirs = {0.0, 45.0, 90.0, 135.0};
  const auto t = bin_pairs_directional(c.lat, c.lon, c.gs, 1.0f, 2, dirs, 10.0);
  // The zero-distance pairs give 3 everywhere. The pairs due east add 3 at direction 90 alone, as
  // the sectors of 45 and 135 end at 55 and begin at 125.
  const int64_t want[] = {3, 3, 6, 3};
  for (size_t d = 0; d < dirs.size(); ++d) EXPECT_EQ(t[d].count[1], want[d]) << "direction " << dirs[d];
  // Half squared differences of the zero-distance pairs: 0.5 + 4.5 + 2.
  EXPECT_EQ(t[0].sum[1].value(), 7.0);
}

TEST(Directional, PairsOnTheSectorsEdgeCount) {
  // Four samples on one meridian (6 pairs due north) and four on one
  // parallel (6 pairs due east, exactly: dy is 0), 20 degrees of longitude
  // apart so that no pair mixes the two.
  Cloud c;
  for (int i = 0; i < 4; ++i) c.add(10.0 + 0.01 * i, 20.0, static_cast<float>(i));
  for (int i = 0; i < 4; ++i) c.add(30.0, 40.0 + 0.01 * i, static_cast<float>(i * i));
  // The sector 22.5 +- 22.5 starts at 0 exactly and keeps the north pairs; moved by a millionth of
  // a degree it loses all 6. 45 +- 45 touches north and east and holds 12.
  struct Case {
    double dir, tol;
    int64_t north, east;
  } cases[] = {
      {22.5, 22.5, 6, 0}, {-22.5, 22.5, 6, 0}, {67.5, 22.5, 0, 6}, {112.5, 22.5, 0, 6}, {22.500001, 22.5, 0, 0},
      {45.0, 45.0, 6, 6}, {135.0, 45.0, 6, 6}, {0.0, 90.0, 6, 6},  {179.0, 1.0, 6, 0},  {90.0, 1e-9, 0, 6},
  };
  for (const Case& k : cases) {
    const std::vector<double> dirs = {k.dir};
    // One bin of 10 km takes all pairs within a group, the farthest being 0.03 degrees or some 3.3
    // km apart, and none between the groups.
    const auto t = bin_pairs_directional(c.lat, c.lon, c.gs, 10.0f, 1, dirs, k.tol);
    EXPECT_EQ(t[0].count[1], k.north + k.east) << k.dir << " +- " << k.tol;
    expect_same(t[0], reference(c, 10.0f, 1, dirs, k.tol)[0], std::to_string(k.dir));
  }
}

TEST(SemivariogramMap, SymmetricAndHoldsEveryPairOfTheSquareTwice) {
  const Cloud c = fixture();
  for (const auto& [cell, half] : {std::pair{4.0, 10}, std::pair{25.0, 3}, std::pair{1000.0, 1}}) {
    const std::string what = "cell " + std::to_string(cell) + " x " + std::to_string(half);
    const SemivariogramMap m = semivariogram_map(c.lat, c.lon, c.gs, cell, half, threads(1));
    ASSERT_EQ(m.side(), 2 * half);
    ASSERT_EQ(m.count.size(), static_cast<size_t>(4 * half * half));
    // The pairs whose offset lies in the square, and those of one cell
    // north-east of the centre (or its mirror) with their sum.
    int64_t inside = 0, centre = 0;
    ExactSum centre_sum;
    // The square is half open like its cells: an offset of -r lies in the first column or row, one
    // of +r is outside.
    const double r = half * cell;
    for (size_t i = 0; i < c.lat.size(); ++i)
      for (size_t j = i + 1; j < c.lat.size(); ++j) {
        const geometry::Offset o = geometry::pair_offset_km(c.lat[i], c.lon[i], c.lat[j], c.lon[j]);
        if (!(o.dx >= -r && o.dx < r && o.dy >= -r && o.dy < r)) continue;
        ++inside;
        const bool ne = o.dx >= 0 && o.dx < cell && o.dy >= 0 && o.dy < cell;
        // A zero offset belongs to the north-east cell, not to this one, so no pair is counted
        // twice here.
        const bool sw = o.dx >= -cell && o.dx < 0 && o.dy >= -cell && o.dy < 0;
        if (ne || sw) {
          ++centre;
          centre_sum.add(pair_dif2(c.gs[i], c.gs[j]));
        }
      }
    int64_t total = 0;
    for (int iy = 0; iy < m.side(); ++iy)
      for (int ix = 0; ix < m.side(); ++ix) {
        // b is a's cell mirrored through the centre: with half 10, cell (10, 10) pairs with (9,
        // 9). The side is even, so no cell is its own mirror and each pair adds exactly 2 to the
        // total.
        const size_t a = m.at(ix, iy), b = m.at(m.side() - 1 - ix, m.side() - 1 - iy);
        total += m.count[a];
        EXPECT_EQ(m.count[a], m.count[b]) << what;
        // Bits, because a cell with too few pairs holds NaN, which is unequal even to itself.
        EXPECT_EQ(std::bit_cast<uint64_t>(m.gamma[a]), std::bit_cast<uint64_t>(m.gamma[b])) << what;
        EXPECT_EQ(std::isnan(m.gamma[a]), m.count[a] < kMinMapPairs) << what;
      }
    EXPECT_EQ(total, 2 * inside) << what;
    const size_t ne = m.at(half, half);
    EXPECT_EQ(m.count[ne], centre) << what;
    // Below this count gamma is NaN and the comparison could not hold.
    if (centre >= kMinMapPairs) {
      EXPECT_EQ(m.gamma[ne], centre_sum.value() / static_cast<double>(centre)) << what;
    }
    // The same bytes whatever found the pairs.
    for (const PairOptions& o : {threads(2), threads(1, true)}) {
      const SemivariogramMap n = semivariogram_map(c.lat, c.lon, c.gs, cell, half, o);
      EXPECT_EQ(n.count, m.count) << what;
      for (size_t k = 0; k < m.gamma.size(); ++k)
        EXPECT_EQ(std::bit_cast<uint64_t>(n.gamma[k]), std::bit_cast<uint64_t>(m.gamma[k])) << what;
    }
  }
}
