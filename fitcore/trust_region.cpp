#include "fitcore/trust_region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace sv::fitcore {

namespace {

constexpr double kLambdaStart = 1e-3;
constexpr double kLambdaMax = 1e30;           // no step lowers the misfit: the minimum within rounding
constexpr double kAccept = 1e-4;              // least gain ratio of a step that is kept
constexpr double kStepTolerance = 1e-10;      // of a parameter's value
constexpr double kFallTolerance = 1e-14;      // of the misfit
constexpr double kGradientTolerance = 1e-12;  // cosine between residuals and a column

bool at_lower(const Bounds& b, const Eigen::VectorXd& p, int j) { return p(j) <= b.lo(j); }
bool at_upper(const Bounds& b, const Eigen::VectorXd& p, int j) { return p(j) >= b.hi(j); }

// The damping, carried from trial to trial and from step to step.
struct Damping {
  double lambda = kLambdaStart, grow = 2.0;
  Eigen::VectorXd d;  // Marquardt's scaling
};

// The linear model of the residuals at the current point, on the
// parameters that may move from it.
struct Local {
  Eigen::MatrixXd a;  // J'J
  Eigen::VectorXd g;  // J'r
  std::vector<int> active;
  bool flat = true;  // the gradient negligible on every active parameter
};

Local linearise(const TrustResult& at, const std::vector<bool>& free, const Bounds& bounds, Damping& damping) {
  const int n = static_cast<int>(at.p.size());
  Local m{at.jacobian.transpose() * at.jacobian, at.jacobian.transpose() * at.r, {}, true};
  // Marquardt's scaling, never shrinking, with a floor for a column that
  // vanishes (a parameter the residuals no longer feel).
  const double amax = m.a.diagonal().cwiseAbs().maxCoeff();
  for (int j = 0; j < n; ++j) damping.d(j) = std::max({damping.d(j), m.a(j, j), amax > 0 ? 1e-12 * amax : 1.0});
  const double rnorm = std::sqrt(at.misfit);
  for (int j = 0; j < n; ++j) {
    if (!free[j]) continue;
    if ((at_lower(bounds, at.p, j) && m.g(j) >= 0.0) || (at_upper(bounds, at.p, j) && m.g(j) <= 0.0)) continue;
    m.active.push_back(j);
    if (!(std::fabs(m.g(j)) <= kGradientTolerance * rnorm * std::sqrt(m.a(j, j)))) m.flat = false;
  }
  return m;
}

// Nothing left to move, or nothing the residuals feel: a minimum.
bool stationary(const Local& m) { return m.active.empty() || m.flat; }

// A refused trial damps harder, and harder again each time.
void damp_harder(Damping& damping) {
  damping.lambda *= damping.grow;
  damping.grow *= 2.0;
}
bool damped_out(const Damping& damping) { return damping.lambda > kLambdaMax; }

// The trials of one step so far.
struct Trials {
  int count = 0;
  bool finite = false;  // some trial gave finite residuals
};
// Damping that grows until no step lowers the misfit is the minimum within
// rounding, unless no trial step gave finite residuals at all: then the fit
// has nowhere to go.
Stop exhausted(const Trials& t) { return t.finite ? Stop::kConverged : Stop::kNoFiniteStep; }

// A trial point: the damped step moved into the box.
struct Trial {
  Eigen::VectorXd to, full;  // the point, and the step that reaches it
  double predicted = 0;      // the fall of the misfit the linear model promises
};

std::optional<Trial> trial_step(const Local& m, const Damping& damping, const Eigen::VectorXd& p,
                                const Bounds& bounds) {
  Eigen::MatrixXd system = m.a;
  for (int j : m.active) system(j, j) += damping.lambda * damping.d(j);
  const std::optional<BoxStep> solved = box_step(system, -m.g, m.active, p, bounds);
  if (!solved) return std::nullopt;
  Trial t{p, Eigen::VectorXd::Zero(p.size()), 0.0};
  for (int j : m.active) {
    t.to(j) = std::clamp(p(j) + solved->delta(j), bounds.lo(j), bounds.hi(j));
    t.full(j) = t.to(j) - p(j);
  }
  t.predicted = -(2.0 * t.full.dot(m.g) + t.full.dot(m.a * t.full));
  return t;
}

// A kept step: lambda follows the gain ratio (Nielsen's rule).
void relax(Damping& damping, double ratio) {
  damping.lambda *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * ratio - 1.0, 3));
  damping.grow = 2.0;
}

// The kept step moved no active parameter by more than its share.
bool step_negligible(const Trial& t, const std::vector<int>& active) {
  for (int j : active)
    if (!(std::fabs(t.full(j)) <= kStepTolerance * std::fabs(t.to(j)))) return false;
  return true;
}

// One step: trials, damping harder after each refused one, until one is
// kept or the fit ends. Nothing when the fit goes on.
std::optional<Stop> take_step(const Residuals& residuals, const std::vector<bool>& free, const Bounds& bounds,
                              const Budget& budget, TrustResult& out, Damping& damping, TrustStep& report) {
  const Local m = linearise(out, free, bounds, damping);
  if (stationary(m)) return Stop::kConverged;
  Trials trials;
  for (;;) {
    if (out.evaluations >= budget.evaluations) return Stop::kEvaluationsUsedUp;
    const std::optional<Trial> t = trial_step(m, damping, out.p, bounds);
    if (!t) {
      damp_harder(damping);
      if (damped_out(damping)) return exhausted(trials);
      continue;
    }
    if (t->to == out.p) return trials.count > 0 ? exhausted(trials) : Stop::kConverged;  // no longer moves a double
    Eigen::VectorXd r;
    ++out.evaluations;
    ++trials.count;
    const bool finite = residuals(t->to, r, nullptr);
    trials.finite = trials.finite || finite;
    const double misfit = finite ? r.squaredNorm() : std::numeric_limits<double>::infinity();
    const double fall = out.misfit - misfit, ratio = gain_ratio(fall, t->predicted);
    if (step_kept(finite, fall, ratio)) {
      relax(damping, ratio);
      const bool done = step_negligible(*t, m.active) || fall_negligible(fall, t->predicted, out.misfit);
      Eigen::MatrixXd jac;
      ++out.evaluations;
      // Finite values without a finite Jacobian: the fit cannot go on from
      // there, and the last point is not a minimum.
      if (!residuals(t->to, r, &jac)) return Stop::kDerivativesNotFinite;
      out.p = t->to;
      out.r = r;
      out.jacobian = jac;
      out.misfit = misfit;
      report.to = t->to;
      report.misfit_to = misfit;
      return done ? std::optional<Stop>(Stop::kConverged) : std::nullopt;
    }
    damp_harder(damping);
    if (damped_out(damping)) return exhausted(trials);
  }
}

}  // namespace

double gain_ratio(double fall, double predicted) {
  return predicted > 0.0 ? fall / predicted : (fall > 0.0 ? 1.0 : -1.0);
}

bool step_kept(bool finite, double fall, double ratio) { return finite && fall > 0.0 && ratio > kAccept; }

bool fall_negligible(double fall, double predicted, double misfit) {
  return fall <= kFallTolerance * misfit && predicted <= kFallTolerance * misfit;
}

TrustResult trust_region_fit(const Residuals& residuals, const Eigen::VectorXd& start, const std::vector<bool>& free,
                             const Bounds& bounds, const Budget& budget,
                             const std::function<void(const TrustStep&)>& each_step) {
  const int n = static_cast<int>(start.size());
  TrustResult out;
  out.p = start;
  for (int j = 0; j < n; ++j)
    if (free[j]) out.p(j) = std::clamp(out.p(j), bounds.lo(j), bounds.hi(j));
  out.on_bound.assign(n, false);
  out.evaluations = 1;
  if (!residuals(out.p, out.r, &out.jacobian)) return out;
  out.misfit = out.r.squaredNorm();

  Damping damping;
  damping.d = Eigen::VectorXd::Zero(n);
  out.stop = Stop::kStepsUsedUp;
  for (int step = 1; step <= budget.steps; ++step) {
    TrustStep report{step, out.p, out.p, out.misfit, out.misfit};
    const std::optional<Stop> end = take_step(residuals, free, bounds, budget, out, damping, report);
    out.steps = step;
    if (each_step) each_step(report);
    if (end) {
      out.stop = *end;
      break;
    }
  }
  for (int j = 0; j < n; ++j) {
    if (!free[j]) continue;
    out.on_bound[j] = at_lower(bounds, out.p, j) || at_upper(bounds, out.p, j);
    if (out.stop == Stop::kConverged && out.on_bound[j]) out.stop = Stop::kAtBound;
  }
  return out;
}

}  // namespace sv::fitcore
