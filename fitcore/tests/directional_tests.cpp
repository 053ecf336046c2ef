// The joint directional fit: its derivative columns, its recovery of a known
// anisotropic model from directional semivariograms, the axis swap, and the
// isotropic fit it must be at a ratio held at 1.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fitcore/damped.h"
#include "fitcore/directional.h"
#include "geometry/anisotropy.h"

namespace sv::fitcore {
namespace {

using model::kAngle;
using model::kKo;
using model::kRatio;

// Holds each analytic column against a central difference of the value, one parameter moved at a
// time.
TEST(Directional, ColumnsMatchDifferenceQuotients) {
  struct Case {
    sv::model::Values<double> p;
    double x, direction;
  };
  const Case cases[] = {
      {{0.1, 1.0, 0.05, 0.4, 30.0, 0.6}, 12.0, 0.0},
      {{0.1, 1.0, 0.05, 0.4, 30.0, 0.6}, 40.0, 135.0},
      {{0.0, 2.5, 0.2, 0.8, 170.0, 0.3}, 3.0, 45.0},
      {{0.3, 0.7, 0.01, 0.25, 95.0, 1.4}, 80.0, 90.0},  // ratio above 1, as the loop may reach
      {{0.1, 1.0, 0.05, 0.4, 10.0, 1.0}, 25.0, 45.0},   // isotropic: the angle's column vanishes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x) + " direction " + std::to_string(c.direction));
    const DirectionalValue v = directional_value(c.p, c.x, c.direction);
    for (int j = 0; j < model::kAnisotropicCount; ++j) {
      // The step grows with parameters above 1 and is 1e-5 below that: an angle of 170 moves by
      // 1.7e-3 degrees, a Ko of 0.05 by 1e-5.
      const double step = 1e-5 * std::max(1.0, std::fabs(c.p[j]));
      sv::model::Values<double> up = c.p, down = c.p;
      up[j] += step;
      down[j] -= step;
      const double quotient =
          (directional_value(up, c.x, c.direction).value - directional_value(down, c.x, c.direction).value) /
          (2 * step);
      EXPECT_NEAR(v.d[j], quotient, 1e-6 * std::max(1.0, std::fabs(quotient))) << model::name(j);
    }
  }
}

TEST(Directional, SwappedAxesAreTheSameModel) {
  // What the fit reports for a ratio above 1: angle + 90, 1/ratio, Ko/ratio.
  const sv::model::Values<double> p{0.1, 1.0, 0.05, 0.4, 30.0, 1.6};
  // In direction 30, p has s = 1 and so Ko*h = 0.05*x; q lies 90 degrees off its axis there, has s
  // = 1.6, and gives 0.03125*1.6*x, the same.
  const sv::model::Values<double> q{0.1, 1.0, 0.05 / 1.6, 0.4, 120.0, 1.0 / 1.6};
  for (double dir : {0.0, 30.0, 45.0, 100.0, 179.0})
    for (double x : {1.0, 20.0, 90.0})
      EXPECT_NEAR(directional_value(p, x, dir).value, directional_value(q, x, dir).value, 1e-12);
}

// Directional semivariograms of a known model: bins every 4 km from the zero
// lag, pair counts falling with lag, values exact or with a fixed scatter of
// about 1 percent.
std::vector<DirectionalData> synthetic(const sv::model::Values<double>& truth, const std::vector<double>& directions,
                                       bool scatter) {
  std::vector<DirectionalData> out;
  // The seed is fixed and runs on across the directions, so each call gives the same data while
  // the files of one call draw successive stretches of the sequence.
  unsigned seed = 12345;
  for (double dir : directions) {
    DirectionalData d;
    d.direction = dir;
    for (int i = 0; i < 26; ++i) {
      const double x = 4.0 * i;
      double y = directional_value(truth, x, dir).value;
      if (scatter) {
        // Unsigned arithmetic wraps, which this generator relies on; the shift below drops the low
        // bits, which repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        // The draw is 0 to 0.999, so the factor runs from 0.99 to just under 1.01.
        y *= 1.0 + 0.02 * (static_cast<double>((seed >> 8) % 1000) / 1000.0 - 0.5);
      }
      d.sel.x.push_back(static_cast<float>(x));
      d.sel.data.push_back(static_cast<float>(y));
      // Falls from 4000 at the zero lag to 1000 at the last lag, 100 km, so pair weights differ
      // from unit weights.
      d.sel.pairs.push_back(4000 - 120 * i);
    }
    d.sel.n = static_cast<int32_t>(d.sel.x.size());
    out.push_back(d);
  }
  return out;
}

TEST(Directional, RecoversAngleAndRatio) {
  struct Case {
    sv::model::Values<double> truth, start;
    bool scatter;
    // Compared with out.folded, so a case also fixes which way the fit got to its answer.
    bool swaps = false;  // the loop ends with a ratio above 1
  };
  const sv::model::Values<double> brief_start{0.2, 1.5, 0.03, 0.5, 0.0, 0.7};
  const Case cases[] = {
      {{0.1, 1.0, 0.05, 0.4, 30.0, 0.6}, brief_start, false},
      {{0.1, 1.0, 0.05, 0.4, 30.0, 0.6}, brief_start, true},
      {{0.05, 2.0, 0.08, 0.7, 165.0, 0.4}, brief_start, true},  // near the fold at 180
      {{0.1, 1.0, 0.05, 0.4, 120.0, 0.8}, brief_start, true},
      {{0.1, 1.0, 0.05, 0.4, 90.0, 0.6}, brief_start, true, true},  // the start on the minor axis
      {{0.1, 1.0, 0.05, 0.4, 75.0, 0.5}, {0.2, 1.5, 0.03, 0.5, 170.0, 0.9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.truth[kAngle]) + " ratio " + std::to_string(c.truth[kRatio]) +
                 (c.scatter ? " scattered" : " exact"));
    const std::vector<DirectionalData> data = synthetic(c.truth, {0, 45, 90, 135}, c.scatter);
    // angle_starts stays at 1, so each case must reach its axis from the one start given. With the
    // truth at 90 degrees and ratio 0.6, a loop staying near angle 0 ends at ratio 1/0.6 and Ko
    // 0.05/0.6, which the fold turns back into 90, 0.6 and 0.05.
    DirectionalSetup setup;
    setup.start = c.start;
    setup.free.fill(true);
    setup.weights = true;
    setup.steps = 100;
    const DirectionalOutcome out = directional_fit(data, setup);
    ASSERT_TRUE(out.converged()) << reason(out.stop) << " " << out.refusal;
    // An axis repeats every 180 degrees: 179.9 and 0.1 are 0.2 degrees apart, though their plain
    // difference is 179.8.
    EXPECT_LT(geometry::direction_gap_deg(out.params[kAngle], c.truth[kAngle]), 1.0) << out.params[kAngle];
    EXPECT_NEAR(out.params[kRatio], c.truth[kRatio], 0.02);
    EXPECT_NEAR(out.params[kKo], c.truth[kKo], 0.05 * c.truth[kKo]);
    EXPECT_GE(out.params[kAngle], 0.0);
    EXPECT_LT(out.params[kAngle], 180.0);
    EXPECT_LE(out.params[kRatio], 1.0);
    // Four directions of 26 bins each, the zero lags included.
    EXPECT_EQ(out.lags, 104);
    EXPECT_EQ(out.folded, c.swaps);
    for (int j = 0; j < model::kAnisotropicCount; ++j) {
      // All six parameters are free, so a 0 (held) or not-a-number (undetermined) error would be
      // wrong for any of them.
      EXPECT_TRUE(std::isfinite(out.errors[j]) && out.errors[j] > 0.0f) << model::name(j);
      if (!c.scatter) {
        // Exact data miss the model only by their rounding to float, so the errors must all but
        // vanish.
        EXPECT_LT(out.errors[j], 1e-3f * std::max(1.0f, std::fabs(out.fitted[j]))) << model::name(j);
      }
    }
    if (!c.scatter) {
      // A plain difference will do here, as the one exact case has its axis at 30, far from the
      // fold.
      EXPECT_NEAR(out.params[kAngle], c.truth[kAngle], 1e-3);
    }
  }
}

TEST(Directional, RatioHeldAtOneIsTheIsotropicFitOfAllBins) {
  const std::vector<DirectionalData> data = synthetic({0.1, 1.0, 0.05, 0.4, 30.0, 0.6}, {0, 45, 90, 135}, true);
  for (bool weights : {false, true}) {
    SCOPED_TRACE(weights ? "pair weights" : "unit weights");
    DirectionalSetup setup;
    setup.start = {0.2, 1.5, 0.03, 0.5, 60.0, 1.0};
    setup.free = {true, true, true, true, false, false};
    setup.weights = weights;
    const DirectionalOutcome out = directional_fit(data, setup);

    // Bins are appended file by file in the order of data. The checks below ask for exact
    // equality, and floating-point sums can change in their last bits when the order changes.
    Selection pooled;
    for (const DirectionalData& d : data) {
      pooled.x.insert(pooled.x.end(), d.sel.x.begin(), d.sel.x.end());
      pooled.data.insert(pooled.data.end(), d.sel.data.begin(), d.sel.data.end());
      pooled.pairs.insert(pooled.pairs.end(), d.sel.pairs.begin(), d.sel.pairs.end());
    }
    pooled.n = static_cast<int32_t>(pooled.x.size());
    FitState st;
    st.mo = {0.2f, 1.5f, 0.03f, 0.5f};
    st.fp = {1, 1, 1, 1};
    st.covif = weights ? 1 : 0;
    // Sets nfp to 4; it is 0 until the flags are counted, and the step code sizes its matrices by
    // it.
    normalise_codes(st);
    // 20 is also the default of DirectionalSetup::steps, which the joint fit above uses; with
    // unequal budgets the two could stop at different points.
    const DampedOutcome iso = damped_fit(st, pooled, 20);

    ASSERT_TRUE(iso.converged());
    EXPECT_EQ(out.stop, iso.stop);
    EXPECT_EQ(out.steps, iso.steps);
    for (int j = 0; j < model::kCount; ++j) {
      EXPECT_EQ(out.params[j], iso.params[j]) << model::name(j);
      EXPECT_EQ(out.errors[j], iso.last.vms[j]) << model::name(j);
    }
    EXPECT_EQ(out.lo.value, iso.last.xl0);
    // Both held values must come back exactly as given, with errors of 0, although the angle has
    // no effect on the model at this ratio.
    EXPECT_EQ(out.params[kAngle], 60.0);
    EXPECT_EQ(out.params[kRatio], 1.0);
    EXPECT_EQ(out.errors[kAngle], 0.0f);
    EXPECT_EQ(out.errors[kRatio], 0.0f);
  }
}

TEST(Directional, RefusesWhatCannotBeFitted) {
  const std::vector<DirectionalData> data = synthetic({0.1, 1.0, 0.05, 0.4, 30.0, 0.6}, {0, 90}, false);
  DirectionalSetup setup;
  setup.start = {0.2, 1.5, 0.03, 0.5, 0.0, 0.7};
  setup.free.fill(true);
  struct Case {
    std::vector<DirectionalData> data;
    sv::model::Values<double> start;
    std::string says;
  };
  // Three bins in each of two files make 6 for 6 free parameters, one short of the least number
  // accepted, so this case sits right at the limit.
  std::vector<DirectionalData> few = data;
  for (auto& d : few) {
    d.sel.x.resize(3);
    d.sel.data.resize(3);
    d.sel.pairs.resize(3);
  }
  const Case cases[] = {
      {{}, setup.start, "no lags selected"},
      {few, setup.start, "6 lags selected for 6 free parameters; at least 7 are needed"},
      {data, {0.2, 1.5, 0.03, 0.5, NAN, 0.7}, "angle is not a finite number"},
  };
  for (const Case& c : cases) {
    DirectionalSetup s = setup;
    s.start = c.start;
    const DirectionalOutcome out = directional_fit(c.data, s);
    // The whole text is compared, so a change to the wording or to the counts in a refusal has to
    // be made here too.
    EXPECT_EQ(out.refusal, c.says);
    EXPECT_FALSE(out.converged());
    EXPECT_EQ(out.steps, 0);
  }
}

}  // namespace
}  // namespace sv::fitcore
