/*
 * Checks the nearest and within queries of NeighbourIndex against a plain scan that measures each
 * sample with pair_km and sorts the result. A test fills a Points table, builds an index over its
 * two columns, and hands both to expect_nearest or expect_within, which put one query to the index
 * and to the scan and compare them rank by rank. Distances are compared with EXPECT_EQ, so the
 * index must return the very double that pair_km gives, not one close to it. The random generators
 * have fixed seeds, so a query number in a failure message names the same query when the test is
 * run again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/flat_earth.h"
#include "samples/neighbours.h"

namespace sv::samples {
namespace {

struct Points {
  std::vector<double> lat, lon;
  void add(double la, double lo) {
    lat.push_back(la);
    lon.push_back(lo);
  }
};

// Scattered samples with clusters and a few exact ties of distance.
Points scatter(int n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Points p;
  for (int i = 0; i < n; ++i) {
    double lat = 40 + 2 * u(g), lon = -125 + 3 * u(g);
    // The first i taken here is 3, so row i - 1 exists.
    if (i % 7 == 3) lat = p.lat[static_cast<size_t>(i - 1)] + 0.001 * u(g);  // close pairs
    p.add(lat, lon);
  }
  // Mirror images about a node position give equal distances.
  p.add(41.0, -123.9);
  // The mirrored samples have indexes n and n + 1, so at equal km the one at -123.9 must rank
  // first.
  p.add(41.0, -124.1);
  return p;
}

// Every sample that `keep` takes, ranked by pair_km and table order.
template <class Keep>
std::vector<Hit> ranked(const Points& p, double lat, double lon, Keep keep) {
  std::vector<Hit> all;
  for (size_t i = 0; i < p.lat.size(); ++i)
    if (keep(i)) all.push_back({geometry::pair_km(lat, lon, p.lat[i], p.lon[i]), static_cast<uint32_t>(i)});
  std::sort(all.begin(), all.end());
  return all;
}

// skip is a table index that the filter turns away. Passing p.lat.size() turns none away, because
// no index reaches it.
void expect_nearest(const NeighbourIndex<>& index, const Points& p, double lat, double lon, size_t k, size_t skip,
                    const std::string& what) {
  std::vector<Hit> got;
  index.nearest(
      lat, lon, k, [skip](uint32_t i) { return i != skip; }, got);
  std::vector<Hit> want = ranked(p, lat, lon, [skip](size_t i) { return i != skip; });
  // A k above the number of kept samples asks for the whole ranking: with one sample and k = 8,
  // one hit is expected, or none when that sample is skipped.
  want.resize(std::min(k, want.size()));
  // A failure here leaves the helper before got[r] could be read past its end; the calling test
  // carries on with its next query.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t r = 0; r < want.size(); ++r) {
    EXPECT_EQ(got[r].index, want[r].index) << what << ", rank " << r;
    EXPECT_EQ(got[r].km, want[r].km) << what << ", rank " << r;
  }
}

// The filter turns away indexes 2, 7, 12 and so on, so a query that ignored it would return too
// many hits.
void expect_within(const NeighbourIndex<>& index, const Points& p, double lat, double lon, double radius,
                   const std::string& what) {
  std::vector<Hit> got;
  index.within(
      lat, lon, radius, [](uint32_t i) { return i % 5 != 2; },
      [&](uint32_t i, double km) {
        got.push_back({km, i});
      });
  // Sorting first means the test relies on no order of visits. A sample visited twice would still
  // show up as a longer list.
  std::sort(got.begin(), got.end());
  std::vector<Hit> want = ranked(p, lat, lon, [](size_t i) { return i % 5 != 2; });
  // The ranking rises in km, so the first hit beyond the radius starts the tail to cut. The
  // comparison is > and not >=: a sample at exactly the radius belongs to the answer, which is
  // what lets radius 0 find samples at distance 0.
  want.erase(std::find_if(want.begin(), want.end(), [&](const Hit& h) { return h.km > radius; }), want.end());
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t r = 0; r < want.size(); ++r) {
    EXPECT_EQ(got[r].index, want[r].index) << what << ", rank " << r;
    EXPECT_EQ(got[r].km, want[r].km) << what << ", rank " << r;
  }
}

TEST(NeighbourIndex, AreTheNearestByPairKmWithTiesInTableOrder) {
  const Points p = scatter(400, 7);
  const NeighbourIndex<> index(p.lat, p.lon);
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (int q = 0; q < 300; ++q) {
    // Inside the samples' box, far outside it, and on the tie's axis.
    double lat = 39 + 4 * u(g), lon = -126 + 5 * u(g);
    if (q % 10 == 0) lat = 30 + 20 * u(g), lon = -140 + 30 * u(g);
    if (q % 10 == 1) lat = 41.0, lon = -124.0;
    // k runs from 1 to 50. Every third query leaves out sample q, the others none: q = 51 gives k
    // = 2 without sample 51, q = 52 gives k = 3 with all samples.
    const size_t k = 1 + static_cast<size_t>(q % 50), skip = q % 3 ? p.lat.size() : static_cast<size_t>(q);
    expect_nearest(index, p, lat, lon, k, skip, "query " + std::to_string(q));
  }
}

TEST(NeighbourIndex, AcrossTheDateLineAsEverywhereElse) {
  // The same scatter moved onto 180 degrees, written in both conventions:
  // neighbours on the far side are as near as pair_km says.
  Points p = scatter(300, 9);
  for (double& lon : p.lon) {
    // Puts the middle of the scatter, -123.5, on 180: -125 becomes 178.5, while -122 becomes
    // 181.5, which the next line writes as -178.5.
    lon += 180.0 - (-123.5);
    if (lon > 180.0) lon -= 360.0;
  }
  const NeighbourIndex<> index(p.lat, p.lon);
  std::mt19937_64 g(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Hit> got;
  for (int q = 0; q < 200; ++q) {
    // Query longitudes run from 177.5 to 182.5, or from -182.5 to -177.5 for odd q, so some lie
    // outside -180 to 180 although no sample does.
    double lat = 39 + 4 * u(g), lon = 177.5 + 5 * u(g);
    if (q % 2) lon -= 360.0;  // either way round
    const size_t k = 1 + static_cast<size_t>(q % 40);
    expect_nearest(index, p, lat, lon, k, p.lat.size(), "query " + std::to_string(q));
    index.nearest(
        lat, lon, 1, [](uint32_t) { return true; }, got);
    // The comparison above takes pair_km at its word; this adds a bound in kilometres that does
    // not.
    EXPECT_LT(got[0].km, 200.0);
  }
}

// Both queries against a scan of every sample, on clouds of several shapes.
TEST(NeighbourIndex, QueriesAgreeWithAScanOfEverySample) {
  struct Cloud {
    const char* name;
    double lat0, lat_span, lon0, lon_span;
    int n;
    bool lattice;  // whole steps of 0.01 degree: many exact ties
  };
  const Cloud clouds[] = {
      {"coast", 36.0, 1.5, -123.0, 1.0, 500, false},
      {"lattice", 36.1, 0.2, -122.3, 0.2, 400, true},
      {"date line", -18.0, 2.0, 179.0, 2.0, 300, false},  // 179 to 181, some written as -179
      {"one latitude", 10.0, 0.0, 20.0, 3.0, 200, false},
      {"one position", 45.0, 0.0, -30.0, 0.0, 70, false},
      {"half the globe", -30.0, 60.0, -170.0, 300.0, 400, false},
      {"near the pole", 84.0, 5.0, 0.0, 90.0, 300, false},
      {"one sample", 5.0, 0.0, 5.0, 0.0, 1, false},
  };
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> u(0, 1);
  for (const Cloud& c : clouds) {
    Points p;
    for (int i = 0; i < c.n; ++i) {
      double lat = c.lat0 + c.lat_span * u(g), lon = c.lon0 + c.lon_span * u(g);
      // The 400 samples fill a grid of 20 by 20 nodes once: i = 45 lands at lat0 + 0.05 and lon0 +
      // 0.02.
      if (c.lattice) lat = c.lat0 + 0.01 * (i % 20), lon = c.lon0 + 0.01 * (i / 20 % 20);
      // Only odd samples are rewritten, so a single table holds both 180.5 and -179.5 for the same
      // meridian.
      if (lon > 180.0 && i % 2) lon -= 360.0;
      p.add(lat, lon);
    }
    // The answers must not depend on this constructor argument, so the same checks run for both
    // values.
    for (const double per_cell : {2.0, 4.0}) {
      const NeighbourIndex<> index(p.lat, p.lon, per_cell);
      ASSERT_EQ(index.size(), p.lat.size());
      for (int q = 0; q < 40; ++q) {
        const std::string what = std::string(c.name) + ", query " + std::to_string(q);
        // At a sample, near the cloud, or far away.
        const size_t at = static_cast<size_t>(q) % p.lat.size();
        double lat = p.lat[at], lon = p.lon[at];
        if (q % 3 == 1) lat += 0.3 * (u(g) - 0.5), lon += 0.3 * (u(g) - 0.5);
        if (q % 3 == 2) lat = -80 + 160 * u(g), lon = -180 + 360 * u(g);
        // Spreads k over 1 to 33 out of step with q: q = 4 gives 29, q = 5 gives 3.
        const size_t k = 1 + static_cast<size_t>(q * 7 % 33);
        expect_nearest(index, p, lat, lon, k, q % 2 ? at : p.lat.size(), what);
        // Every fourth query has radius 0. For q = 0, 12, 24 and 36 it also stands on a sample's
        // own position, where a radius of 0 can still have hits.
        const double radius = q % 4 == 0 ? 0.0 : 5.0 * q;
        expect_within(index, p, lat, lon, radius, what + ", radius " + std::to_string(radius));
      }
    }
  }
}

TEST(NeighbourIndex, NothingToFind) {
  const std::vector<double> none;
  const NeighbourIndex<> empty(none, none);
  // Starts with a stale hit, to show that nearest empties the list even when it finds nothing.
  std::vector<Hit> got{{1.0, 0}};
  empty.nearest(
      40, -120, 5, [](uint32_t) { return true; }, got);
  EXPECT_TRUE(got.empty());
  const std::vector<double> lat{40.0, 40.1}, lon{-120.0, -120.0};
  const NeighbourIndex<> two(lat, lon);
  two.nearest(
      40, -120, 0, [](uint32_t) { return true; }, got);
  EXPECT_TRUE(got.empty());
  two.nearest(
      40, -120, 5, [](uint32_t i) { return i == 1; }, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index, 1u);
  int visits = 0;
  // Sample 0 lies on the query position itself, yet a negative radius must visit nothing.
  two.within(
      40, -120, -1.0, [](uint32_t) { return true; }, [&](uint32_t, double) { ++visits; });
  EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace sv::samples
