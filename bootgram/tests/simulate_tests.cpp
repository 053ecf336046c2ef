#include <gtest/gtest.h>

#include <cmath>

#include "bootgram/bootstrap.h"
#include "geometry/anisotropy.h"
#include "model/von_karman.h"
#include "numkit/vonkarman.h"
#include "samples/pairs.h"
#include "samples/table.h"
#include "simulation/field.h"

namespace sv::bootgram {
namespace {

TEST(Streams, SameSeedAndIndexSameDraws) {
  Stream a(5, 17), b(5, 17), c(5, 18), d(6, 17);
  double same = 0, other = 0, other2 = 0;
  for (int k = 0; k < 100; ++k) {
    const double x = a.normal();
    same += std::abs(x - b.normal());
    other += std::abs(x - c.normal());
    other2 += std::abs(x - d.normal());
  }
  EXPECT_EQ(same, 0.0);
  EXPECT_GT(other, 1.0);
  EXPECT_GT(other2, 1.0);
}

TEST(Streams, NormalDrawsAreStandard) {
  Stream s(11);
  const int n = 200000;
  double m = 0, q = 0, tail = 0;
  for (int k = 0; k < n; ++k) {
    const double x = s.normal();
    m += x;
    q += x * x;
    tail += std::abs(x) > 1.959964 ? 1 : 0;
  }
  EXPECT_NEAR(m / n, 0.0, 4 / std::sqrt(n));
  EXPECT_NEAR(q / n, 1.0, 4 * std::sqrt(2.0 / n));
  EXPECT_NEAR(tail / n, 0.05, 4 * std::sqrt(0.05 * 0.95 / n));
}

// The mean semivariogram of many simulated fields against the model,
// averaged over the pairs of each bin, within four standard errors of the
// mean at every bin. An anisotropic model is checked along and across its
// major axis (directional bins), where a wrong angle or ratio shows.
struct MeanCase {
  Method method;
  double nu;
  double angle = 0, ratio = 1;
};
class MeanSemivariogram : public ::testing::TestWithParam<MeanCase> {};

TEST_P(MeanSemivariogram, MatchesTheModel) {
  const MeanCase c = GetParam();
  Stream rng(21);
  const int n = 300;
  samples::Samples at;
  for (int i = 0; i < n; ++i) {
    at.lat.push_back(36.0 + 0.4 * rng.uniform());
    at.lon.push_back(-122.5 + 0.4 * rng.uniform());
    at.depth.push_back(500);
    at.gs.push_back(0);
  }
  const FieldModel m{{0.2, 0.8, 0.15, c.nu, c.angle, c.ratio}, 3.0};
  Settings s;
  s.max_lag = 30;
  s.bins = 10;
  if (c.ratio != 1) {
    s.directions = {c.angle, c.angle + 90};
    s.tolerance = 20;
  }
  const size_t groups = std::max<size_t>(1, s.directions.size());
  const float xbi = s.max_lag / s.bins;

  // Expected semivariance per bin: the model at every pair's distance.
  const geometry::AnisotropicMetric metric(c.angle, c.ratio);
  std::vector<std::vector<double>> expect(groups, std::vector<double>(s.bins + 1, 0.0)), pairs = expect;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const int b = samples::pair_bin(at.lat[i], at.lon[i], at.lat[j], at.lon[j], xbi, s.bins);
      if (!b) continue;
      const geometry::Offset o = geometry::pair_offset_km(at.lat[i], at.lon[i], at.lat[j], at.lon[j]);
      const double h = c.ratio == 1 ? static_cast<float>(geometry::pair_km(at.lat[i], at.lon[i], at.lat[j], at.lon[j]))
                                    : metric.km(o);
      for (size_t g = 0; g < groups; ++g) {
        if (c.ratio != 1 && !geometry::in_direction(o, s.directions[g], s.tolerance)) continue;
        expect[g][b] += m.params.n2 + m.params.h2 * (1 - numkit::vk_rho(m.params.ko * h, m.params.nu));
        pairs[g][b] += 1;
      }
    }

  const Simulator sim(at.lat, at.lon, m, c.method);
  const int reps = 300;
  std::vector<std::vector<double>> sum(groups, std::vector<double>(s.bins, 0.0)), sum2 = sum;
  std::vector<float> f;
  double mean_field = 0;
  for (int r = 0; r < reps; ++r) {
    Stream st(99, r);
    sim.draw(st, f);
    for (float v : f) mean_field += v;
    const Directional e = c.ratio == 1 ? Directional{semivariogram(at, f, s)} : directional_semivariograms(at, f, s);
    for (size_t g = 0; g < groups; ++g) {
      ASSERT_EQ(e[g].size(), static_cast<size_t>(s.bins));
      for (int k = 0; k < s.bins; ++k) {
        sum[g][k] += e[g][k].y;
        sum2[g][k] += static_cast<double>(e[g][k].y) * e[g][k].y;
      }
    }
  }
  for (size_t g = 0; g < groups; ++g)
    for (int k = 0; k < s.bins; ++k) {
      const double mean = sum[g][k] / reps;
      const double sd = std::sqrt((sum2[g][k] - reps * mean * mean) / (reps - 1));
      const double want = expect[g][k + 1] / pairs[g][k + 1];
      EXPECT_NEAR(mean, want, 4 * sd / std::sqrt(reps)) << "direction " << g << ", bin " << k + 1;
    }
  // Across the axis the semivariance rises faster than along it.
  if (c.ratio != 1) {
    EXPECT_GT(sum[1][1], 1.2 * sum[0][1]);
  }
  // The table's mean is added: the mean of all values is near it.
  EXPECT_NEAR(mean_field / (reps * n), 3.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Methods, MeanSemivariogram,
                         ::testing::Values(MeanCase{Method::kExact, 0.5}, MeanCase{Method::kExact, 0.2},
                                           MeanCase{Method::kSpectral, 0.5}, MeanCase{Method::kSpectral, 0.2},
                                           MeanCase{Method::kExact, 0.5, 30, 0.4},
                                           MeanCase{Method::kSpectral, 0.5, 120, 0.4}));

TEST(Exact, RepeatedPositionsWithoutNoiseGetANugget) {
  const std::vector<double> lat{36.0, 36.0, 36.1}, lon{-122.0, -122.0, -122.1};
  const Simulator sim(lat, lon, FieldModel{{0.0, 1.0, 0.2, 0.5}, 0.0}, Method::kExact);
  EXPECT_GT(sim.nugget(), 0.0);
  EXPECT_LT(sim.nugget(), 1e-5);
  Stream s(1);
  std::vector<float> f;
  sim.draw(s, f);
  EXPECT_NEAR(f[0], f[1], 1e-3);  // one place, no noise: (almost) one value
}

TEST(Spectral, TheSameFieldEitherSideOfTheDateLine) {
  // One cluster of samples at 150 W and shifted onto 180, written in either
  // convention: the same offsets, so the same field from the same stream.
  Stream pos(9);
  std::vector<double> lat, away, across, both;
  for (int i = 0; i < 60; ++i) {
    const double east = 0.6 * pos.uniform() - 0.3;
    lat.push_back(-17.0 + 0.5 * pos.uniform());
    away.push_back(-150.0 + east);
    across.push_back(east > 0.0 ? -180.0 + east : 180.0 + east);
    both.push_back(i % 2 ? 180.0 + east : across.back());
  }
  const FieldModel m{{0.0, 1.0, 0.2, 0.5}, 2.0};
  auto field = [&](const std::vector<double>& lon) {
    Stream s(4);
    std::vector<float> f;
    Simulator(lat, lon, m, Method::kSpectral).draw(s, f);
    return f;
  };
  const std::vector<float> want = field(away);
  for (const auto* lon : {&across, &both}) {
    const std::vector<float> got = field(*lon);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
  }
}

}  // namespace
}  // namespace sv::bootgram

namespace sv::bootgram {
namespace {

TEST(Spectral, CosineMatchesTheLibrarys) {
  Stream s(8);
  // Arguments of every size the waves produce: up to 4e8 as close as double
  // allows, beyond that as close as the argument's own last place.
  double worst = 0, worst_rel = 0;
  for (int k = 0; k < 200000; ++k) {
    const double a = (s.uniform() - 0.5) * std::pow(10.0, 12 * s.uniform());
    const double e = std::abs(model::von_karman::spectral_cos(a) - std::cos(a));
    if (std::abs(a) < 4e8)
      worst = std::max(worst, e);
    else
      worst_rel = std::max(worst_rel, e / std::abs(a));
  }
  EXPECT_LT(worst, 2e-15);
  EXPECT_LT(worst_rel, 4e-16);
  for (double a : {0.0, 3.141592653589793, -3.141592653589793, 1e-300, 6.283185307179586})
    EXPECT_NEAR(model::von_karman::spectral_cos(a), std::cos(a), 1e-15) << a;
}

}  // namespace
}  // namespace sv::bootgram
