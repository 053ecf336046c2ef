#include "samples/anisotropy.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sv::samples
