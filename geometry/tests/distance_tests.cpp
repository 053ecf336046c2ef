/*
 * Holds the flat-earth distance to three kinds of reference: kilometres worked out by hand, the
 * same arithmetic written out locally and compared bit for bit, and the bounds that may rule a
 * pair out, tried on random pairs. Equality is asked where the arithmetic must match exactly, a
 * tolerance where another route to the value may round differently. The last tests cover the
 * plane, the dispatch by coordinate kind and the polar warning. No test depends on another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/coordinates.h"
#include "geometry/flat_earth.h"
#include "geometry/polar.h"

namespace sv::geometry {
namespace {

TEST(PairKm, AcrossTheDateLineTheShortWayRound) {
  // 0.1 degree of longitude at 17 S, whichever convention names the sides.
  const double near = pair_km(-17.0, 179.95, -17.0, 179.85);
  // 0.1 x 111.11 x cos(17 degrees) is about 10.626 km.
  EXPECT_NEAR(near, 10.62, 0.01);
  // All three name one meridian: 180.05 - 360 and -539.95 + 360 are both -179.95. The raw
  // differences are -359.9, 0.1 and -719.9, so the last needs two turns taken off.
  for (double lon : {-179.95, 180.05, -539.95}) EXPECT_NEAR(pair_km(-17.0, 179.95, -17.0, lon), near, 1e-9) << lon;
  EXPECT_NEAR(pair_km(-17.0, -179.95, -17.0, 179.95), near, 1e-9);
  // Within +-180 nothing changes, to the bit; exactly 180 apart stays so.
  const double lat_i = 40.123456, lat_j = 40.654321, lon_i = -120.98765, lon_j = 59.01234;
  const double pi = kPi;
  const double xs = std::cos((lat_j + lat_i) / 2.0 * pi / 180.0);
  // The longitudes differ by 179.99999 degrees, just short of the fold, so a plain subtraction
  // must give the same bits.
  const double x = (lon_j - lon_i) * kKmPerDegree * xs, y = (lat_j - lat_i) * kKmPerDegree;
  EXPECT_EQ(pair_km(lat_i, lon_i, lat_j, lon_j), std::sqrt(x * x + y * y));
  // The difference runs from the first longitude to the second, so a half turn keeps its sign.
  EXPECT_EQ(lon_difference(-90.0, 90.0), 180.0);
  EXPECT_EQ(lon_difference(90.0, -90.0), -180.0);
}

// The flat earth as the programs have always measured it, written out: the
// room must give these bits, whatever calls it.
double written_out_km(double lat_i, double lon_i, double lat_j, double lon_j) {
  // The f suffix counts: the constant is rounded to single precision before it widens, and a
  // double's pi would shift the results off the expected bits.
  const double pi = 3.1415926f;
  double d = lon_j - lon_i;
  // The remainder takes the nearest whole number of turns, so 359.9 becomes -0.1 and 719.9 also
  // -0.1.
  if (std::abs(d) > 180.0) d = std::remainder(d, 360.0);
  const double x = d * 111.1111111 * std::cos((lat_j + lat_i) / 2.0 * pi / 180.0), y = (lat_j - lat_i) * 111.1111111;
  return std::sqrt(x * x + y * y);
}

TEST(FlatEarth, LengthIsTheFormulaOfOldToTheBit) {
  const double pts[][4] = {{32.1, -120.3, 33.7, -118.9},
                           {45, 179.9, 44.2, -179.7},
                           {-17, 179.95, -17, 180.05},
                           {-17, -179.95, -17, 539.95},
                           {89.9, 0, 89.95, 180},
                           {-89.5, -45, -88.0, 135.5},
                           {85, 10, 86, 12},
                           {0, 0, 0, 0},
                           {60.5, -10, -60.5, 170},
                           {12.345678, 359.5, 12.3, -0.25}};
  for (const auto& p : pts) {
    const double want = written_out_km(p[0], p[1], p[2], p[3]);
    EXPECT_EQ(FlatEarth::km(p[0], p[1], p[2], p[3]), want) << p[0] << " " << p[1];
    EXPECT_EQ(FlatEarth{}(p[0], p[1], p[2], p[3]), want);
    const Offset o = FlatEarth::offset(p[0], p[1], p[2], p[3]);
    EXPECT_EQ(std::sqrt(o.dx * o.dx + o.dy * o.dy), want);
    EXPECT_EQ(o.dy, FlatEarth::north_km(p[0], p[2]));
    // The prepared scale of the pair loops: near the reference, and its
    // offset's sign.
    if (std::abs(p[0]) > 89.0 || std::abs(p[2]) > 89.0) continue;
    // Each latitude is prepared by itself, without its partner, so the result is held to a
    // tolerance and not to the bit.
    const FlatEarth::Half a = FlatEarth::half_latitude(p[0]), b = FlatEarth::half_latitude(p[2]);
    const double east = FlatEarth::east_km(lon_difference(p[1], p[3]), a.ca, a.sa, b.ca, b.sa);
    EXPECT_NEAR(east, o.dx, 1e-12 * (1 + std::abs(o.dx)));
    if (!FlatEarth::prepared_ok(p[0], p[1]) || !FlatEarth::prepared_ok(p[2], p[3])) continue;
    const double sq = FlatEarth::prepared_sq<true>(p[0], p[1], FlatEarth::prepare(p[0], p[1]), p[2], p[3],
                                                   FlatEarth::prepare(p[2], p[3]));
    // The tolerance scales with the squared distance, so for the pair of identical points it is
    // zero and only an exact 0 passes.
    EXPECT_NEAR(sq, want * want, 1e-10 * want * want) << p[0] << " " << p[1];
  }
}

TEST(FlatEarth, SearchBoundsHoldForEveryPair) {
  // Pairs beyond a strip's longitude band, or beyond the latitude reach, lie
  // beyond the reach; the cells' scales are never above the pair's own.
  std::mt19937_64 g(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int t = 0; t < 20000; ++t) {
    // The hardest pairs lie near the largest latitude, just beyond the band.
    const double reach_km = std::exp(u(g) * 12.0 - 2.0), reach = FlatEarth::reach_deg(reach_km);
    // Cubing the draw crowds the separations towards zero (0.5 gives 0.15 of the reach), while the
    // factor 1.2 lets some exceed the reach.
    const double max_abs = 88.0 * u(g), sep = reach * std::pow(u(g), 3.0) * 1.2;
    const double side = t % 2 ? 1.0 : -1.0;
    const double lat_i = side * (max_abs - 0.01 * u(g)), lat_j = lat_i - side * sep * (1 + 1e-3 * u(g));
    // A long step towards the equator can pass the opposite limit, where the band promises
    // nothing.
    if (std::abs(lat_i) > max_abs || std::abs(lat_j) > max_abs) continue;
    const double band = FlatEarth::lon_band(reach, sep, max_abs);
    // A negative band says that no longitude is within reach, so the test takes the nearest case,
    // equal longitudes.
    if (band < 0.0) {
      EXPECT_GE(FlatEarth::km(lat_i, 10.0, lat_j, 10.0), reach_km);
    } else if (band < 170.0) {
      // Below 170 degrees the step past the band stays under 180; a wider one could fold and bring
      // the pair closer again.
      const double lon_j = 10.0 + band * (1 + 1e-9 + 1e-3 * u(g)) * side;
      EXPECT_GE(FlatEarth::km(lat_i, 10.0, lat_j, lon_j), reach_km) << reach << " " << sep << " " << max_abs;
    }
    const double ya = std::min(lat_j, max_abs), yb = std::min(ya + u(g), max_abs), y = ya + (yb - ya) * u(g);
    const double c = std::cos((lat_i + y) / 2.0 * kPi / 180.0);
    // A scale above the pair's own cosine would overstate the distance and could drop a pair that
    // is within reach.
    EXPECT_LE(FlatEarth::row_scale(lat_i, ya, yb), c * (1 + 1e-12));
    EXPECT_LE(FlatEarth::least_scale(lat_i, -max_abs, max_abs), c * (1 + 1e-12));
  }
}

TEST(FlatEarth, FloorBoundsEveryPairBeyondTheGap) {
  // Pairs whose latitudes and longitudes differ by at least the gap, their
  // mean latitude's cosine at least c, are never nearer than the floor.
  const double lat_i = 50.0, lon_i = 179.0;
  for (double dlat : {0.0, 0.25, 1.0})
    for (double dlon : {0.0, 0.5, 2.0}) {
      // Written a turn lower, so the fold is exercised too: 179 + 2 - 360 is -179, still 2 degrees
      // away.
      const double lat_j = lat_i + dlat, lon_j = lon_i + dlon - 360.0;
      const double c = std::cos((lat_i + lat_j) / 2.0 * kPi / 180.0) * (1 - 1e-12);
      const double f = FlatEarth::floor_sq(dlat, dlon, c);
      const double km = FlatEarth::km(lat_i, lon_i, lat_j, lon_j);
      EXPECT_LE(f, km * km * (1 + 1e-12)) << dlat << " " << dlon;
      // The floor must also be close to the distance: a floor of 0 would pass the check above.
      EXPECT_NEAR(std::sqrt(f), km, 1e-9 * (1 + km));
    }
}

TEST(FlatEarth, PlaneKeepsTheDistancesOfASmallAreaAndCrossesTheDateLine) {
  struct Case {
    std::vector<double> lat, lon;
  } cases[] = {
      {{36.0, 36.2, 35.9, 36.1}, {-122.0, -121.8, -122.1, -121.95}},
      {{-17.0, -17.1, -16.9}, {179.9, -179.95, 180.05}},  // both sides and both conventions
  };
  for (const Case& c : cases) {
    const Plane p = FlatEarth::plane(c.lat, c.lon);
    ASSERT_EQ(p.east.size(), c.lat.size());
    // The distances between points cannot show a shift of the whole plane, so the sums pin its
    // origin.
    double east = 0, north = 0;
    for (size_t i = 0; i < c.lat.size(); ++i) {
      east += p.east[i];
      north += p.north[i];
      for (size_t j = 0; j < i; ++j) {
        const double dx = p.east[i] - p.east[j], dy = p.north[i] - p.north[j];
        const double km = FlatEarth::km(c.lat[i], c.lon[i], c.lat[j], c.lon[j]);
        // The pair formula takes its cosine at each pair's own mean latitude, which one set of
        // plane positions can only approximate.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), km, 2e-3 * km) << i << " " << j;
      }
    }
    // About the mean position.
    EXPECT_NEAR(east, 0.0, 1e-9);
    EXPECT_NEAR(north, 0.0, 1e-9);
  }
}

TEST(Coordinates, TheFlatEarthIsDispatchedAsItsOwnType) {
  const double km = with_distance(Coordinates::kFlatEarth, [](auto d) { return d.km(10, 20, 10.5, 20.5); });
  EXPECT_EQ(km, pair_km(10, 20, 10.5, 20.5));
  // The lambda takes its argument by value, so decltype gives the bare type and a wrapper around
  // FlatEarth would fail.
  const bool flat =
      with_distance(Coordinates::kFlatEarth, [](auto d) { return std::is_same_v<decltype(d), FlatEarth>; });
  EXPECT_TRUE(flat);
}

TEST(Polar, CountsAndWordsTheSamplesPolewardOfTheLatitude) {
  // The limit itself is not counted: 80 and -80 stay out, while 80.001, -89 and 90 make three.
  EXPECT_EQ(polar_count({0, 80, -80, 80.001, -89, 90}), 3u);
  EXPECT_EQ(polar_warning("mlfit", 0), "");
  EXPECT_EQ(
      polar_warning("mlfit", 1),
      "mlfit: warning: 1 sample lies poleward of 80 degrees, where the flat-earth distance misjudges distances\n");
  EXPECT_EQ(polar_warning("krigmap", 32).substr(0, 36), "krigmap: warning: 32 samples lie pol");
}

}  // namespace
}  // namespace sv::geometry
