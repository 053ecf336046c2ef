// The damped fit against an independent minimiser (NLopt) on semivariograms
// made from known models of the exact von Karman correlation, its bounds,
// its report and its silence.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlopt.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "fitcore/covariance.h"
#include "fitcore/damped.h"
#include "fitcore/exact_model.h"
#include "fitcore/model.h"
#include "fitgram/report.h"
#include "test_util.h"

using namespace sv;
using namespace sv::fitgram;

namespace {

sv::model::IsotropicValues<double> exact(const Params& p) { return {p[0], p[1], p[2], p[3]}; }

// Lags 0.5, 1.5, ... km with pair counts that fall off with lag, as lagbin's do.
struct Synthetic {
  Params truth;
  int lags = 40;
  float width = 1.0f;
  float noise = 0.0f;  // standard deviation of the noise, relative to the level N2 + H2
  unsigned seed = 1;
};

Selection make_selection(const Synthetic& sy) {
  Selection sel;
  std::mt19937 rng(sy.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const float level = std::fabs(sy.truth[0]) + sy.truth[1];
  for (int i = 0; i < sy.lags; ++i) {
    float x = (static_cast<float>(i) + 0.5f) * sy.width;
    int32_t pairs = 3000 - 40 * i;
    // Noise shrinks with the pair count, as a semivariance's scatter does.
    double z = std::sqrt(-2.0 * std::log(1.0 - u(rng))) * std::cos(2.0 * M_PI * u(rng));
    float noise = static_cast<float>(z * sy.noise * level * std::sqrt(1000.0 / pairs));
    sel.x.push_back(x);
    sel.data.push_back(static_cast<float>(exact_value(exact(sy.truth), x) + noise));
    sel.pairs.push_back(pairs);
  }
  sel.n = sy.lags;
  return sel;
}

// The weighted misfit on the exact model, written out here rather than
// taken from the fit.
double weighted_misfit(const Selection& sel, int32_t covif, const sv::model::IsotropicValues<double>& p) {
  double mean = 0;
  for (int64_t c : sel.pairs) mean += static_cast<double>(c);
  mean /= static_cast<double>(sel.pairs.size());
  double s = 0;
  for (size_t i = 0; i < sel.x.size(); ++i) {
    double r = static_cast<double>(sel.data[i]) - exact_value(p, sel.x[i]);
    s += (covif ? static_cast<double>(sel.pairs[i]) / mean : 1.0) * r * r;
  }
  return s;
}

// The lowest misfit BOBYQA and then a Nelder-Mead polish find over the free
// parameters, from each of the given starts, inside the damped fit's box
// for nu.
struct Reference {
  sv::model::IsotropicValues<double> p;
  double misfit;
};
Reference nlopt_minimum(const Selection& sel, int32_t covif, const std::array<int32_t, 4>& fp,
                        const std::vector<Params>& starts) {
  Reference best{exact(starts.front()), INFINITY};
  std::vector<int> cols;
  for (int j = 0; j < 4; ++j)
    if (fp[j]) cols.push_back(j);
  for (const Params& start : starts) {
    auto f = [&](const std::vector<double>& v) {
      sv::model::IsotropicValues<double> p = exact(start);
      for (size_t k = 0; k < cols.size(); ++k) p[cols[k]] = v[k];
      return weighted_misfit(sel, covif, p);
    };
    std::vector<double> v, lo, hi;
    const double lower[4] = {0.0, 1e-9, 1e-6, kNuMin}, upper[4] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, kNuMax};
    for (int j : cols) {
      v.push_back(std::clamp<double>(start[j], lower[j], upper[j]));
      lo.push_back(lower[j]);
      hi.push_back(upper[j]);
    }
    for (nlopt::algorithm alg : {nlopt::LN_BOBYQA, nlopt::LN_NELDERMEAD, nlopt::LN_BOBYQA}) {
      nlopt::opt opt(alg, static_cast<unsigned>(cols.size()));
      opt.set_lower_bounds(lo);
      opt.set_upper_bounds(hi);
      opt.set_xtol_rel(1e-13);
      opt.set_ftol_rel(1e-15);
      opt.set_maxeval(40000);
      opt.set_min_objective([](const std::vector<double>& x, std::vector<double>&,
                               void* data) { return (*static_cast<decltype(f)*>(data))(x); },
                            &f);
      double val = 0;
      try {
        opt.optimize(v, val);
      } catch (const std::exception&) {
        val = f(v);  // a roundoff stop still leaves the best point in v
      }
    }
    double val = f(v);
    if (val < best.misfit) {
      best.misfit = val;
      best.p = exact(start);
      for (size_t k = 0; k < cols.size(); ++k) best.p[cols[k]] = v[k];
    }
  }
  return best;
}

FitState state(const Params& start, std::array<int32_t, 4> fp, int32_t covif) {
  FitState st;
  st.mo = start;
  st.fp = fp;
  st.covif = covif;
  normalise_codes(st);
  return st;
}

Selection select_first(const Selection& sel, int n) {
  Selection out = sel;
  out.x.resize(n);
  out.data.resize(n);
  out.pairs.resize(n);
  out.n = n;
  return out;
}

bool inside_domain(const Params& mo) { return mo[0] >= 0 && mo[1] > 0 && mo[2] > 0 && mo[3] > 0 && mo[3] < 1; }

}  // namespace

TEST(DampedFit, ReachesTheMinimumOfAnIndependentMinimiser) {
  // Synthetic semivariograms of known truth, with and without noise, both
  // weightings, started near the truth and far from it.
  struct Case {
    const char* name;
    Synthetic sy;
    Params start;
    std::array<int32_t, 4> fp;
    int32_t covif;
    int bound = -1;  // a parameter whose minimum lies on its bound
  };
  const Case cases[] = {
      {"exact, all free", {{0.2f, 0.8f, 0.15f, 0.5f}}, {0.25f, 0.7f, 0.1f, 0.5f}, {1, 1, 1, 1}, 1},
      {"exact, unit weights", {{0.1f, 1.2f, 0.3f, 0.3f}, 30, 0.5f}, {0.2f, 1.0f, 0.2f, 0.5f}, {1, 1, 1, 1}, 0},
      {"noisy, all free", {{0.2f, 0.8f, 0.15f, 0.5f}, 50, 1.0f, 0.03f, 7}, {0.25f, 0.7f, 0.1f, 0.5f}, {1, 1, 1, 1}, 1},
      {"noisy, nu held", {{0.2f, 0.8f, 0.15f, 0.5f}, 50, 1.0f, 0.05f, 8}, {0.3f, 0.5f, 0.3f, 0.5f}, {1, 1, 1, 0}, 1},
      // Noise of 0.04 over a true N2 of 0.05: the least-squares N2 is 0.
      {"noisy, rough", {{0.05f, 2.0f, 0.08f, 0.2f}, 60, 1.0f, 0.02f, 9}, {0.3f, 1.0f, 0.2f, 0.5f}, {1, 1, 1, 1}, 1, 0},
      {"noisy, smooth", {{0.3f, 0.6f, 0.4f, 0.85f}, 25, 0.4f, 0.05f, 10}, {0.2f, 0.8f, 0.2f, 0.5f}, {1, 1, 1, 1}, 0},
      // Poor starts: Ko ten times off, nu at the other end, H2 a quarter.
      {"poor start", {{0.2f, 0.8f, 0.15f, 0.5f}, 50, 1.0f, 0.02f, 11}, {0.6f, 0.2f, 1.5f, 0.15f}, {1, 1, 1, 1}, 1},
      {"poor start, small Ko", {{0.1f, 1.0f, 0.5f, 0.7f}, 40, 0.5f, 0.0f}, {0.0f, 3.0f, 0.02f, 0.3f}, {1, 1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Selection sel = make_selection(c.sy);
    FitState st = state(c.start, c.fp, c.covif);
    DampedOutcome out = damped_fit(st, sel, 200);
    ASSERT_FALSE(out.refused());
    EXPECT_TRUE(out.converged()) << out.steps << " steps";
    EXPECT_EQ(out.at_bound, c.bound);
    EXPECT_TRUE(inside_domain(out.fitted));
    EXPECT_EQ(out.fitted, st.mo);
    EXPECT_DOUBLE_EQ(out.misfit, weighted_misfit(sel, c.covif, out.params));

    Reference ref = nlopt_minimum(sel, c.covif, st.fp, {c.start, c.sy.truth});
    // The surface is smooth: the two agree to rounding. Exact data (minimum
    // near 0, set by the data's rounding to single precision) get a floor.
    const double floor = 1e-14 * weighted_misfit(sel, c.covif, {0.0, 0.0, 1.0, 0.5});
    EXPECT_LE(out.misfit, ref.misfit * (1 + 1e-6) + floor)
        << "reference " << ref.misfit << " at " << ref.p[0] << " " << ref.p[1] << " " << ref.p[2] << " " << ref.p[3]
        << " damped " << out.params[0] << " " << out.params[1] << " " << out.params[2] << " " << out.params[3];
    if (c.sy.noise == 0.0f) {
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(out.params[j], c.sy.truth[j], 1e-5 * std::fabs(c.sy.truth[j])) << j;
    }
  }
}

TEST(DampedFit, StopsInsideTheDomainAtABoundAndSaysSo) {
  // A Gaussian rise, smoother at the origin than any order below 1, sends
  // nu to its bound; a negative N2 lies below its bound 0. The fit stops on
  // the bound and names it.
  struct Case {
    const char* name;
    Params truth;  // nu of 1: 1 - exp(-(Ko*x)^2) in place of the von Karman rise
    int bound;
    float value;
    Params start;
  };
  const Case cases[] = {
      {"nu to 1", {0.1f, 1.0f, 0.1f, 1.0f}, 3, static_cast<float>(kNuMax), {0.2f, 0.8f, 0.2f, 0.5f}},
      {"N2 to 0", {-0.05f, 1.0f, 0.2f, 0.5f}, 0, 0.0f, {0.2f, 0.8f, 0.3f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection sel;
    for (int i = 0; i < 40; ++i) {
      float x = 0.5f + static_cast<float>(i);
      float r = c.truth[2] * x;
      float v = c.truth[3] == 1.0f ? c.truth[0] + c.truth[1] * (1.0f - std::exp(-r * r))
                                   : static_cast<float>(exact_value(exact(c.truth), x));
      sel.x.push_back(x);
      sel.data.push_back(v);
      sel.pairs.push_back(500 + 10 * i);
    }
    sel.n = 40;
    FitState st = state(c.start, {1, 1, 1, 1}, 1);
    DampedOutcome out;
    fgtest::Transcript t = fgtest::script("", [&](Dialogue& dlg) { out = damped_dialogue(dlg, st, sel, 100); });
    ASSERT_EQ(t.failure, "");
    EXPECT_TRUE(out.converged());
    EXPECT_EQ(out.stop, Stop::kAtBound);
    EXPECT_TRUE(out.on_bound[c.bound]);
    EXPECT_EQ(out.fitted[c.bound], c.value);
    EXPECT_TRUE(inside_domain(out.fitted));
    ASSERT_FALSE(t.lines.empty());
    // The termination line, then one line per parameter on its bound.
    const auto ended = std::find(t.lines.begin(), t.lines.end(), termination_line(out));
    ASSERT_NE(ended, t.lines.end());
    for (auto l = ended + 1; l != t.lines.end(); ++l)
      EXPECT_NE(l->find(" sits at its bound "), std::string::npos) << *l;
    EXPECT_EQ(termination_line(out).rfind("damped fit ended: at a bound after ", 0), 0u);
    const std::string line =
        free_line(c.bound == 3 ? "nu" : "N2", " sits at its bound ", c.value, ": the least-squares minimum lies ",
                  c.bound == 3 ? "at or above it" : "at or below it");
    EXPECT_NE(std::find(t.lines.end() - 3, t.lines.end(), line), t.lines.end()) << line;
    EXPECT_EQ(t.lines.back().find(" sits at its bound "), t.lines.back().find(' '));
    // No better point inside the box: the independent minimiser agrees.
    Reference ref = nlopt_minimum(sel, 1, st.fp, {c.start});
    EXPECT_LE(out.misfit, ref.misfit * (1 + 1e-6)) << "reference " << ref.misfit;
  }
}

TEST(DampedFit, PrintsThePlainLinesAndErrorsOfThePlainFormula) {
  const Synthetic sy{{0.2f, 0.8f, 0.15f, 0.5f}, 45, 1.0f, 0.03f, 3};
  const Selection sel = make_selection(sy);
  for (int32_t covif : {0, 1}) {
    SCOPED_TRACE(covif);
    FitState st = state({0.25f, 0.7f, 0.1f, 0.5f}, {1, 1, 1, 1}, covif);
    DampedOutcome out;
    fgtest::Transcript t = fgtest::script("", [&](Dialogue& dlg) { out = damped_dialogue(dlg, st, sel, 50); });
    ASSERT_EQ(t.failure, "");
    ASSERT_TRUE(out.converged());
    // Per step: the misfit line and the seven-line report; then the termination line.
    ASSERT_EQ(t.lines.size(), static_cast<size_t>(out.steps) * 8 + 1);
    EXPECT_EQ(t.lines.back(), "damped fit ended: converged after " + std::to_string(out.steps) + " steps (" +
                                  std::to_string(out.evaluations) + " model evaluations)");
    const size_t last = t.lines.size() - 9;  // the last step's misfit line
    EXPECT_EQ(t.lines[last], free_line(out.last.dvar, out.last.avenbin));
    EXPECT_EQ(t.lines[last + 1], free_line("N2 = ", out.fitted[0], " +- ", out.last.vms[0]));
    EXPECT_EQ(t.lines[last + 5], free_line("(lo = ", out.last.xl0, " +- ", out.last.vxl0, ")"));
    EXPECT_EQ(t.lines[last + 6], free_line("nu = ", out.fitted[3], " +- ", out.last.vms[3]));
    EXPECT_EQ(t.lines[last + 7], " ");

    // The errors of the plain formula, (G' V^-1 G)^-1 with the data
    // covariance of the weighting, from central differences of the exact
    // model at the final point.
    const sv::model::IsotropicValues<double>& p = out.params;
    Eigen::MatrixXd g(sel.x.size(), 4);
    for (int j = 0; j < 4; ++j) {
      sv::model::IsotropicValues<double> up = p, down = p;
      const double h = 1e-6 * p[j];
      up[j] += h;
      down[j] -= h;
      for (size_t i = 0; i < sel.x.size(); ++i)
        g(static_cast<Eigen::Index>(i), j) = (exact_value(up, sel.x[i]) - exact_value(down, sel.x[i])) / (2 * h);
    }
    std::vector<float> gm0;
    for (float x : sel.x) gm0.push_back(static_cast<float>(exact_value(p, x)));
    const Misfit mf = misfit(sel.data, gm0, sel.pairs);
    const DataCovariance cov = data_covariance(covif, mf.dvar, mf.avenbin, sel.pairs);
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(4, 4);
    for (size_t i = 0; i < sel.x.size(); ++i)
      a += cov.vi[i] * g.row(static_cast<Eigen::Index>(i)).transpose() * g.row(static_cast<Eigen::Index>(i));
    const Eigen::MatrixXd vm = a.inverse();
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(out.last.vms[j], std::sqrt(vm(j, j)), 1e-5 * std::sqrt(vm(j, j))) << j;
  }
}

TEST(DampedFit, StepLimitStartsAndRefusals) {
  const Selection sel = make_selection({{0.2f, 0.8f, 0.15f, 0.5f}, 40, 1.0f, 0.02f, 5});
  struct Case {
    const char* name;
    Params start;
    std::array<int32_t, 4> fp;
    int32_t ninv;
    bool refused;
    int32_t steps;      // -1: any number below ninv
    const char* first;  // prefix of the first line printed
  };
  const Case cases[] = {
      {"no steps asked", {0.2f, 0.8f, 0.15f, 0.5f}, {1, 1, 1, 1}, 0, false, 0, nullptr},
      {"one step", {0.6f, 0.2f, 1.5f, 0.15f}, {1, 1, 1, 1}, 1, false, 1, ""},
      {"free nu outside",
       {0.2f, 0.8f, 0.15f, 1.5f},
       {1, 1, 1, 1},
       100,
       false,
       -1,
       "nu = 1.5 lies outside the model's domain; the damped steps start from 0.999999"},
      {"free Ko negative", {0.2f, 0.8f, -0.1f, 0.5f}, {1, 1, 1, 1}, 100, false, -1, "Ko = -0.1 lies outside"},
      {"held Ko zero",
       {0.2f, 0.8f, 0.0f, 0.5f},
       {1, 1, 0, 1},
       100,
       true,
       0,
       "damped steps not taken: Ko, held, lies outside the model's domain"},
      {"held nu at 1", {0.2f, 0.8f, 0.15f, 1.0f}, {1, 1, 1, 0}, 100, true, 0, "damped steps not taken: nu, held"},
      {"nothing free", {0.2f, 0.8f, 0.15f, 0.5f}, {0, 0, 0, 0}, 100, false, 1, ""},
      {"too few lags",
       {0.2f, 0.8f, 0.15f, 0.5f},
       {1, 1, 1, 1},
       100,
       true,
       0,
       "damped steps not taken: 4 lags selected for 4 free parameters; at least 5 are needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitState st = state(c.start, c.fp, 1);
    Selection use = sel;
    if (std::string(c.name) == "too few lags") use = select_first(sel, 4);
    DampedOutcome out;
    fgtest::Transcript t = fgtest::script("", [&](Dialogue& dlg) { out = damped_dialogue(dlg, st, use, c.ninv); });
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(out.refused(), c.refused);
    if (c.steps >= 0)
      EXPECT_EQ(out.steps, c.steps);
    else
      EXPECT_LT(out.steps, c.ninv);
    if (c.first) {
      ASSERT_FALSE(t.lines.empty());
      EXPECT_EQ(t.lines[0].rfind(c.first, 0), 0u) << t.lines[0];
    } else {
      EXPECT_TRUE(t.lines.empty());
    }
    // One step from a poor start cannot settle: the budget ends it, and says so.
    if (c.ninv == 1) {
      EXPECT_EQ(t.lines.back(), termination_line(out));
      EXPECT_EQ(out.stop, Stop::kStepsUsedUp);
    }
    if (c.refused) {
      EXPECT_EQ(out.fitted, c.start);
    } else if (c.steps != 1) {
      EXPECT_TRUE(inside_domain(out.fitted));
    }
  }
}

TEST(DampedFit, SilentAndIndependentAcrossThreads) {
  // Fits on several threads at once give what they give one by one, and a
  // fit without a dialogue prints nothing, even with nu held near 1 or
  // started beyond its bound.
  std::vector<Selection> sels;
  for (unsigned k = 0; k < 4; ++k) sels.push_back(make_selection({{0.2f, 0.8f, 0.15f, 0.5f}, 40, 1.0f, 0.03f, 20 + k}));
  const Params starts[4] = {
      {0.25f, 0.7f, 0.1f, 0.5f}, {0.6f, 0.2f, 1.5f, 1.2f}, {0.2f, 0.8f, 0.15f, 0.997f}, {0.1f, 0.5f, 0.3f, 0.3f}};
  const std::array<int32_t, 4> codes[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}, {1, 0, 1, 1}};
  auto fit = [&](int k) {
    FitState st = state(starts[k], codes[k], k % 2);
    return damped_fit(st, sels[k], 60);
  };
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  std::vector<DampedOutcome> alone, together(4);
  for (int k = 0; k < 4; ++k) alone.push_back(fit(k));
  std::vector<std::thread> threads;
  for (int round = 0; round < 5; ++round) {
    for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { together[k] = fit(k); });
    for (auto& th : threads) th.join();
    threads.clear();
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(together[k].params, alone[k].params) << k;
      EXPECT_EQ(together[k].evaluations, alone[k].evaluations) << k;
      EXPECT_EQ(together[k].last.vms, alone[k].last.vms) << k;
      EXPECT_EQ(together[k].steps, alone[k].steps) << k;
    }
  }
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(), "");
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(alone[k].refused()) << k;
}
