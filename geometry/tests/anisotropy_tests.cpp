#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geometry/anisotropy.h"

namespace sv::geometry {
namespace {

TEST(Anisotropy, DistanceAgainstHandComputedOffsets) {
  // Offsets worked out by hand: 0.09 degrees of latitude is 10 km north; at
  // the equator 0.09 degrees of longitude is 10 km east.
  struct Case {
    double lat_i, lon_i, lat_j, lon_j, angle, ratio, km;
  } cases[] = {
      {0, 0, 0.09, 0, 0, 0.5, 10},                         // north, along a north axis
      {0, 0, 0.09, 0, 90, 0.5, 20},                        // north, across an east axis
      {0, 0, 0, 0.09, 90, 0.25, 10},                       // east, along an east axis
      {0, 0, 0, 0.09, 0, 0.25, 40},                        // east, across a north axis
      {0, 0, 0.09, 0.09, 45, 0.5, std::sqrt(200.0)},       // north-east along a NE axis
      {0, 0, 0.09, 0.09, 135, 0.5, 2 * std::sqrt(200.0)},  // north-east across it
      {0, 179.955, 0, -179.955, 90, 0.5, 10},              // east across the date line
      {0, 179.955, 0, -179.955, 0, 0.5, 20},
  };
  for (const Case& c : cases) {
    const AnisotropicMetric m(c.angle, c.ratio);
    const Offset o = pair_offset_km(c.lat_i, c.lon_i, c.lat_j, c.lon_j);
    EXPECT_NEAR(m.km(o), c.km, 1e-5 * c.km) << c.angle << " " << c.ratio;
    // Either end of the pair gives the same length.
    EXPECT_NEAR(m.km(pair_offset_km(c.lat_j, c.lon_j, c.lat_i, c.lon_i)), c.km, 1e-5 * c.km);
  }
}

TEST(Anisotropy, RatioOneIsThePlainDistanceToTheBit) {
  const double pts[][4] = {{32.1, -120.3, 33.7, -118.9}, {45, 179.9, 44.2, -179.7}, {-60, 10, -61.5, 12.25}};
  for (double angle : {0.0, 30.0, 97.5, 179.9}) {
    const Anisotropic d{AnisotropicMetric(angle, 1.0)};
    for (const auto& p : pts) {
      EXPECT_EQ(d(p[0], p[1], p[2], p[3]), pair_km(p[0], p[1], p[2], p[3]));
      EXPECT_EQ(AnisotropicMetric(angle, 1.0).km(pair_offset_km(p[0], p[1], p[2], p[3])),
                pair_km(p[0], p[1], p[2], p[3]));
    }
  }
}

TEST(Anisotropy, DerivativesAgainstFiniteDifferences) {
  const Offset offsets[] = {{3.0, 4.0}, {-7.5, 1.25}, {0.5, -9.0}};
  for (double angle : {10.0, 75.0, 160.0})
    for (double ratio : {0.3, 0.8})
      for (const Offset& o : offsets) {
        const AnisotropicLag l = AnisotropicMetric(angle, ratio).lag(o);
        EXPECT_DOUBLE_EQ(l.h, AnisotropicMetric(angle, ratio).km(o));
        const double e = 1e-6;
        const double da =
            (AnisotropicMetric(angle + e, ratio).km(o) - AnisotropicMetric(angle - e, ratio).km(o)) / (2 * e);
        const double dr =
            (AnisotropicMetric(angle, ratio + e).km(o) - AnisotropicMetric(angle, ratio - e).km(o)) / (2 * e);
        EXPECT_NEAR(l.dh_dangle, da, 1e-6 * (1 + std::fabs(da)));
        EXPECT_NEAR(l.dh_dratio, dr, 1e-6 * (1 + std::fabs(dr)));
        // The stretch of a direction reproduces h for an offset along it.
        const double x = std::sqrt(o.dx * o.dx + o.dy * o.dy);
        EXPECT_NEAR(x * AnisotropicMetric(angle, ratio).stretch(std::atan2(o.dx, o.dy) / kDegree), l.h, 1e-9 * l.h);
      }
}

TEST(Anisotropy, DirectionsFoldAndTheBoundIsInclusive) {
  struct Case {
    Offset o;
    double direction, tolerance;
    bool in;
  } cases[] = {
      {{0, 1}, 0, 22.5, true},       {{0, -1}, 0, 22.5, true},    // south is north folded
      {{1, 1}, 45, 0.001, true},     {{1, 1}, 225, 0.001, true},  // the direction folded too
      {{1, 0}, 0, 89.99, false},     {{1, 0}, 0, 90, true},       // 90 takes every pair
      {{-1, 1}, 135, 1, true},       {{-1, 1}, 45, 44, false},
      {{0.01, 1}, 179.5, 1.1, true}, {{0, 0}, 60, 1e-9, true},  // across 0/180; a zero offset everywhere
      {{1, 1}, 0, 45, true},         {{-1, 1}, 0, 45, true},    // on the bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(in_direction(c.o, c.direction, c.tolerance), c.in) << c.o.dx << "," << c.o.dy << " " << c.direction;
}

// The search's bound: never above the metric's h^2 of an offset that keeps
// |dx| >= x and |dy| >= y, at least the plain x^2 + y^2, and reached.
TEST(Anisotropy, FloorBoundsTheMetricOverTheGapsOffsets) {
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> u(0, 1);
  for (int q = 0; q < 200; ++q) {
    const AnisotropicMetric m(180 * u(g), q % 10 == 0 ? 1.0 : 0.05 + 0.95 * u(g));
    const double x = q % 7 == 0 ? 0.0 : 50 * u(g), y = q % 11 == 0 ? 0.0 : 50 * u(g);
    const double f = m.floor_sq(x, y);
    EXPECT_GE(f, (x * x + y * y) * (1 - 1e-12)) << q;
    // Each edge of the region swept out to 2000 km from its corner, then
    // ever more finely about its least value: none of it below the floor.
    double least = HUGE_VAL;
    for (const double sx : {1.0, -1.0})
      for (int e = 0; e < 4; ++e) {
        const auto at = [&](double t) {
          const Offset o = e == 0   ? Offset{sx * x, y + t}
                           : e == 1 ? Offset{sx * x, -(y + t)}
                           : e == 2 ? Offset{sx * (x + t), y}
                                    : Offset{sx * (x + t), -y};
          const double h = m.km(o);
          return h * h;
        };
        double best = 0, step = 1;
        for (int pass = 0; pass < 3; ++pass, step /= 1000) {
          const double from = pass ? std::max(0.0, best - 1000 * step) : 0.0;  // the last pass's step about it
          for (int i = 0; i <= 2000; ++i)
            if (const double t = from + i * step; at(t) < at(best)) best = t;
        }
        least = std::min(least, at(best));
      }
    EXPECT_LE(f, least * (1 + 1e-12)) << q;
    EXPECT_NEAR(f, least, 1e-9 * (1 + least)) << q;
  }
}

// Over the flat earth the wrapper is the metric of the flat-earth offset and
// its bound the metric's over the flat-earth least offsets, to the bit.
TEST(Anisotropy, WrapperOverTheFlatEarthIsTheMetricOfItsOffsets) {
  const double pts[][4] = {
      {32.1, -120.3, 33.7, -118.9}, {45, 179.9, 44.2, -179.7}, {-60, 10, -61.5, 12.25}, {85.5, 20, 86.25, 170}};
  for (const AnisotropicMetric& m : {AnisotropicMetric(30, 0.4), AnisotropicMetric(135, 1.0)}) {
    const Anisotropic d{m};
    for (const auto& p : pts) {
      const double want =
          m.isotropic() ? pair_km(p[0], p[1], p[2], p[3]) : m.km(pair_offset_km(p[0], p[1], p[2], p[3]));
      EXPECT_EQ(d(p[0], p[1], p[2], p[3]), want);
      const double dlat = std::fabs(p[2] - p[0]), dlon = std::fabs(lon_difference(p[1], p[3])), c = 0.5;
      const double x = dlon * kKmPerDegree * c, y = dlat * kKmPerDegree;
      EXPECT_EQ(d.floor_sq(dlat, dlon, c), m.isotropic() ? x * x + y * y : m.floor_sq(x, y));
    }
  }
}

}  // namespace
}  // namespace sv::geometry
