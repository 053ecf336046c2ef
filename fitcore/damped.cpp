#include "fitcore/damped.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/format.h"
#include "fitcore/covariance.h"
#include "model/length.h"
#include "model/params.h"

// Everything here lives on the stack or in the caller's objects, and the
// model keeps no state: many fits may run at once. The single-precision LU
// inversion of the plain steps keeps static work space, so the algebra goes
// through Eigen in double precision instead.

namespace sv::fitcore {

std::vector<double> lag_weights(std::span<const int64_t> pairs, bool pair_weights) {
  const size_t n = pairs.size();
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += static_cast<double>(pairs[i]);
  const double mean = n > 0 ? total / static_cast<double>(n) : 0.0;
  std::vector<double> weight(n, 1.0);
  if (pair_weights)
    for (size_t i = 0; i < n; ++i) weight[i] = static_cast<double>(pairs[i]) / mean;
  return weight;
}

model::IsotropicValues<double> lower_bounds(std::span<const float> x, std::span<const float> data) {
  double dmax = 0, xmax = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    dmax = std::max(dmax, std::fabs(static_cast<double>(data[i])));
    xmax = std::max(xmax, static_cast<double>(x[i]));
  }
  const double tiny = std::numeric_limits<double>::min();
  return {0.0, std::max(1e-6 * dmax, tiny), xmax > 0.0 ? std::max(0.01 / xmax, tiny) : tiny, kNuMin};
}

Eigen::MatrixXd inverse_normal_matrix(std::span<const float> vi, std::span<const std::vector<double>* const> columns) {
  const int k = static_cast<int>(columns.size());
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(k, k);
  for (size_t i = 0; i < vi.size(); ++i)
    for (int u = 0; u < k; ++u)
      for (int v = 0; v < k; ++v) a(u, v) += vi[i] * (*columns[u])[i] * (*columns[v])[i];
  return a.inverse();
}

namespace {

// The weighted problem: lags, data, and the weight of each lag in the
// misfit (mean 1 with pair counts).
struct Problem {
  const Selection& sel;
  model::IsotropicValues<bool> free{};
  bool pair_weights = false;  // weights from the pair counts, else unit weights
  std::vector<double> weight;
  Bounds box;
};

Problem make_problem(const FitState& st, const Selection& sel) {
  Problem pb{sel, {}, st.covif == 1, {}, {}};
  for (int j = 0; j < 4; ++j) pb.free[j] = st.fp[j] != 0;
  pb.weight = lag_weights(sel.pairs, pb.pair_weights);
  const model::IsotropicValues<double> lo = lower_bounds(sel.x, sel.data);
  const double inf = std::numeric_limits<double>::infinity();
  pb.box.lo = Eigen::Vector4d(lo[0], lo[1], lo[2], lo[3]);
  pb.box.hi = Eigen::Vector4d(inf, inf, inf, kNuMax);
  return pb;
}

model::IsotropicValues<double> as_params(const Eigen::VectorXd& p) { return {p(0), p(1), p(2), p(3)}; }

Params single(const model::IsotropicValues<double>& p) {
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])};
}

// Residuals sqrt(w)*(data - model) and their derivatives -sqrt(w)*dmodel/dp.
Residuals residuals_of(const Problem& pb) {
  return [&pb](const Eigen::VectorXd& p, Eigen::VectorXd& r, Eigen::MatrixXd* jac) {
    const size_t n = pb.sel.x.size();
    model::IsotropicValues<bool> cols{};
    if (jac) cols = pb.free;
    const ExactModel m = exact_model(as_params(p), pb.sel.x, cols);
    r.resize(static_cast<Eigen::Index>(n));
    if (jac) *jac = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), 4);
    for (size_t i = 0; i < n; ++i) {
      const double sw = std::sqrt(pb.weight[i]);
      const Eigen::Index row = static_cast<Eigen::Index>(i);
      r(row) = sw * (static_cast<double>(pb.sel.data[i]) - m.value[i]);
      if (jac)
        for (int j = 0; j < 4; ++j)
          if (cols[j]) (*jac)(row, j) = -sw * m.column[j][i];
    }
    return r.allFinite() && (!jac || jac->allFinite());
  };
}

// The errors of the plain steps' formula at p: the inverse of the normal
// matrix of the model's derivative columns, weighted by the data covariance
// of the weighting answer (unit variances, or the misfit scaled by the pair
// counts). The misfit line's values come from the same point.
StepResult errors_at(const Problem& pb, const model::IsotropicValues<double>& p) {
  StepResult res;
  const ExactModel m = exact_model(p, pb.sel.x, pb.free);
  std::vector<float> gm0(m.value.begin(), m.value.end());
  const Misfit mf = misfit(pb.sel.data, gm0, pb.sel.pairs);
  const DataCovariance cov = data_covariance(pb.pair_weights ? 1 : 0, mf.dvar, mf.avenbin, pb.sel.pairs);
  res.dvar = mf.dvar;
  res.avenbin = mf.avenbin;
  std::vector<int> cols;
  std::vector<const std::vector<double>*> columns;
  for (int j = 0; j < 4; ++j)
    if (pb.free[j]) {
      cols.push_back(j);
      columns.push_back(&m.column[j]);
    }
  const int k = static_cast<int>(cols.size());
  if (k > 0) {
    const Eigen::MatrixXd vm = inverse_normal_matrix(cov.vi, columns);
    for (int u = 0; u < k; ++u)
      for (int v = 0; v < k; ++v) res.vm[u + v * 4] = static_cast<float>(vm(u, v));
  }
  for (int c = 0; c < k; ++c) res.vms[cols[c]] = std::sqrt(std::fabs(res.vm[c + c * 4]));
  const model::LengthScale lo = model::length_scale(single(p), res.vms);
  res.xl0 = lo.value;
  res.vxl0 = lo.error;
  return res;
}

// Why the fit cannot start, or "" when it can. Free parameters outside the
// box are moved onto it by the caller; held ones must already be valid.
std::string refusal(const Problem& pb, const Params& params) {
  const Selection& sel = pb.sel;
  if (sel.x.empty()) return "no lags selected";
  for (size_t i = 0; i < sel.x.size(); ++i) {
    if (!(sel.x[i] >= 0.0f) || !std::isfinite(sel.x[i]))
      return "lag " + std::to_string(i + 1) + " is not a finite distance >= 0";
    if (!std::isfinite(sel.data[i])) return "semivariance " + std::to_string(i + 1) + " is not finite";
    if (pb.weight[i] < 0.0 || !std::isfinite(pb.weight[i]))
      return "pair count " + std::to_string(i + 1) + " is negative";
  }
  const size_t nfree = static_cast<size_t>(std::count(pb.free.begin(), pb.free.end(), true));
  // As many lags as free parameters fit them exactly: no misfit is left to
  // tell the errors.
  if (sel.x.size() < nfree + 1)
    return std::to_string(sel.x.size()) + (sel.x.size() == 1 ? " lag" : " lags") + " selected for " +
           std::to_string(nfree) + " free parameters; at least " + std::to_string(nfree + 1) + " are needed";
  for (int j = 0; j < 4; ++j) {
    if (!std::isfinite(params[j])) return std::string(model::name(j)) + " is not a finite number";
    if (pb.free[j]) continue;
    if (!model::within(model::kParameters[j].domain, params[j]))
      return std::string(model::name(j)) + ", held, lies outside the model's domain";
  }
  return "";
}

}  // namespace

DampedOutcome damped_fit(FitState& st, const Selection& sel, int32_t ninv, const DampedHooks& hooks) {
  DampedOutcome out;
  out.fitted = st.mo;
  for (int j = 0; j < 4; ++j) out.params[j] = st.mo[j];
  if (ninv < 1) return out;
  const Problem pb = make_problem(st, sel);

  if (std::string why = refusal(pb, st.mo); !why.empty()) {
    out.refusal = why;
    return out;
  }
  Eigen::VectorXd start(4);
  for (int j = 0; j < 4; ++j) {
    start(j) = st.mo[j];
    if (!pb.free[j]) continue;
    const double inside = std::clamp(start(j), pb.box.lo(j), pb.box.hi(j));
    if (inside != start(j) && hooks.moved) hooks.moved(j, st.mo[j], inside);
    start(j) = inside;
  }

  const std::vector<bool> free(pb.free.begin(), pb.free.end());
  // Each step prints the misfit line of the point it starts from and the
  // report of the point it reaches, as a plain step does.
  const int nfree = static_cast<int>(std::count(free.begin(), free.end(), true));
  auto each_step = [&](const TrustStep& s) {
    StepResult res = errors_at(pb, as_params(s.to));
    const StepResult before = errors_at(pb, as_params(s.from));
    res.dvar = before.dvar;
    res.avenbin = before.avenbin;
    for (int j = 0, c = 0; j < 4; ++j)
      if (pb.free[j]) res.dm[c++] = static_cast<float>(s.to(j) - s.from(j));
    for (int c = 0; c < nfree; ++c)
      if (res.vm[c + c * 4] < 0.0f) res.negative.push_back(c + 1);
    if (hooks.step) hooks.step(res, single(as_params(s.to)));
    out.last = res;
  };
  const Budget budget{ninv, std::max<int32_t>(ninv, 1) * kEvaluationsPerStep};
  const TrustResult tr = trust_region_fit(residuals_of(pb), start, free, pb.box, budget, each_step);
  if (tr.stop == Stop::kNotFiniteAtStart) {
    out.stop = tr.stop;
    out.refusal = reason(tr.stop);
    return out;
  }
  out.params = as_params(tr.p);
  out.fitted = single(out.params);
  out.steps = tr.steps;
  out.evaluations = tr.evaluations;
  out.stop = tr.stop;
  out.misfit = tr.misfit;
  for (int j = 0; j < 4; ++j) {
    out.on_bound[j] = tr.on_bound[j];
    if (tr.on_bound[j] && out.at_bound < 0) out.at_bound = j;
  }
  for (int j = 0; j < 4; ++j) out.on_lower[j] = out.on_bound[j] && tr.p(j) <= pb.box.lo(j);
  st.mo = out.fitted;
  return out;
}

std::string termination_line(const DampedOutcome& out) {
  const std::string counts =
      num(out.steps) + (out.steps == 1 ? " step (" : " steps (") + num(out.evaluations) + " model evaluations)";
  if (failed(out.stop)) return "damped fit failed: " + reason(out.stop) + " after " + counts;
  if (used_up(out.stop)) return "damped fit ended: " + reason(out.stop) + " after " + counts + ", not converged";
  return "damped fit ended: " + reason(out.stop) + " after " + counts;
}

}  // namespace sv::fitcore
