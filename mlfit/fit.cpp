#include "fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "console/failure.h"
#include "fitcore/box_step.h"
#include "fitcore/damped.h"

namespace sv::mlfit {

Bounds model_box(double variance, double extent_km) {
  const double tiny = std::numeric_limits<double>::min();
  const double inf = std::numeric_limits<double>::infinity();
  // As the damped fit's box: H2 -> 0 and Ko -> 0 (r below 0.01 across the
  // data) leave no von Karman part to fit.
  Bounds b;
  b.lo = {0.0, std::max(1e-6 * variance, tiny), extent_km > 0 ? std::max(0.01 / extent_km, tiny) : tiny,
          fitcore::kNuMin};
  b.hi = {inf, inf, inf, fitcore::kNuMax};
  return b;
}

namespace {

// The scoring step on the parameters in `move`, the others held where they
// are: I_mm step = g_m. Parameters the step would carry out of the box are
// put on their bound and the rest solved again. Nothing when the
// information is singular (parameters the data cannot tell apart).
std::optional<Theta> scoring_step(const Theta& t, const Evaluation& e, const Bounds& box,
                                  const std::array<bool, 4>& move) {
  std::vector<int> moving;
  for (int j = 0; j < 4; ++j)
    if (move[j]) moving.push_back(j);
  const fitcore::Bounds b{Eigen::Vector4d(box.lo[0], box.lo[1], box.lo[2], box.lo[3]),
                          Eigen::Vector4d(box.hi[0], box.hi[1], box.hi[2], box.hi[3])};
  const std::optional<fitcore::BoxStep> step =
      fitcore::box_step(e.information, e.gradient, moving, Eigen::Vector4d(t[0], t[1], t[2], t[3]), b);
  if (!step) return std::nullopt;
  Theta next;
  for (int j = 0; j < 4; ++j) next[j] = step->to(j);
  return next;
}

// Whether the information of the free parameters gives standard errors:
// finite and positive definite.
bool usable(const Eigen::MatrixXd& info) { return info.allFinite() && info.llt().info() == Eigen::Success; }

}  // namespace

FitResult fit(const Likelihood& lik, const Theta& start, const Bounds& box, const FitOptions& opt) {
  FitResult res;
  Theta t = start;
  for (int j = 0; j < 4; ++j) t[j] = std::clamp(t[j], box.lo[j], box.hi[j]);
  Evaluation e = lik.evaluate(t, opt.eval);
  if (!e.finite) throw Failure("the likelihood is not finite at the start; try another --start");
  EvalOptions plain = opt.eval;
  plain.derivatives = false;
  int it = 0;
  Stop why = Stop::kStepsUsedUp;
  for (; it < opt.max_iterations;) {
    // Held: parameters on a bound that the gradient pushes outwards.
    std::array<bool, 4> move = opt.free;
    for (int j = 0; j < 4; ++j) {
      if (!move[j]) continue;
      if ((t[j] <= box.lo[j] && e.gradient(j) <= 0) || (t[j] >= box.hi[j] && e.gradient(j) >= 0)) move[j] = false;
    }
    const std::optional<Theta> solved = scoring_step(t, e, box, move);
    if (!solved) {
      why = Stop::kSingularStep;
      break;
    }
    Theta target = *solved;
    // The rise of the likelihood the step promises, g' I^-1 g on the moving
    // parameters: below 1e-6 the maximum is within a thousandth of a
    // standard error.
    double promise = 0;
    for (int j = 0; j < 4; ++j) promise += e.gradient(j) * (target[j] - t[j]);
    if (!(promise > 1e-6)) {
      why = Stop::kConverged;
      break;
    }
    // Damping: no step multiplies or divides H2 or Ko by more than 10.
    double limit = 1;
    for (int j : {1, 2}) {
      const double step = target[j] - t[j];
      if (step > 9 * t[j]) limit = std::min(limit, 9 * t[j] / step);
      if (step < -0.9 * t[j]) limit = std::min(limit, -0.9 * t[j] / step);
    }
    for (int j = 0; j < 4; ++j) target[j] = t[j] + limit * (target[j] - t[j]);
    ++it;
    double scale = 1;
    Theta trial = t;
    Evaluation te;
    bool better = false;
    for (int half = 0; half < 40; ++half, scale /= 2) {
      for (int j = 0; j < 4; ++j) trial[j] = std::clamp(t[j] + scale * (target[j] - t[j]), box.lo[j], box.hi[j]);
      // The full step usually holds: evaluate it with the derivatives the
      // next iteration needs; halved steps without.
      te = lik.evaluate(trial, half == 0 ? opt.eval : plain);
      if (te.finite && te.loglik >= e.loglik) {
        better = true;
        break;
      }
    }
    if (!better) {
      why = Stop::kNoRise;
      break;
    }
    Evaluation reached = scale == 1 ? te : lik.evaluate(trial, opt.eval);
    if (!reached.finite) {
      why = Stop::kLikelihoodNotFinite;
      break;
    }
    t = trial;
    e = reached;
    if (opt.progress) opt.progress(it, e.loglik);
  }
  res.theta = t;
  res.iterations = it;
  bool bound = false;
  for (int j = 0; j < 4; ++j) {
    res.on_bound[j] = opt.free[j] && (t[j] <= box.lo[j] || t[j] >= box.hi[j]);
    bound = bound || res.on_bound[j];
  }
  if (why == Stop::kConverged && bound) why = Stop::kAtBound;
  // Errors from the information of the free parameters.
  std::vector<int> idx;
  for (int j = 0; j < 4; ++j)
    if (opt.free[j]) idx.push_back(j);
  const int k = static_cast<int>(idx.size());
  if (k > 0) {
    Eigen::MatrixXd info(k, k);
    for (int a = 0; a < k; ++a)
      for (int b = 0; b < k; ++b) info(a, b) = e.information(idx[a], idx[b]);
    const Eigen::MatrixXd cov = info.inverse();
    for (int a = 0; a < k; ++a) res.error[idx[a]] = cov(a, a) > 0 ? std::sqrt(cov(a, a)) : std::nan("");
    bool errors = usable(info);
    for (int a = 0; a < k; ++a) errors = errors && std::isfinite(res.error[idx[a]]);
    // No errors to report: whatever ended the steps, the fit failed.
    if (!errors && !fitcore::failed(why)) why = Stop::kSingularInformation;
  }
  res.stop = why;
  res.at = e;
  return res;
}

}  // namespace sv::mlfit
