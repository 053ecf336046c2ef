#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "samples/anisotropy.h"
#include "samples/neighbours.h"

namespace sv::samples {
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
      EXPECT_EQ(AnisotropicMetric(angle, 1.0).km(pair_offset_km(p[0], p[1], p[2], p[3])), pair_km(p[0], p[1], p[2], p[3]));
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
        const double da = (AnisotropicMetric(angle + e, ratio).km(o) - AnisotropicMetric(angle - e, ratio).km(o)) / (2 * e);
        const double dr = (AnisotropicMetric(angle, ratio + e).km(o) - AnisotropicMetric(angle, ratio - e).km(o)) / (2 * e);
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
      {{0, 1}, 0, 22.5, true},      {{0, -1}, 0, 22.5, true},    // south is north folded
      {{1, 1}, 45, 0.001, true},    {{1, 1}, 225, 0.001, true},  // the direction folded too
      {{1, 0}, 0, 89.99, false},    {{1, 0}, 0, 90, true},       // 90 takes every pair
      {{-1, 1}, 135, 1, true},      {{-1, 1}, 45, 44, false},
      {{0.01, 1}, 179.5, 1.1, true},  {{0, 0}, 60, 1e-9, true},    // across 0/180; a zero offset everywhere
      {{1, 1}, 0, 45, true}, {{-1, 1}, 0, 45, true},                // on the bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(in_direction(c.o, c.direction, c.tolerance), c.in) << c.o.dx << "," << c.o.dy << " " << c.direction;
}

TEST(Anisotropy, NeighbourIndexRanksByTheMetric) {
  // Samples on a cross: with a north axis and ratio 0.25, the two north of
  // the point at 20 km come before the one east at 8 km (32 km in the metric).
  const std::vector<double> lat{0.18, 0, -0.18, 0}, lon{0, 0.072, 0, -0.45};
  const NeighbourIndex<Anisotropic> index(lat, lon, 1.0, Anisotropic{AnisotropicMetric(0, 0.25)});
  std::vector<Hit> hits;
  index.nearest(0, 0, 3, [](uint32_t) { return true; }, hits);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].index, 0u);
  EXPECT_EQ(hits[1].index, 2u);
  EXPECT_EQ(hits[2].index, 1u);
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

// The index with the metric's bound finds what a scan of every sample finds.
TEST(Anisotropy, NeighbourIndexAgreesWithAScanInTheMetric) {
  struct Cloud {
    const char* name;
    double lat0, lat_span, lon0, lon_span;
    int n;
  };
  const Cloud clouds[] = {
      {"coast", 36.0, 1.5, -123.0, 1.0, 500},
      {"date line", -18.0, 2.0, 179.0, 2.0, 300},
      {"half the globe", -30.0, 60.0, -170.0, 300.0, 300},
      {"near the pole", 84.0, 5.0, 0.0, 90.0, 300},
  };
  std::mt19937_64 g(23);
  std::uniform_real_distribution<double> u(0, 1);
  for (const Cloud& c : clouds) {
    std::vector<double> lat, lon;
    for (int i = 0; i < c.n; ++i) {
      double la = c.lat0 + c.lat_span * u(g), lo = c.lon0 + c.lon_span * u(g);
      if (lo > 180.0 && i % 2) lo -= 360.0;
      lat.push_back(la);
      lon.push_back(lo);
    }
    for (const AnisotropicMetric& m : {AnisotropicMetric(30, 0.4), AnisotropicMetric(135, 0.1),
                                       AnisotropicMetric(90, 0.7), AnisotropicMetric(0, 0.5)}) {
      const Anisotropic d{m};
      const NeighbourIndex<Anisotropic> index(lat, lon, 4.0, d);
      for (int q = 0; q < 40; ++q) {
        const std::string what =
            std::string(c.name) + ", angle " + std::to_string(m.angle()) + ", query " + std::to_string(q);
        const size_t at = static_cast<size_t>(q) % lat.size(), skip = q % 2 ? at : lat.size();
        double la = lat[at], lo = lon[at];
        if (q % 3 == 1) la += 0.3 * (u(g) - 0.5), lo += 0.3 * (u(g) - 0.5);
        if (q % 3 == 2) la = -80 + 160 * u(g), lo = -180 + 360 * u(g);
        std::vector<Hit> want;
        for (size_t i = 0; i < lat.size(); ++i)
          if (i != skip) want.push_back({d(la, lo, lat[i], lon[i]), static_cast<uint32_t>(i)});
        std::sort(want.begin(), want.end());
        const size_t k = 1 + static_cast<size_t>(q * 7 % 33);
        std::vector<Hit> got;
        index.nearest(
            la, lo, k, [skip](uint32_t i) { return i != skip; }, got);
        ASSERT_EQ(got.size(), std::min(k, want.size())) << what;
        for (size_t r = 0; r < got.size(); ++r) {
          EXPECT_EQ(got[r].index, want[r].index) << what << ", rank " << r;
          EXPECT_EQ(got[r].km, want[r].km) << what << ", rank " << r;
        }
        const double radius = 10.0 * q;
        std::vector<Hit> inside;
        index.within(
            la, lo, radius, [skip](uint32_t i) { return i != skip; },
            [&](uint32_t i, double km) {
              inside.push_back({km, i});
            });
        std::sort(inside.begin(), inside.end());
        want.erase(std::find_if(want.begin(), want.end(), [&](const Hit& h) { return h.km > radius; }), want.end());
        EXPECT_EQ(inside.size(), want.size()) << what << ", radius " << radius;
        for (size_t r = 0; r < std::min(inside.size(), want.size()); ++r)
          EXPECT_EQ(inside[r].index, want[r].index) << what << ", radius " << radius << ", rank " << r;
      }
    }
  }
}

}  // namespace
}  // namespace sv::samples
