// The file reader, lag selection, model, covariance and inversion step.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fitcore/covariance.h"
#include "fitcore/lags.h"
#include "fitcore/model.h"
#include "fitcore/semivariogram.h"
#include "fitgram/report.h"
#include "numkit/g0.h"
#include "test_util.h"

using namespace sv;
using namespace sv::fitgram;

namespace {

Semivariogram from_text(const std::string& text, bool lag_and_svar_only = false) {
  std::istringstream in(text);
  FreeReader r(in, "sv.txt");
  return read_semivariogram(r, lag_and_svar_only);
}

Semivariogram lags_only(std::vector<float> x) {
  Semivariogram s;
  s.mcor = static_cast<int32_t>(x.size());
  s.xlag = x;
  s.svar.assign(x.size(), 1.0f);
  s.nbin.assign(x.size(), 10);
  return s;
}

Selection selection(std::vector<float> x, std::vector<float> data, std::vector<int64_t> pairs) {
  Selection sel;
  sel.n = static_cast<int32_t>(x.size());
  sel.x = std::move(x);
  sel.data = std::move(data);
  sel.pairs = std::move(pairs);
  return sel;
}

float g0i_of(float nu) { return 1.0f / numkit::g0(nu); }

}  // namespace

TEST(SemivariogramFile, ReadsEntriesAcrossLinesAndIgnoresExtraColumns) {
  Semivariogram s = from_text("3\n0.5 0.25 12 extra 99\n1.5, 0.5\n 20\n2.5 0.75 40\n");
  ASSERT_EQ(s.mcor, 3);
  EXPECT_EQ(s.xlag, (std::vector<float>{0.5f, 1.5f, 2.5f}));
  EXPECT_EQ(s.svar, (std::vector<float>{0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(s.nbin, (std::vector<int64_t>{12, 20, 40}));

  // drawgram's form: lag and semivariance only, the rest of each line ignored.
  Semivariogram d = from_text("2\n0.5 0.25 12\n1.5 0.5\n", true);
  EXPECT_EQ(d.xlag, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(d.svar, (std::vector<float>{0.25f, 0.5f}));

  // Counts as lagbin writes them for long lags of large tables, past 2^31;
  // and a byte-order mark before the count line.
  Semivariogram big = from_text("2\n0.5 0.25 3000000000\n1.5 0.5 9223372036854775807\n");
  EXPECT_EQ(big.nbin, (std::vector<int64_t>{3000000000, INT64_MAX}));
  Semivariogram bom = from_text(
      "\xEF\xBB\xBF"
      "1\r\n0.5 0.25 12\r\n");
  EXPECT_EQ(bom.nbin, (std::vector<int64_t>{12}));

  Semivariogram empty = from_text("0\n");
  EXPECT_EQ(empty.mcor, 0);
  EXPECT_TRUE(empty.xlag.empty());
}

TEST(SemivariogramFile, ShortOrBadFileNamesFileAndLine) {
  auto failure = [](const std::string& text) {
    try {
      from_text(text);
    } catch (const Failure& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(failure("3\n0.5 0.25 12\n1.5 0.5 20\n"), "\"sv.txt\", line 3: end of input with 3 values still to read");
  EXPECT_EQ(failure("2\n0.5 0.25 12\n1.5 0.5 2.5\n"), "\"sv.txt\", line 3: \"2.5\" is not an integer");
  EXPECT_EQ(failure("1\n0.5 0.25 9223372036854775808\n"),
            "\"sv.txt\", line 2: \"9223372036854775808\" is not an integer");
  // A count far beyond the entries ends at the end of the file.
  EXPECT_NE(failure("2000000000\n0.5 0.25 12\n"), "");
  try {
    read_semivariogram("/nonexistent/sv.txt");
    FAIL() << "no failure";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open \"/nonexistent/sv.txt\""), std::string::npos);
  }
}

TEST(LagSelection, McmaxSearch) {
  const Semivariogram s = lags_only({0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f});
  struct Case {
    float xlmax;
    int32_t mcmax;
  };
  const Case cases[] = {
      {0.4f, 0},                // below the first lag
      {4.5f, 5},                // equal to the lag of entry 5: included
      {5.0f, 5},  {100.0f, 6},  // beyond the last lag: all
      {-1.0f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(find_mcmax(s, c.xlmax), c.mcmax) << c.xlmax;

  // The search stops at the first lag beyond the maximum.
  EXPECT_EQ(find_mcmax(lags_only({1.0f, 5.0f, 2.0f, 3.0f}), 3.0f), 1);
  // No entries: mcmax is the count itself.
  EXPECT_EQ(find_mcmax(lags_only({}), 3.0f), 0);
}

TEST(LagSelection, SelectsEntriesFromStartIndex) {
  Semivariogram s = lags_only({0.5f, 1.5f, 2.5f, 3.5f});
  s.svar = {0.1f, 0.2f, 0.3f, 0.4f};
  s.nbin = {5, 6, 7, 8};
  Selection all = select_lags(s, 1, 3);
  EXPECT_EQ(all.n, 3);
  EXPECT_EQ(all.x, (std::vector<float>{0.5f, 1.5f, 2.5f}));
  EXPECT_EQ(all.data, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(all.pairs, (std::vector<int64_t>{5, 6, 7}));
  Selection one = select_lags(s, 3, 3);
  EXPECT_EQ(one.n, 1);
  EXPECT_EQ(one.x, (std::vector<float>{2.5f}));
  EXPECT_EQ(one.pairs, (std::vector<int64_t>{7}));
  EXPECT_EQ(select_lags(s, 4, 3).n, 0);
}

TEST(VonKarmanModel, NuOneHalfIsTheExponentialModel) {
  // r^0.5 K_0.5(r) / G0(0.5) = exp(-r), so the model is N2 + H2 (1 - exp(-r)).
  const Params mo{0.2f, 1.5f, 0.5f, 0.5f};
  const float g0i = g0i_of(0.5f);
  EXPECT_NEAR(g0i, 0.7979f, 1e-4);
  for (float x : {0.1f, 1.0f, 2.0f, 5.0f, 10.0f}) {
    float r = 0.5f * x;
    EXPECT_NEAR(model_value(mo, g0i, x), 0.2 + 1.5 * (1 - std::exp(-r)), 2e-4) << x;
  }
  // At zero lag the model is N2 whatever the other parameters are.
  EXPECT_EQ(model_value({0.3f, 7.0f, -2.0f, 0.9f}, 1.0f, 0.0f), 0.3f);
  // Beyond r = 6 the Bessel function of this build is 0: the sill N2 + H2.
  EXPECT_EQ(model_value(mo, g0i, 14.0f), 0.2f + 1.5f);
}

TEST(VonKarmanModel, DerivativeRowsAtZeroAndFarLags) {
  const Params mo{0.2f, 1.5f, 0.5f, 0.3f};
  const std::vector<float> x{0.0f, 13.0f};  // r = 0 and r = 6.5
  std::vector<float> gg = derivatives(mo, g0i_of(mo[3]), x);
  auto at = [&](size_t i, size_t j) { return gg[i + j * x.size()]; };
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(at(0, j), j == 0 ? 1.0f : 0.0f) << j;
    EXPECT_EQ(at(1, j), j < 2 ? 1.0f : 0.0f) << j;
  }
  // H2 = 0: the Ko and nu columns vanish at every lag.
  std::vector<float> flat = derivatives({0.2f, 0.0f, 0.5f, 0.3f}, g0i_of(0.3f), std::vector<float>{1.0f, 3.0f});
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(flat[i + 2 * 2], 0.0f);
    EXPECT_EQ(flat[i + 3 * 2], -0.0f);
  }
}

TEST(VonKarmanModel, DerivativesMatchDifferencesOfTheModel) {
  // Central differences of the model value itself, in double from single
  // evaluations. The nu column is off by the truncation of the digamma
  // series (about 0.01 in psi), so it gets a looser bound; a difference
  // quotient of K without the 1/G0 factor misses by far more than that.
  const std::vector<float> lags{0.5f, 1.0f, 2.0f, 4.0f, 7.0f};
  for (float nu : {0.25f, 0.4f, 0.6f}) {
    const Params mo{0.1f, 1.2f, 0.6f, nu};
    std::vector<float> gg = derivatives(mo, g0i_of(nu), lags);
    const size_t n = lags.size();
    for (size_t i = 0; i < n; ++i) {
      auto value_at = [&](int j, float delta) {
        Params p = mo;
        p[static_cast<size_t>(j)] += delta;
        return static_cast<double>(model_value(p, g0i_of(p[3]), lags[i]));
      };
      double dh = (value_at(1, 0.01f) - value_at(1, -0.01f)) / (2 * 0.01);
      double dk = (value_at(2, 0.002f) - value_at(2, -0.002f)) / (2 * 0.002);
      double dnu = (value_at(3, 0.01f) - value_at(3, -0.01f)) / (2 * 0.01);
      EXPECT_EQ(gg[i], 1.0f);
      EXPECT_NEAR(gg[i + n], dh, 1e-4) << "nu " << nu << " lag " << lags[i];
      EXPECT_NEAR(gg[i + 2 * n], dk, 3e-3 + 0.01 * std::fabs(dk)) << "nu " << nu << " lag " << lags[i];
      EXPECT_NEAR(gg[i + 3 * n], dnu, 0.02) << "nu " << nu << " lag " << lags[i];
    }
  }
}

TEST(DataCovariance, MisfitLineValues) {
  const std::vector<float> data{1.0f, 2.0f, 4.0f}, gm0{0.0f, 3.0f, 2.0f};
  const std::vector<int64_t> pairs{10, 20, 36};
  Misfit m = misfit(data, gm0, pairs);
  EXPECT_EQ(m.dmg, (std::vector<float>{1.0f, -1.0f, 2.0f}));
  EXPECT_EQ(m.dvar, 2.0f);
  EXPECT_EQ(m.avenbin, 22.0f);
  // No selected lag: 0 divided by 0.
  Misfit none = misfit({}, {}, {});
  EXPECT_TRUE(std::isnan(none.dvar) && std::isnan(none.avenbin));
}

TEST(DataCovariance, UnitAndPairCountWeights) {
  const std::vector<int64_t> pairs{10, 30};
  DataCovariance weighted = data_covariance(1, 2.0f, 20.0f, pairs);
  EXPECT_EQ(weighted.v, (std::vector<float>{4.0f, 1.3333334f}));
  EXPECT_EQ(weighted.vi, (std::vector<float>{0.25f, 0.75f}));
  DataCovariance unit = data_covariance(0, 2.0f, 20.0f, pairs);
  EXPECT_EQ(unit.v, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(unit.vi, (std::vector<float>{1.0f, 1.0f}));
  DataCovariance equal = data_covariance(1, 0.5f, 15.0f, std::vector<int64_t>{15, 15, 15});
  EXPECT_EQ(equal.v, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(equal.vi, (std::vector<float>{2.0f, 2.0f, 2.0f}));
  // A zero count: infinite variance, zero weight.
  DataCovariance zero = data_covariance(1, 2.0f, 10.0f, std::vector<int64_t>{0, 20});
  EXPECT_TRUE(std::isinf(zero.v[0]));
  EXPECT_EQ(zero.vi[0], 0.0f);
}

TEST(DataCovariance, DiagonalProductEqualsTheFullProductBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> a;  // 2 x 3 by columns
    std::vector<float> d;
  };
  const Case cases[] = {
      {{1.5f, -2.0f, 0.25f, 3.0f, -0.0f, 7.0f}, {2.0f, 0.5f, -1.0f}},
      {{1.0f, 2.0f, inf, 3.0f, 4.0f, 5.0f}, {1.0f, 2.0f, 3.0f}},
      {{1.0f, nan, 2.0f, 3.0f, 4.0f, 5.0f}, {1.0f, 2.0f, inf}},
      {{-0.0f, 1.0f, 2.0f, -0.0f, 4.0f, 5.0f}, {1.0f, 0.0f, -0.0f}},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const auto& cs = cases[c];
    std::vector<float> got = times_diagonal(cs.a, 2, 3, cs.d);
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 3; ++j) {
        float s = 0.0f;
        for (int i = 0; i < 3; ++i) s = s + cs.a[k + 2 * i] * (i == j ? cs.d[j] : 0.0f);
        float g = got[k + 2 * j];
        if (std::isnan(s))
          EXPECT_TRUE(std::isnan(g)) << c << ' ' << k << ' ' << j;
        else
          EXPECT_EQ(std::bit_cast<uint32_t>(g), std::bit_cast<uint32_t>(s)) << c << ' ' << k << ' ' << j;
      }
  }
}

TEST(InversionStep, CodesAreNormalised) {
  FitState st;
  st.fp = {2, 0, -1, 0};
  normalise_codes(st);
  EXPECT_EQ(st.fp, (std::array<int32_t, 4>{1, 0, 1, 0}));
  EXPECT_EQ(st.nfp, 2);
}

TEST(InversionStep, NoiseOnlyStepMovesByTheMeanResidual) {
  // Lags beyond r = 6 sit on the sill N2 + H2; only N2 is free.
  const Selection sel =
      selection({10.0f, 20.0f, 30.0f, 40.0f, 50.0f}, {1.5f, 1.25f, 2.0f, 0.75f, 1.0f}, {10, 20, 30, 40, 50});
  FitState st;
  st.mo = {0.5f, 1.0f, 1.0f, 0.5f};
  st.fp = {1, 0, 0, 0};
  normalise_codes(st);
  auto t = fgtest::script("", [&](Dialogue& dlg) {
    StepResult r = inversion_step(st, sel, dlg);
    // Residuals 0, -0.25, 0.5, -0.75, -0.5: mean -0.2, mean square 0.225.
    EXPECT_NEAR(st.mo[0], 0.5 - 0.2, 1e-6);
    EXPECT_EQ(st.mo[1], 1.0f);
    EXPECT_NEAR(r.vms[0], 1 / std::sqrt(5.0), 1e-6);
    EXPECT_EQ(r.vms[1], 0.0f);
    EXPECT_EQ(r.vms[2], 0.0f);
    EXPECT_EQ(r.vms[3], 0.0f);
    EXPECT_NEAR(r.dvar, 0.225, 1e-6);
    EXPECT_EQ(r.avenbin, 30.0f);
  });
  ASSERT_EQ(t.failure, "");
  ASSERT_EQ(t.lines.size(), 8u);
  EXPECT_EQ(t.lines[0], "0.225 30");
  float n2, e2;
  char sep[8];
  ASSERT_EQ(std::sscanf(t.lines[1].c_str(), "N2 = %f %3s %f", &n2, sep, &e2), 3) << t.lines[1];
  EXPECT_NEAR(n2, 0.3, 1e-6);
  EXPECT_EQ(std::string(sep), "+-");
  EXPECT_NEAR(e2, 1 / std::sqrt(5.0), 1e-6);
  EXPECT_EQ(t.lines[2], "H2 = 1 +- 0");
  EXPECT_EQ(t.lines[3].rfind("(H = 1 +- 0", 0), 0u) << t.lines[3];
  EXPECT_EQ(t.lines[4], "ko = 1 +- 0");
  EXPECT_EQ(t.lines[5].rfind("(lo = 2.828427", 0), 0u) << t.lines[5];
  EXPECT_EQ(t.lines[6], "nu = 0.5 +- 0");
  EXPECT_EQ(t.lines[7], " ");
}

TEST(InversionStep, FreeColumnsSolveALinearProblemInOneStep) {
  // With Ko = 1, lag 0 has the derivative row (1, 0, 0, 0) and lags beyond 6
  // the row (1, 1, 0, 0): the fit in N2 and H2 is linear, and one step lands
  // on the least-squares solution whatever the codes.
  const Selection sel = selection({0.0f, 10.0f, 20.0f, 30.0f}, {0.25f, 1.0f, 1.5f, 2.0f}, {10, 20, 30, 40});
  struct Case {
    std::array<int32_t, 4> fp;
    float n2, h2;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, 0.0f + (0.25f + 0.0f + 0.5f + 1.0f) / 4, 1.0f},  // mean residual
      {{0, 1, 0, 0}, 0.0f, 1.5f},                                     // mean of the far lags
      {{3, -1, 0, 0}, 0.25f, 1.25f},                                  // both: exact at lag 0
      {{0, 0, 0, 0}, 0.0f, 1.0f},                                     // nothing moves
  };
  for (const auto& c : cases) {
    FitState st;
    st.mo = {0.0f, 1.0f, 1.0f, 0.5f};
    st.fp = c.fp;
    normalise_codes(st);
    auto t = fgtest::script("", [&](Dialogue& dlg) { inversion_step(st, sel, dlg); });
    EXPECT_NEAR(st.mo[0], c.n2, 1e-6) << c.fp[0] << c.fp[1];
    EXPECT_NEAR(st.mo[1], c.h2, 1e-6) << c.fp[0] << c.fp[1];
    EXPECT_EQ(st.mo[2], 1.0f);
    EXPECT_EQ(st.mo[3], 0.5f);
    EXPECT_EQ(t.lines.size(), 8u);
  }
}

TEST(InversionStep, NegativeVarianceDiagonalIsWarnedInOrder) {
  // Lags 0, 10, 20 (rows (1,0), (1,1), (1,1) in N2 and H2) with pair-count
  // weights. Weights w_i = q_i/dvar, q = c/avenbin; with N2 and H2 free,
  // vm(1,1) = 1/w1 and vm(2,2) = (w1+w2+w3)/((w2+w3) w1).
  const std::vector<float> x{0.0f, 10.0f, 20.0f}, data{0.5f, 1.5f, 0.5f};
  struct Case {
    std::vector<int64_t> pairs;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {{10, 20, 30}, {}},
      {{-10, 20, 20}, {"warning: vm( 1 , 1 ) < 0", "warning: vm( 2 , 2 ) < 0"}},
      {{50, -10, -10}, {"warning: vm( 2 , 2 ) < 0"}},
  };
  for (const auto& c : cases) {
    FitState st;
    st.mo = {0.0f, 1.0f, 1.0f, 0.5f};
    st.fp = {1, 1, 0, 0};
    st.covif = 1;
    normalise_codes(st);
    StepResult r;
    auto t = fgtest::script("", [&](Dialogue& dlg) { r = inversion_step(st, selection(x, data, c.pairs), dlg); });
    ASSERT_EQ(t.lines.size(), 8 + c.warnings.size());
    for (size_t w = 0; w < c.warnings.size(); ++w) EXPECT_EQ(t.lines[1 + w], c.warnings[w]);
    EXPECT_EQ(t.lines[1 + c.warnings.size()].rfind("N2 = ", 0), 0u);
    // The error is still the root of the magnitude.
    EXPECT_EQ(r.vms[0], std::sqrt(std::fabs(r.vm[0])));
    EXPECT_EQ(r.vms[1], std::sqrt(std::fabs(r.vm[5])));
  }
}

TEST(InversionStep, FreeFitSettlesOnTheParametersBehindTheData) {
  // Semivariances generated from known parameters at 30 lags; the fit starts
  // away from them with all four parameters free.
  const Params truth{0.15f, 0.9f, 0.4f, 0.35f};
  std::vector<float> x, data;
  std::vector<int64_t> pairs;
  for (int i = 1; i <= 30; ++i) {
    x.push_back(0.5f * static_cast<float>(i));
    data.push_back(model_value(truth, g0i_of(truth[3]), x.back()));
    pairs.push_back(100 + i);
  }
  const Selection sel = selection(x, data, pairs);
  FitState st;
  st.mo = {0.1f, 1.1f, 0.5f, 0.45f};
  st.fp = {1, 1, 1, 1};
  normalise_codes(st);
  StepResult r;
  auto t = fgtest::script("", [&](Dialogue& dlg) {
    for (int step = 0; step < 12 && st.mo[3] > 0.0f && st.mo[3] < 1.0f; ++step) r = inversion_step(st, sel, dlg);
  });
  ASSERT_EQ(t.failure, "");
  EXPECT_NEAR(st.mo[0], truth[0], 2e-3);
  EXPECT_NEAR(st.mo[1], truth[1], 5e-3);
  EXPECT_NEAR(st.mo[2], truth[2], 5e-3);
  EXPECT_NEAR(st.mo[3], truth[3], 5e-3);
  EXPECT_LT(r.dvar, 1e-7);

  // The length scale and its error follow from the reported values.
  const double nu = st.mo[3], k0 = st.mo[2], e3 = r.vms[2], e4 = r.vms[3];
  EXPECT_NEAR(r.xl0, 2 * std::sqrt(2 * (nu + 0.5)) / k0, 1e-4);
  double inner =
      e4 * e4 + (nu + 0.5) * 4 * e3 * e3 / (k0 * k0) - 2 * nu * std::sqrt(nu + 0.5) * e3 * e4 * 0.8 / (nu * k0);
  EXPECT_NEAR(r.vxl0, std::sqrt(2 / (k0 * k0) * inner), 1e-3 * r.vxl0);
}
