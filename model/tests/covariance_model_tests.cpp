#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#include "model/covariance_model.h"
#include "model/fit_json.h"
#include "numkit/vonkarman.h"

namespace sv::model {
namespace {

namespace vk = von_karman;

// The words every program prints, reads and writes for the model: a change
// here changes help texts, result files and messages at once.
TEST(CovarianceModel, NamesDomainsAndKeys) {
  const CovarianceModel& m = kVonKarman;
  struct Row {
    const char* name;
    Domain domain;
    const char* bounds;
  };
  const Row rows[] = {
      {"N2", Domain::kNonNegative, "N2 >= 0"},
      {"H2", Domain::kPositive, "H2 > 0"},
      {"Ko", Domain::kPositive, "Ko > 0"},
      {"nu", Domain::kOpenUnit, "0 < nu < 1"},
      {"angle", Domain::kAzimuth, "angle in [0, 180)"},
      {"ratio", Domain::kUnitRatio, "ratio in (0, 1]"},
  };
  ASSERT_EQ(m.parameters.size(), std::size(rows));
  for (int i = 0; i < kAnisotropicCount; ++i) {
    EXPECT_STREQ(m.parameters[i].name, rows[i].name);
    EXPECT_STREQ(name(i), rows[i].name);
    EXPECT_EQ(m.parameters[i].domain, rows[i].domain) << rows[i].name;
    EXPECT_EQ(bounds_text(m, i), rows[i].bounds);
  }
  EXPECT_EQ(m.isotropic, kCount);
  EXPECT_STREQ(m.length_key, kLengthName);
  EXPECT_EQ(option_text(m, Form::kIsotropic), "N2,H2,Ko,nu");
  EXPECT_EQ(option_text(m, Form::kAnisotropic), "N2,H2,Ko,nu,ANGLE,RATIO");
  EXPECT_EQ(option_text(m, Form::kEither), "N2,H2,Ko,nu[,ANGLE,RATIO]");
  // The result files' keys are the parameters' names.
  const nlohmann::ordered_json j = values_json({0.1, 0.2, 0.3, 0.4, 30, 0.5});
  int k = 0;
  for (const auto& item : j.items()) EXPECT_EQ(item.key(), rows[k++].name);
  EXPECT_EQ(k, kAnisotropicCount);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every covariance goes through model/: it must give numkit's numbers to the
// bit (NaN outside the domain included), or outputs would move.
TEST(CovarianceModel, CorrelationIsNumkitsToTheBit) {
  for (double nu : {1e-3, 0.1, 0.5, 0.73, 0.999, 1.0, -0.2})
    for (double r : {0.0, 1e-12, 1e-6, 0.3, 0.5, 1.0, 7.25, 39.9, 200.0, 800.0, -1.0}) {
      const numkit::VkRho d = numkit::vk_rho_derivatives(r, nu), s = numkit::vk_rho_and_slope(r, nu);
      const numkit::VkRho gd = vk::rho_derivatives(r, nu), gs = vk::rho_and_slope(r, nu);
      const numkit::VkRho td = kVonKarman.rho_derivatives(r, nu);
      EXPECT_TRUE(same_bits(vk::rho(r, nu), numkit::vk_rho(r, nu))) << r << " " << nu;
      EXPECT_TRUE(same_bits(kVonKarman.rho(r, nu), numkit::vk_rho(r, nu))) << r << " " << nu;
      for (const numkit::VkRho* g : {&gd, &td}) {
        EXPECT_TRUE(same_bits(g->rho, d.rho) && same_bits(g->d_r, d.d_r) && same_bits(g->d_nu, d.d_nu))
            << r << " " << nu;
      }
      EXPECT_TRUE(same_bits(gs.rho, s.rho) && same_bits(gs.d_r, s.d_r)) << r << " " << nu;
      EXPECT_TRUE(same_bits(vk::rho_at(r / 0.15, {0.15, nu}), numkit::vk_rho(0.15 * (r / 0.15), nu)));
    }
}

// The density integrates to 1, its tail is the one the draw inverts, and
// the draw lands where the tail says.
TEST(Spectrum, TailIsTheDensitysAndTheDrawInvertsIt) {
  for (const vk::Shape s : {vk::Shape{0.15, 0.5}, vk::Shape{2.0, 0.2}, vk::Shape{0.6, 0.9}}) {
    // 2 pi k f(k) from k to infinity, with k = Ko tan(t) to close the range
    // and t = pi/2 - (pi/2 - t0) z^6 to smooth the end where a rough model's
    // integrand grows without bound.
    const auto tail_by_sum = [&](double k) {
      const double t0 = std::atan(k / s.ko), w = std::numbers::pi / 2 - t0;
      const int n = 200000;
      double sum = 0;
      for (int i = 0; i < n; ++i) {
        // e = pi/2 - t, so that t near pi/2 keeps its digits.
        const double z = (i + 0.5) / n, z5 = std::pow(z, 5), e = w * z5 * z;
        const double c = std::sin(e), kk = s.ko / std::tan(e);  // cos t, Ko tan t
        sum += 2 * std::numbers::pi * kk * vk::spectral_density(kk, s) * s.ko / (c * c) * 6 * w * z5;
      }
      return sum / n;
    };
    EXPECT_NEAR(tail_by_sum(0), 1.0, 1e-6) << s.nu;
    for (double k : {0.3 * s.ko, s.ko, 4 * s.ko}) {
      EXPECT_NEAR(tail_by_sum(k), vk::wavenumber_tail(k, s), 1e-6) << s.nu << " " << k;
      const double u = vk::wavenumber_tail(k, s);
      EXPECT_NEAR(vk::wavenumber(u, s), k, 1e-12 * k) << s.nu;
    }
    EXPECT_EQ(vk::wavenumber(1.0, s), 0.0);
    // The cap: past 1e6 Ko every draw is 1e6 Ko.
    EXPECT_EQ(vk::wavenumber(1e-300, s), s.ko * 1e6);
  }
}

// The point of the spectrum: plane waves with wavevectors drawn from it and
// uniform phases covary as rho. The mean of cos(k.d) over a few thousand
// draws must come within a few standard errors of rho(Ko*d).
TEST(Spectrum, DrawsCovaryAsTheCorrelation) {
  std::mt19937_64 rng(20240105);
  const auto uniform_open0 = [&] { return (static_cast<double>(rng() >> 11) + 1) * 0x1p-53; };
  const int draws = 20000;
  for (const vk::Shape s : {vk::Shape{0.15, 0.5}, vk::Shape{1.0, 0.25}, vk::Shape{0.4, 0.8}}) {
    std::vector<double> k(draws), a(draws);
    for (int w = 0; w < draws; ++w) {
      k[w] = vk::wavenumber(uniform_open0(), s);
      a[w] = 2 * std::numbers::pi * uniform_open0();
    }
    for (double scaled : {0.1, 0.5, 1.0, 2.0, 4.0}) {
      const double d = scaled / s.ko;
      double sum = 0;
      for (int w = 0; w < draws; ++w) sum += vk::spectral_cos(k[w] * d * std::cos(a[w]));
      // Each term has a variance below 1.
      EXPECT_NEAR(sum / draws, vk::rho_at(d, s), 4 / std::sqrt(double(draws))) << s.nu << " at Ko*d " << scaled;
    }
  }
}

}  // namespace
}  // namespace sv::model
