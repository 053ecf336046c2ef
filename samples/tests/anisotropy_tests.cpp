/*
 * Checks that the neighbour index, given an anisotropic metric, returns what a full scan with that
 * metric returns. The random tests draw samples and queries from generators with fixed seeds,
 * measure every sample from each query, sort the hits and compare them with the index rank by
 * rank. The last test puts a base distance of its own under the metric, in place of the flat
 * earth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geometry/anisotropy.h"
#include "samples/neighbours.h"

namespace sv::samples {
namespace {

using geometry::Anisotropic;
using geometry::AnisotropicMetric;

TEST(Anisotropy, NeighbourIndexRanksByTheMetric) {
  // Samples on a cross: with a north axis and ratio 0.25, the two north of
  // the point at 20 km come before the one east at 8 km (32 km in the metric).
  const std::vector<double> lat{0.18, 0, -0.18, 0}, lon{0, 0.072, 0, -0.45};
  // Sample 3, 0.45 degrees west, is about 50 km away and 200 km in the metric, so it is the one
  // left out of the three nearest.
  const NeighbourIndex<Anisotropic> index(lat, lon, 1.0, Anisotropic{AnisotropicMetric(0, 0.25)});
  std::vector<Hit> hits;
  index.nearest(
      0, 0, 3, [](uint32_t) { return true; }, hits);
  ASSERT_EQ(hits.size(), 3u);
  // Samples 0 and 2 are equally far from the point, so this order also demands that a tie goes to
  // the lower index.
  EXPECT_EQ(hits[0].index, 0u);
  EXPECT_EQ(hits[1].index, 2u);
  EXPECT_EQ(hits[2].index, 1u);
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
      // Only the date line cloud reaches past 180. Its odd samples there are written as negative
      // longitudes, 180.5 as -179.5, so neighbours on the ground may differ by 360 in the table.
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
        // Even queries skip nothing, as no sample has the index lat.size(); odd ones leave out the
        // sample they start from.
        const size_t at = static_cast<size_t>(q) % lat.size(), skip = q % 2 ? at : lat.size();
        double la = lat[at], lo = lon[at];
        // Queries take turns: on a sample exactly, up to 0.15 degrees off it each way, or anywhere
        // between 80 south and 80 north, mostly far from the cloud.
        if (q % 3 == 1) la += 0.3 * (u(g) - 0.5), lo += 0.3 * (u(g) - 0.5);
        if (q % 3 == 2) la = -80 + 160 * u(g), lo = -180 + 360 * u(g);
        std::vector<Hit> want;
        for (size_t i = 0; i < lat.size(); ++i)
          if (i != skip) want.push_back({d(la, lo, lat[i], lon[i]), static_cast<uint32_t>(i)});
        std::sort(want.begin(), want.end());
        // Runs through 1 to 33 in mixed order: query 0 asks for 1 neighbour, query 1 for 8, query
        // 5 for 3.
        const size_t k = 1 + static_cast<size_t>(q * 7 % 33);
        std::vector<Hit> got;
        index.nearest(
            la, lo, k, [skip](uint32_t i) { return i != skip; }, got);
        ASSERT_EQ(got.size(), std::min(k, want.size())) << what;
        for (size_t r = 0; r < got.size(); ++r) {
          EXPECT_EQ(got[r].index, want[r].index) << what << ", rank " << r;
          // Equal to the last bit, with no tolerance: the index has to report the very distance
          // that d computes.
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
        // want is sorted by distance, so all from the first hit beyond the radius goes. A hit at
        // exactly the radius stays: query 0 has radius 0 and stands on sample 0, which must be
        // found.
        want.erase(std::find_if(want.begin(), want.end(), [&](const Hit& h) { return h.km > radius; }), want.end());
        EXPECT_EQ(inside.size(), want.size()) << what << ", radius " << radius;
        for (size_t r = 0; r < std::min(inside.size(), want.size()); ++r)
          EXPECT_EQ(inside[r].index, want[r].index) << what << ", radius " << radius << ", rank " << r;
      }
    }
  }
}

// A distance other than the flat earth (degrees as 100 km each way, no
// cosine): the wrapper and the index take it through the same calls, and
// the index still finds what a scan finds.
struct SquareDegrees {
  static geometry::Offset offset(double lat_i, double lon_i, double lat_j, double lon_j) {
    return {geometry::lon_difference(lon_i, lon_j) * 100.0, (lat_j - lat_i) * 100.0};
  }
  static double km(double lat_i, double lon_i, double lat_j, double lon_j) {
    const geometry::Offset o = offset(lat_i, lon_i, lat_j, lon_j);
    return std::sqrt(o.dx * o.dx + o.dy * o.dy);
  }
  static geometry::Offset floor_offset(double dlat, double dlon, double) { return {dlon * 100.0, dlat * 100.0}; }
  // Same arithmetic as km, squared: gaps of 0.03 and 0.04 degrees give 3 and 4 km, hence 25. A
  // value above the true square could make a search pass over a neighbour.
  static double floor_sq(double dlat, double dlon, double c) {
    const geometry::Offset o = floor_offset(dlat, dlon, c);
    return o.dx * o.dx + o.dy * o.dy;
  }
  // Its bounds need no scale, and its cells are square in degrees.
  static double row_scale(double, double, double) { return 1.0; }
  static double least_scale(double, double, double) { return 1.0; }
  static double cell_aspect(double, double) { return 1.0; }
  static constexpr double kTurn = 360.0;
};

TEST(Anisotropy, TheWrapperAndTheIndexTakeAnyDistance) {
  std::mt19937_64 g(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> lat, lon;
  for (int i = 0; i < 300; ++i) {
    lat.push_back(60 + 4 * u(g));
    lon.push_back(178 + 4 * u(g) - (i % 2 ? 360 : 0));  // across the date line
  }
  // The ratio 1.0 is the round case, in which the metric stretches no direction.
  for (const AnisotropicMetric& m : {AnisotropicMetric(40, 0.3), AnisotropicMetric(0, 1.0)}) {
    const geometry::AnisotropicOver<SquareDegrees> d{m};
    const NeighbourIndex<geometry::AnisotropicOver<SquareDegrees>> index(lat, lon, 4.0, d);
    for (int q = 0; q < 30; ++q) {
      // The queries' box is one degree wider than the samples' on each side, so some queries come
      // from outside the cloud.
      const double la = 59 + 6 * u(g), lo = 177 + 6 * u(g);
      std::vector<Hit> want;
      for (size_t i = 0; i < lat.size(); ++i) want.push_back({d(la, lo, lat[i], lon[i]), static_cast<uint32_t>(i)});
      std::sort(want.begin(), want.end());
      // The wrapper measures with its base, not the flat earth.
      EXPECT_EQ(d(la, lo, lat[q], lon[q]), m.km(SquareDegrees::offset(la, lo, lat[q], lon[q])));
      std::vector<Hit> got;
      index.nearest(
          la, lo, 7, [](uint32_t) { return true; }, got);
      ASSERT_EQ(got.size(), 7u);
      for (size_t r = 0; r < got.size(); ++r) EXPECT_EQ(got[r].index, want[r].index) << q << ", rank " << r;
    }
  }
}

}  // namespace
}  // namespace sv::samples
