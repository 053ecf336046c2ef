#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include "geometry/flat_earth.h"
#include "geometry/tests/planar.h"
#include "kriging/basic_kriger.h"
#include "kriging/kriging.h"
#include "numkit/vonkarman.h"

namespace sv::kriging {
namespace {

struct Points {
  std::vector<double> lat, lon, z;
};

// Scattered samples with clusters and a few exact ties of distance.
Points scatter(int n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Points p;
  for (int i = 0; i < n; ++i) {
    double lat = 40 + 2 * u(g), lon = -125 + 3 * u(g);
    if (i % 7 == 3) lat = p.lat[static_cast<size_t>(i - 1)] + 0.001 * u(g);  // close pairs
    p.lat.push_back(lat);
    p.lon.push_back(lon);
    p.z.push_back(2 + std::sin(3 * lat) + std::cos(2 * lon) + 0.3 * u(g));
  }
  // Mirror images about a node position give equal distances.
  p.lat.push_back(41.0);
  p.lon.push_back(-123.9);
  p.z.push_back(1.0);
  p.lat.push_back(41.0);
  p.lon.push_back(-124.1);
  p.z.push_back(3.0);
  return p;
}

using Km = std::function<double(double, double, double, double)>;

// The anisotropic length as the textbook has it: the flat-earth offset
// turned onto the major axis (azimuth `angle`), its part across the axis
// stretched by 1/ratio.
Km textbook_km(double angle, double ratio) {
  return [=](double lat_i, double lon_i, double lat_j, double lon_j) {
    const geometry::Offset o = geometry::pair_offset_km(lat_i, lon_i, lat_j, lon_j);
    const double t = angle * std::numbers::pi / 180;
    const double along = o.dx * std::sin(t) + o.dy * std::cos(t), across = o.dx * std::cos(t) - o.dy * std::sin(t);
    return std::hypot(along, across / ratio);
  };
}

// The reference: all samples ranked by the distance km (pair_km by default)
// and table order, then the bordered system solved whole with the exact
// correlation, N2 the error of each measurement alone (two at one position
// covary by H2), for a new measurement at the point.
Estimate dense(const Points& p, const Model& m, double lat, double lon, size_t k, size_t skip,
               const Km& km = geometry::pair_km) {
  std::vector<samples::Hit> all;
  for (size_t i = 0; i < p.lat.size(); ++i)
    if (i != skip) all.push_back({km(lat, lon, p.lat[i], p.lon[i]), static_cast<uint32_t>(i)});
  std::sort(all.begin(), all.end());
  all.resize(std::min(k, all.size()));
  const auto cov = [&](double d) { return d == 0 ? m.h2 : m.h2 * numkit::vk_rho(m.ko * d, m.nu); };
  const Eigen::Index n = static_cast<Eigen::Index>(all.size());
  Eigen::MatrixXd a(n + 1, n + 1);
  Eigen::VectorXd b(n + 1);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      const uint32_t s = all[static_cast<size_t>(i)].index, t = all[static_cast<size_t>(j)].index;
      a(i, j) = i == j ? m.n2 + m.h2 : cov(km(p.lat[s], p.lon[s], p.lat[t], p.lon[t]));
    }
    a(i, n) = a(n, i) = 1;
    b(i) = cov(all[static_cast<size_t>(i)].km);
  }
  a(n, n) = 0;
  b(n) = 1;
  const Eigen::VectorXd x = a.fullPivLu().solve(b);
  Estimate e{0, 0};
  double lc = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    e.value += x(i) * p.z[all[static_cast<size_t>(i)].index];
    lc += x(i) * b(i);
  }
  e.se = std::sqrt(std::max(0.0, m.n2 + m.h2 - lc - x(n)));
  return e;
}

// Isotropic and anisotropic models; the anisotropic reference picks its
// neighbours by brute force in the textbook's metric.
TEST(Kriging, MatchesTheBorderedSystemSolvedWhole) {
  const Points p = scatter(300, 11);
  for (const Model m :
       {Model{0.2, 0.8, 0.15, 0.5}, Model{0, 1.3, 0.6, 0.3}, Model{0.05, 0.5, 2.0, 0.9},
        Model{0.2, 0.8, 0.15, 0.5, 30, 0.4}, Model{0.05, 0.5, 0.6, 0.3, 135, 0.25}, Model{0, 1.3, 0.3, 0.7, 90, 0.8}}) {
    const Km km = m.isotropic() ? Km(geometry::pair_km) : textbook_km(m.angle, m.ratio);
    for (size_t k : {1u, 5u, 32u}) {
      const Kriger kr(p.lat, p.lon, p.z, m, {k, HUGE_VAL});
      Kriger::Work w;
      for (int q = 0; q < 60; ++q) {
        // A walk of nodes along a row, so that neighbourhoods repeat.
        const double lat = 40.2 + 0.1 * (q / 20), lon = -124.8 + 0.01 * (q % 20);
        const Estimate got = kr.at(lat, lon, kr.size(), w), want = dense(p, m, lat, lon, k, kr.size(), km);
        EXPECT_NEAR(got.value, want.value, 1e-9 * (1 + std::fabs(want.value)))
            << "K " << k << " node " << q << " ratio " << m.ratio;
        EXPECT_NEAR(got.se, want.se, 1e-9 * (1 + want.se)) << "K " << k << " node " << q << " ratio " << m.ratio;
      }
      // Leave-one-out at samples.
      for (size_t s = 0; s < 40; ++s) {
        const Estimate got = kr.at(p.lat[s], p.lon[s], s, w), want = dense(p, m, p.lat[s], p.lon[s], k, s, km);
        EXPECT_NEAR(got.value, want.value, 1e-9 * (1 + std::fabs(want.value)))
            << "sample " << s << " ratio " << m.ratio;
        EXPECT_NEAR(got.se, want.se, 1e-9 * (1 + want.se)) << "sample " << s << " ratio " << m.ratio;
      }
    }
  }
}

// A distance other than the flat earth: positions read as x and y in
// degrees of 100 km, no cosine and no date line.
using Planar100 = geometry::testing::Planar<100>;

// Through the template every pair and every neighbour is the other
// distance's: the same bordered system, solved whole with it.
TEST(Kriging, AnyDistanceTypeKrigesByThatDistance) {
  const Points p = scatter(200, 17);
  for (const Model m : {Model{0.2, 0.8, 0.02, 0.5}, Model{0.05, 0.5, 0.01, 0.3, 60, 0.3}}) {
    const geometry::AnisotropicOver<Planar100> planar{geometry::AnisotropicMetric(m.angle, m.ratio)};
    const Km km = planar;
    const BasicKriger<Planar100> kr(p.lat, p.lon, p.z, m, {12, HUGE_VAL});
    Kriger::Work w;
    for (int q = 0; q < 30; ++q) {
      const double lat = 40.3 + 0.05 * (q / 10), lon = -124.5 + 0.07 * (q % 10);
      const Estimate got = kr.at(lat, lon, kr.size(), w), want = dense(p, m, lat, lon, 12, kr.size(), km);
      EXPECT_NEAR(got.value, want.value, 1e-9 * (1 + std::fabs(want.value))) << "node " << q << " ratio " << m.ratio;
      EXPECT_NEAR(got.se, want.se, 1e-9 * (1 + want.se)) << "node " << q << " ratio " << m.ratio;
      // Not the flat earth's answer: the cosine of 40 degrees is far from 1.
      const Estimate flat = dense(p, m, lat, lon, 12, kr.size());
      EXPECT_GT(std::fabs(got.se - flat.se), 1e-6) << "node " << q;
    }
  }
}

TEST(Kriging, NodeOnASampleReturnsItWithVarianceZero) {
  const Points p = scatter(100, 5);
  const Kriger kr(p.lat, p.lon, p.z, {0.2, 0.8, 0.15, 0.5}, {16, HUGE_VAL});
  Kriger::Work w;
  for (size_t s = 0; s < p.lat.size(); s += 9) {
    const Estimate e = kr.at(p.lat[s], p.lon[s], kr.size(), w);
    EXPECT_EQ(e.value, p.z[s]);
    EXPECT_EQ(e.se, 0.0);
  }
}

TEST(Kriging, ConstantFieldKrigesToItselfWithTheGeometrysVariance) {
  Points p = scatter(200, 9);
  std::fill(p.z.begin(), p.z.end(), 3.7);
  const Model m{0.1, 0.6, 0.3, 0.4};
  const Kriger kr(p.lat, p.lon, p.z, m, {20, HUGE_VAL});
  Kriger::Work w;
  double smallest = HUGE_VAL, largest = 0;
  for (int q = 0; q < 40; ++q) {
    const double lat = 40.05 + 0.05 * q, lon = -124.9 + 0.07 * q;
    const Estimate e = kr.at(lat, lon, kr.size(), w), want = dense(p, m, lat, lon, 20, kr.size());
    EXPECT_NEAR(e.value, 3.7, 1e-12);
    EXPECT_NEAR(e.se, want.se, 1e-10);
    smallest = std::min(smallest, e.se);
    largest = std::max(largest, e.se);
  }
  // The standard error is the geometry's: above the nugget's, below the sill's.
  EXPECT_GT(smallest, std::sqrt(m.n2));
  EXPECT_LT(largest, std::sqrt(2 * (m.n2 + m.h2)));
}

// Two samples, worked by hand: the weights differ by (cA - cB)/(C0 - cAB)
// and sum to 1, mu = cA - C0 wA - cAB wB, and the variance is
// C0 - wA cA - wB cB - mu.
TEST(Kriging, TwoSamplesAsWorkedByHand) {
  const std::vector<double> lat{45.0, 45.1}, lon{-125.0, -124.9}, z{1.5, 4.0};
  const Model m{0.2, 0.8, 0.15, 0.5};
  const double nlat = 45.02, nlon = -124.95;
  const auto cov = [&](double d) { return m.h2 * numkit::vk_rho(m.ko * d, m.nu); };
  const double c0 = m.n2 + m.h2, cab = cov(geometry::pair_km(lat[0], lon[0], lat[1], lon[1]));
  const double ca = cov(geometry::pair_km(nlat, nlon, lat[0], lon[0])),
               cb = cov(geometry::pair_km(nlat, nlon, lat[1], lon[1]));
  const double delta = (ca - cb) / (c0 - cab), wa = (1 + delta) / 2, wb = (1 - delta) / 2;
  const double mu = ca - c0 * wa - cab * wb;
  const double var = c0 - wa * ca - wb * cb - mu;
  const Kriger kr(lat, lon, z, m, {32, HUGE_VAL});
  Kriger::Work w;
  const Estimate e = kr.at(nlat, nlon, 2, w);
  EXPECT_NEAR(e.value, wa * z[0] + wb * z[1], 1e-12);
  EXPECT_NEAR(e.se, std::sqrt(var), 1e-12);
  // Leave one out of two: the other sample, with the variance of a
  // one-point mean.
  const Estimate one = kr.at(lat[0], lon[0], 0, w);
  EXPECT_EQ(one.value, z[1]);
  EXPECT_NEAR(one.se, std::sqrt(2 * (c0 - cab)), 1e-12);
}

TEST(Kriging, MoreNeighboursThanSamplesUsesThemAll) {
  const Points p = scatter(12, 4);
  const Model m{0.2, 0.8, 0.15, 0.5};
  const Kriger all(p.lat, p.lon, p.z, m, {1000, HUGE_VAL}), exact(p.lat, p.lon, p.z, m, {p.lat.size(), HUGE_VAL});
  Kriger::Work w1, w2;
  for (int q = 0; q < 10; ++q) {
    const double lat = 40.1 + 0.17 * q, lon = -124.7 + 0.2 * q;
    const Estimate a = all.at(lat, lon, all.size(), w1), b = exact.at(lat, lon, exact.size(), w2);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.se, b.se);
    const Estimate c = all.at(lat, lon, 3, w1), want = dense(p, m, lat, lon, 1000, 3);
    EXPECT_NEAR(c.value, want.value, 1e-9);
  }
}

TEST(Kriging, MaxDistanceAndRepeatedPositions) {
  // Two samples at one position are two measurements of one point; a node
  // with no sample within the distance gets nothing.
  const Points p{{45.0, 45.0, 45.1, 45.3}, {-125.0, -125.0, -124.9, -125.2}, {1.0, 2.0, 4.0, 3.0}};
  const std::vector<double>&lat = p.lat, &lon = p.lon, &z = p.z;
  const Model m{0.2, 0.8, 0.15, 0.5};
  const Kriger kr(lat, lon, z, m, {4, 30.0});
  Kriger::Work w;
  for (const auto& [nlat, nlon] : {std::pair{45.05, -125.05}, std::pair{45.0, -125.0}}) {
    const Estimate a = kr.at(nlat, nlon, kr.size(), w), b = dense(p, m, nlat, nlon, 4, kr.size());
    EXPECT_NEAR(a.value, b.value, 1e-12);
    EXPECT_NEAR(a.se, b.se, 1e-12);
  }
  // On the pair's position: their mean drawn towards the others, and a new
  // measurement there no better known than its own error.
  const Estimate on = kr.at(45.0, -125.0, kr.size(), w);
  EXPECT_GT(on.value, 1.5);
  EXPECT_LT(on.value, 3.0);
  EXPECT_GT(on.se, std::sqrt(m.n2));
  EXPECT_TRUE(std::isnan(kr.at(47.0, -125.0, kr.size(), w).value));
  EXPECT_TRUE(std::isnan(kr.at(47.0, -125.0, kr.size(), w).se));
  EXPECT_FALSE(std::isnan(kr.at(45.5, -125.2, kr.size(), w).value));  // 22 km from the nearest
}

// Samples sharing positions, as repeated measurements are: every estimate
// (nodes on and off those positions, and each left out in turn) is the
// dense solve's, each standard error finite and above the nugget's; with no
// nugget a position's samples are the field there, known exactly.
TEST(Kriging, RepeatedPositionsAreDistinctMeasurements) {
  Points p = scatter(60, 21);
  for (size_t i = 0; i < 60; i += 4) {  // a second and a third measurement at every fourth position
    for (int r = 1; r <= (i % 8 == 0 ? 2 : 1); ++r) {
      p.lat.push_back(p.lat[i]);
      p.lon.push_back(p.lon[i]);
      p.z.push_back(p.z[i] + 0.4 * r - 0.5);
    }
  }
  for (const Model m : {Model{0.2, 0.8, 0.15, 0.5}, Model{0.05, 0.5, 0.6, 0.3, 135, 0.25}}) {
    const Km km = m.isotropic() ? Km(geometry::pair_km) : textbook_km(m.angle, m.ratio);
    for (size_t k : {3u, 16u}) {
      const Kriger kr(p.lat, p.lon, p.z, m, {k, HUGE_VAL});
      Kriger::Work w;
      for (size_t s = 0; s < p.lat.size(); ++s) {
        const bool repeated = s % 4 == 0 && s < 60;
        if (repeated) {  // a node on the position
          const Estimate got = kr.at(p.lat[s], p.lon[s], kr.size(), w);
          const Estimate want = dense(p, m, p.lat[s], p.lon[s], k, kr.size(), km);
          EXPECT_NEAR(got.value, want.value, 1e-9 * (1 + std::fabs(want.value))) << "node " << s << " K " << k;
          EXPECT_NEAR(got.se, want.se, 1e-9) << "node " << s << " K " << k;
        }
        const Estimate got = kr.at(p.lat[s], p.lon[s], s, w), want = dense(p, m, p.lat[s], p.lon[s], k, s, km);
        EXPECT_NEAR(got.value, want.value, 1e-9 * (1 + std::fabs(want.value))) << "sample " << s << " K " << k;
        EXPECT_NEAR(got.se, want.se, 1e-9) << "sample " << s << " K " << k;
        EXPECT_TRUE(std::isfinite(got.se) && got.se > std::sqrt(m.n2)) << "sample " << s << " se " << got.se;
      }
    }
  }
  const Model exact{0, 0.8, 0.15, 0.5};
  const Kriger kr(p.lat, p.lon, p.z, exact, {16, HUGE_VAL});
  Kriger::Work w;
  const Estimate on = kr.at(p.lat[0], p.lon[0], kr.size(), w), out = kr.at(p.lat[0], p.lon[0], 0, w);
  EXPECT_EQ(on.value, (p.z[0] + p.z[62] + p.z[63]) / 3);  // 60 and 61 are scatter's mirror pair
  EXPECT_EQ(on.se, 0.0);
  EXPECT_EQ(out.value, (p.z[62] + p.z[63]) / 2);
  EXPECT_EQ(out.se, 0.0);
}

// Two samples a hair apart either side of a meridian, with no nugget and a
// smooth correlation, covary by exactly their variance: the covariance does
// not factorise and each estimate takes the full solve. Every other sample
// and node lies on the meridian, so that the two rows and their right-hand
// sides are equal and the system is consistent; with equal values any
// weights solving it give one estimate, the dense solve's. The first
// position is measured twice, so that groups and members part.
TEST(Kriging, ACovarianceThatDoesNotFactoriseIsSolvedWhole) {
  const double meridian = -125.0, hair = 0x1p-40;  // degrees: 1.4e-10 km apart
  const Points p{{45.0, 45.0, 45.03, 45.07, 45.12, 45.2, 45.05, 45.05},
                 {meridian, meridian, meridian, meridian, meridian, meridian, meridian - hair, meridian + hair},
                 {1.0, 1.0, 3.5, 2.0, 4.0, 0.5, 2.5, 2.5}};
  const size_t all = p.lat.size();
  const Model m{0, 1.2, 1.0, 0.9};
  struct Case {
    double lat;
    size_t k, skip;
  };
  const Case cases[] = {
      {45.01, all, all}, {45.04, all, all}, {45.05, all, all}, {45.25, all, all},  // every sample
      {45.06, 3, all},   {45.1, 4, all},                                           // the nearest few
      {45.03, all, 2},   {45.12, 6, 4},     {45.07, 4, 3},                         // a sample left out
  };
  for (const Case& c : cases) {
    const Kriger kr(p.lat, p.lon, p.z, m, {c.k, HUGE_VAL});
    Kriger::Work w;
    const Estimate got = kr.at(c.lat, meridian, c.skip, w), want = dense(p, m, c.lat, meridian, c.k, c.skip);
    EXPECT_TRUE(w.singular) << "node " << c.lat << " K " << c.k;
    EXPECT_NEAR(got.value, want.value, 1e-9) << "node " << c.lat << " K " << c.k << " skip " << c.skip;
    // Variances: beside the pair the standard error is the root of rounding.
    EXPECT_NEAR(got.se * got.se, want.se * want.se, 1e-10) << "node " << c.lat << " K " << c.k << " skip " << c.skip;
  }
  // A walk along the meridian reuses the one neighbourhood's system.
  const Kriger kr(p.lat, p.lon, p.z, m, {all, HUGE_VAL});
  Kriger::Work w;
  for (int q = 0; q <= 20; ++q) {
    const double lat = 44.99 + 0.011 * q;
    const Estimate got = kr.at(lat, meridian, all, w), want = dense(p, m, lat, meridian, all, all);
    EXPECT_TRUE(w.singular) << "node " << lat;
    EXPECT_NEAR(got.value, want.value, 1e-9) << "node " << lat;
    EXPECT_NEAR(got.se * got.se, want.se * want.se, 1e-10) << "node " << lat;
  }
}

// The nearest sample and --max-distance in the model's metric: A lies
// 7.86 km east of the node, B 10.0 km north; K = 1 predicts the nearest's value.
TEST(Kriging, NearestAndMaxDistanceInTheAnisotropicMetric) {
  const std::vector<double> lat{45.0, 45.09}, lon{-124.9, -125.0}, z{1.0, 2.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double angle, ratio, max_km, want;
  };
  const Case cases[] = {
      {0, 1, 12, 1.0},     // plain lengths: A
      {0, 0.5, 12, 2.0},   // major axis north: A at 15.7, B at 10
      {90, 0.5, 12, 1.0},  // major axis east: A at 7.86, B at 20
      {45, 0.5, 12, nan},  // A at 12.4, B at 15.8: beyond 12
      {45, 0.5, 13, 1.0},
  };
  for (const Case& c : cases) {
    const Kriger kr(lat, lon, z, Model{0.2, 0.8, 0.15, 0.5, c.angle, c.ratio}, {1, c.max_km});
    Kriger::Work w;
    const Estimate e = kr.at(45.0, -125.0, kr.size(), w);
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(e.value)) << c.angle << " " << c.ratio << " " << e.value;
    else
      EXPECT_NEAR(e.value, c.want, 1e-12) << c.angle << " " << c.ratio;
  }
}

}  // namespace
}  // namespace sv::kriging
