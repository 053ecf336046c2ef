#include "fitcore/directional.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "fitcore/covariance.h"
#include "fitcore/damped.h"
#include "fitcore/exact_model.h"
#include "fitcore/trust_region.h"
#include "geometry/anisotropy.h"
#include "model/von_karman.h"

// The anisotropic metric is the samples room's, header only: fitcore needs
// none of that room's compiled code.

namespace sv::fitcore {

namespace {

using model::kAngle;
using model::kH2;
using model::kKo;
using model::kN2;
using model::kNu;
using model::kRatio;
constexpr int kSix = model::kAnisotropicCount;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// All files' bins in one list, each with its direction.
struct Problem {
  std::vector<float> x, data;
  std::vector<int64_t> pairs;
  std::vector<double> direction;
  std::vector<double> weight;
  std::vector<int> file, entry;  // for the refusals: 1-based file and lag
  model::Values<bool> free{};
  bool pair_weights = false;
  Bounds box;
};

Problem make_problem(std::span<const DirectionalData> data, const DirectionalSetup& setup) {
  Problem pb;
  pb.free = setup.free;
  pb.pair_weights = setup.weights;
  for (size_t f = 0; f < data.size(); ++f) {
    const Selection& sel = data[f].sel;
    for (size_t i = 0; i < sel.x.size(); ++i) {
      pb.x.push_back(sel.x[i]);
      pb.data.push_back(sel.data[i]);
      pb.pairs.push_back(sel.pairs[i]);
      pb.direction.push_back(data[f].direction);
      pb.file.push_back(static_cast<int>(f) + 1);
      pb.entry.push_back(static_cast<int>(i) + 1);
    }
  }
  pb.weight = lag_weights(pb.pairs, pb.pair_weights);

  // The damped fit's box for the four, and none for the angle.
  const model::IsotropicValues<double> lo = lower_bounds(pb.x, pb.data);
  const double inf = std::numeric_limits<double>::infinity();
  pb.box.lo.resize(kSix);
  pb.box.hi.resize(kSix);
  pb.box.lo << lo[0], lo[1], lo[2], lo[3], -inf, kRatioMin;
  // Swapping the axes changes the angle by 90 and Ko: with either held the
  // ratio keeps to (0, 1].
  pb.box.hi << inf, inf, inf, kNuMax, inf, setup.free[kAngle] && setup.free[kKo] ? kRatioMax : 1.0;
  return pb;
}

model::Values<double> as_params(const Eigen::VectorXd& p) {
  model::Values<double> a{};
  for (int j = 0; j < kSix; ++j) a[j] = p(j);
  return a;
}

// The model at lag x in the direction, with the derivatives flagged (the
// others 0): the correlation's slope only when some column goes through h,
// its nu derivative only when nu's column is wanted.
DirectionalValue value_at(const model::Values<double>& p, double x, double direction, const model::Values<bool>& want) {
  DirectionalValue out{p[kN2], {want[kN2] ? 1.0 : 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
  if (x == 0.0) return out;  // the zero lag sees N2 alone, in every direction
  const geometry::AnisotropicMetric metric(p[kAngle], p[kRatio]);
  const double h = x * metric.stretch(direction);
  const double r = p[kKo] * h;
  const bool through_h = want[kKo] || want[kAngle] || want[kRatio];
  numkit::VkRho v;
  if (want[kNu])
    v = model::von_karman::rho_derivatives(r, p[kNu]);
  else if (through_h)
    v = model::von_karman::rho_and_slope(r, p[kNu]);
  else
    v.rho = model::von_karman::rho(r, p[kNu]);
  out.value = p[kN2] + p[kH2] * (1.0 - v.rho);
  if (want[kH2]) out.d[kH2] = 1.0 - v.rho;
  if (want[kKo]) out.d[kKo] = -p[kH2] * h * v.d_r;
  if (want[kNu]) out.d[kNu] = -p[kH2] * v.d_nu;
  if (want[kAngle] || want[kRatio]) {
    // Through h: dh/dangle and dh/dratio are x times those of the unit
    // offset in the direction.
    const double t = direction * geometry::kDegree;
    const geometry::AnisotropicLag unit = metric.lag({std::sin(t), std::cos(t)});
    const double slope = -p[kH2] * p[kKo] * v.d_r;  // d model / d h
    if (want[kAngle]) out.d[kAngle] = slope * x * unit.dh_dangle;
    if (want[kRatio]) out.d[kRatio] = slope * x * unit.dh_dratio;
  }
  return out;
}

// Values and, when wanted, the derivative columns of the free parameters
// (the others stay 0, as the damped fit keeps them).
struct Evaluated {
  std::vector<double> value;
  std::array<std::vector<double>, kSix> column;
};

Evaluated evaluate(const Problem& pb, const model::Values<double>& p, bool columns) {
  const size_t n = pb.x.size();
  Evaluated e;
  e.value.resize(n);
  model::Values<bool> want{};
  if (columns) {
    want = pb.free;
    for (int j = 0; j < kSix; ++j) e.column[j].assign(n, 0.0);
  }
  for (size_t i = 0; i < n; ++i) {
    const DirectionalValue v = value_at(p, pb.x[i], pb.direction[i], want);
    e.value[i] = v.value;
    if (columns)
      for (int j = 0; j < kSix; ++j)
        if (pb.free[j]) e.column[j][i] = v.d[j];
  }
  return e;
}

// Residuals sqrt(w)*(data - model) and their derivatives -sqrt(w)*dmodel/dp.
Residuals residuals_of(const Problem& pb) {
  return [&pb](const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jac) {
    const size_t n = pb.x.size();
    const Evaluated m = evaluate(pb, as_params(p), jac != nullptr);
    r.resize(static_cast<Eigen::Index>(n));
    if (jac) *jac = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), kSix);
    for (size_t i = 0; i < n; ++i) {
      const double sw = std::sqrt(pb.weight[i]);
      const Eigen::Index row = static_cast<Eigen::Index>(i);
      r(row) = sw * (static_cast<double>(pb.data[i]) - m.value[i]);
      if (jac)
        for (int j = 0; j < kSix; ++j)
          if (pb.free[j]) (*jac)(row, j) = -sw * m.column[j][i];
    }
    return r.allFinite() && (!jac || jac->allFinite());
  };
}

// The damped fit's errors at p: the inverse of the normal matrix of the
// free columns weighted by the data covariance of the weighting. A column
// that vanishes (the angle at a ratio of 1) leaves its parameter
// undetermined: no error, and the others from the rest.
void errors_at(const Problem& pb, const model::Values<double>& p, DirectionalOutcome& out) {
  const Evaluated m = evaluate(pb, p, true);
  const std::vector<float> gm0(m.value.begin(), m.value.end());
  const Misfit mf = misfit(pb.data, gm0, pb.pairs);
  const DataCovariance cov = data_covariance(pb.pair_weights ? 1 : 0, mf.dvar, mf.avenbin, pb.pairs);
  out.dvar = mf.dvar;
  out.avenbin = mf.avenbin;
  out.errors.fill(0.0f);
  std::vector<int> cols;
  std::vector<const std::vector<double>*> columns;
  for (int j = 0; j < kSix; ++j) {
    if (!pb.free[j]) continue;
    const bool vanishes = std::all_of(m.column[j].begin(), m.column[j].end(), [](double c) { return c == 0.0; });
    if (vanishes) {
      out.errors[j] = static_cast<float>(kNaN);
    } else {
      cols.push_back(j);
      columns.push_back(&m.column[j]);
    }
  }
  const int k = static_cast<int>(cols.size());
  if (k > 0) {
    const Eigen::MatrixXd vm = inverse_normal_matrix(cov.vi, columns);
    for (int c = 0; c < k; ++c) out.errors[cols[c]] = std::sqrt(std::fabs(static_cast<float>(vm(c, c))));
  }
  const model::IsotropicValues<float> four{out.fitted[0], out.fitted[1], out.fitted[2], out.fitted[3]};
  const model::IsotropicValues<float> four_err{out.errors[0], out.errors[1], out.errors[2], out.errors[3]};
  out.lo = model::length_scale(four, four_err);
}

std::string refusal(const Problem& pb, std::span<const DirectionalData> data, const model::Values<double>& start) {
  if (pb.x.empty()) return "no lags selected";
  for (size_t f = 0; f < data.size(); ++f)
    if (!std::isfinite(data[f].direction)) return "the direction of file " + std::to_string(f + 1) + " is not finite";
  for (size_t i = 0; i < pb.x.size(); ++i) {
    const std::string where = "file " + std::to_string(pb.file[i]) + ", ";
    if (!(pb.x[i] >= 0.0f) || !std::isfinite(pb.x[i]))
      return where + "lag " + std::to_string(pb.entry[i]) + " is not a finite distance >= 0";
    if (!std::isfinite(pb.data[i])) return where + "semivariance " + std::to_string(pb.entry[i]) + " is not finite";
    if (pb.weight[i] < 0.0 || !std::isfinite(pb.weight[i]))
      return where + "pair count " + std::to_string(pb.entry[i]) + " is negative";
  }
  const size_t nfree = static_cast<size_t>(std::count(pb.free.begin(), pb.free.end(), true));
  if (pb.x.size() < nfree + 1)
    return std::to_string(pb.x.size()) + (pb.x.size() == 1 ? " lag" : " lags") + " selected for " +
           std::to_string(nfree) + " free parameters; at least " + std::to_string(nfree + 1) + " are needed";
  for (int j = 0; j < kSix; ++j) {
    if (!std::isfinite(start[j])) return std::string(model::name(j)) + " is not a finite number";
    // A held angle of any value is an axis; fold_deg takes it into [0, 180).
    if (pb.free[j] || j == kAngle) continue;
    if (!model::within(model::kParameters[j].domain, start[j]))
      return std::string(model::name(j)) + ", held, lies outside the model's domain";
  }
  return "";
}

// The angle folded into [0, 180) also in single precision, where a value
// just below 180 would round up to it.
float single_angle(double a) {
  const float f = static_cast<float>(a);
  return f >= 180.0f ? 0.0f : f;
}

void set_fitted(DirectionalOutcome& out) {
  for (int j = 0; j < kSix; ++j) out.fitted[j] = static_cast<float>(out.params[j]);
  out.fitted[kAngle] = single_angle(out.params[kAngle]);
}

// A ratio held at 1: the isotropic damped fit of the pooled bins.
DirectionalOutcome isotropic_fit(const Problem& pb, const DirectionalSetup& setup, const MovedHook& moved) {
  DirectionalOutcome out;
  Selection pooled;
  pooled.nst = 1;
  pooled.n = static_cast<int32_t>(pb.x.size());
  pooled.x = pb.x;
  pooled.data = pb.data;
  pooled.pairs = pb.pairs;
  FitState st;
  for (int j = 0; j < model::kCount; ++j) {
    st.mo[j] = static_cast<float>(setup.start[j]);
    st.fp[j] = setup.free[j] ? 1 : 0;
  }
  st.covif = setup.weights ? 1 : 0;
  normalise_codes(st);
  DampedHooks hooks;
  if (moved) hooks.moved = [&](int j, float given, double start) { moved(j, given, start); };
  const DampedOutcome d = damped_fit(st, pooled, setup.steps, hooks);
  for (int j = 0; j < model::kCount; ++j) {
    out.params[j] = d.params[j];
    out.errors[j] = d.last.vms[j];
    out.on_bound[j] = d.on_bound[j];
    out.on_lower[j] = d.on_lower[j];
  }
  out.params[kAngle] = geometry::fold_deg(setup.start[kAngle]);
  out.params[kRatio] = 1.0;
  out.errors[kAngle] = setup.free[kAngle] ? static_cast<float>(kNaN) : 0.0f;
  out.errors[kRatio] = 0.0f;
  set_fitted(out);
  out.lo = {d.last.xl0, d.last.vxl0};
  out.misfit = d.misfit;
  out.lags = pooled.n;
  out.steps = d.steps;
  out.evaluations = d.evaluations;
  out.stop = d.stop;
  out.refusal = d.refusal;
  if (d.steps > 0) {
    // The misfit line at the reported point (the damped fit's last report
    // holds that of the point its last step started from).
    const ExactModel m = exact_model(d.params, pooled.x, {});
    const std::vector<float> gm0(m.value.begin(), m.value.end());
    const Misfit mf = misfit(pooled.data, gm0, pooled.pairs);
    out.dvar = mf.dvar;
    out.avenbin = mf.avenbin;
  }
  return out;
}

}  // namespace

DirectionalData directional_lags(const Semivariogram& s, double direction, float max_lag, int32_t nst) {
  const int32_t mcmax = find_mcmax(s, max_lag);
  DirectionalData d;
  d.direction = direction;
  d.sel = nst >= 1 && nst <= mcmax ? select_lags(s, nst, mcmax) : Selection{nst, 0, {}, {}, {}};
  return d;
}

DirectionalValue directional_value(const model::Values<double>& p, double x, double direction) {
  model::Values<bool> all;
  all.fill(true);
  return value_at(p, x, direction, all);
}

DirectionalOutcome directional_fit(std::span<const DirectionalData> data, const DirectionalSetup& setup,
                                   const MovedHook& moved) {
  const Problem pb = make_problem(data, setup);
  DirectionalOutcome out;
  out.params = setup.start;
  out.lags = static_cast<int32_t>(pb.x.size());
  if (setup.steps < 1) {
    set_fitted(out);
    return out;
  }
  if (std::string why = refusal(pb, data, setup.start); !why.empty()) {
    out.refusal = why;
    set_fitted(out);
    return out;
  }
  if (!setup.free[kRatio] && setup.start[kRatio] == 1.0) return isotropic_fit(pb, setup, moved);

  Eigen::VectorXd start(kSix);
  for (int j = 0; j < kSix; ++j) {
    start(j) = setup.start[j];
    if (!pb.free[j]) continue;
    const double inside = std::clamp(start(j), pb.box.lo(j), pb.box.hi(j));
    if (inside != start(j) && moved) moved(j, start(j), inside);
    start(j) = inside;
  }
  const std::vector<bool> free(pb.free.begin(), pb.free.end());
  const Budget budget{setup.steps, setup.steps * kEvaluationsPerStep};
  const Residuals res = residuals_of(pb);
  TrustResult tr = trust_region_fit(res, start, free, pb.box, budget);
  // Other starting angles; the first least misfit of those that did not fail.
  const int starts = pb.free[kAngle] ? std::max(setup.angle_starts, 1) : 1;
  for (int k = 1; k < starts; ++k) {
    Eigen::VectorXd other = start;
    other(kAngle) += 180.0 * k / starts;
    TrustResult t = trust_region_fit(res, other, free, pb.box, budget);
    if (failed(t.stop) || (!failed(tr.stop) && !(t.misfit < tr.misfit))) continue;
    t.evaluations += tr.evaluations;
    tr = std::move(t);
  }
  out.steps = tr.steps;
  out.evaluations = tr.evaluations;
  out.stop = tr.stop;
  if (tr.stop == Stop::kNotFiniteAtStart) {
    out.refusal = reason(tr.stop);
    set_fitted(out);
    return out;
  }
  out.misfit = tr.misfit;
  model::Values<double> p = as_params(tr.p);
  for (int j = 0; j < kSix; ++j) {
    if (!pb.free[j]) continue;
    out.on_bound[j] = tr.on_bound[j];
    out.on_lower[j] = tr.on_bound[j] && tr.p(j) <= pb.box.lo(j);
  }
  // A ratio above 1 measures the other axis: the same model seen from it.
  if (p[kRatio] > 1.0) {
    p[kAngle] += 90.0;
    p[kKo] /= p[kRatio];
    p[kRatio] = 1.0 / p[kRatio];
    out.folded = true;
  }
  if (out.on_bound[kRatio]) out.on_lower[kRatio] = true;
  p[kAngle] = geometry::fold_deg(p[kAngle]);
  out.params = p;
  set_fitted(out);
  errors_at(pb, p, out);
  return out;
}

std::string directional_termination_line(const DirectionalOutcome& out) {
  DampedOutcome d;
  d.steps = out.steps;
  d.evaluations = out.evaluations;
  d.stop = out.stop;
  return termination_line(d);
}

}  // namespace sv::fitcore
