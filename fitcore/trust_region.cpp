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

}  // namespace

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

  Eigen::VectorXd d = Eigen::VectorXd::Zero(n);
  double lambda = kLambdaStart, grow = 2.0;
  bool done = false;
  std::optional<Stop> failure;  // set with done when the fit cannot go on
  out.stop = Stop::kStepsUsedUp;
  for (int step = 1; step <= budget.steps && !done; ++step) {
    const Eigen::MatrixXd a = out.jacobian.transpose() * out.jacobian;
    const Eigen::VectorXd g = out.jacobian.transpose() * out.r;
    // Marquardt's scaling, never shrinking, with a floor for a column that
    // vanishes (a parameter the residuals no longer feel).
    const double amax = a.diagonal().cwiseAbs().maxCoeff();
    for (int j = 0; j < n; ++j) d(j) = std::max({d(j), a(j, j), amax > 0 ? 1e-12 * amax : 1.0});

    std::vector<int> active;
    bool flat = true;
    const double rnorm = std::sqrt(out.misfit);
    for (int j = 0; j < n; ++j) {
      if (!free[j]) continue;
      if ((at_lower(bounds, out.p, j) && g(j) >= 0.0) || (at_upper(bounds, out.p, j) && g(j) <= 0.0)) continue;
      active.push_back(j);
      if (!(std::fabs(g(j)) <= kGradientTolerance * rnorm * std::sqrt(a(j, j)))) flat = false;
    }

    TrustStep report{step, out.p, out.p, out.misfit, out.misfit};
    if (active.empty() || flat) {
      done = true;
    } else {
      // Damping that grows until no step lowers the misfit is the minimum
      // within rounding, unless no trial step gave finite residuals at all:
      // then the fit has nowhere to go.
      int trials = 0;
      bool finite_trial = false;
      auto give_up = [&] {
        done = true;
        if (!finite_trial) failure = Stop::kNoFiniteStep;
      };
      for (;;) {
        if (out.evaluations >= budget.evaluations) {
          out.stop = Stop::kEvaluationsUsedUp;
          break;
        }
        Eigen::MatrixXd system = a;
        for (int j : active) system(j, j) += lambda * d(j);
        const std::optional<BoxStep> solved = box_step(system, -g, active, out.p, bounds);
        if (!solved) {
          lambda *= grow;
          grow *= 2.0;
          if (lambda > kLambdaMax) {
            give_up();
            break;
          }
          continue;
        }
        const Eigen::VectorXd& delta = solved->delta;
        Eigen::VectorXd to = out.p;
        Eigen::VectorXd full = Eigen::VectorXd::Zero(n);
        for (int j : active) {
          to(j) = std::clamp(out.p(j) + delta(j), bounds.lo(j), bounds.hi(j));
          full(j) = to(j) - out.p(j);
        }
        if (to == out.p) {  // the step no longer changes a double
          if (trials > 0) give_up();
          done = true;
          break;
        }
        const double predicted = -(2.0 * full.dot(g) + full.dot(a * full));
        Eigen::VectorXd r;
        ++out.evaluations;
        ++trials;
        const bool finite = residuals(to, r, nullptr);
        finite_trial = finite_trial || finite;
        const double misfit = finite ? r.squaredNorm() : std::numeric_limits<double>::infinity();
        const double fall = out.misfit - misfit;
        const double ratio = predicted > 0.0 ? fall / predicted : (fall > 0.0 ? 1.0 : -1.0);
        if (finite && fall > 0.0 && ratio > kAccept) {
          lambda *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * ratio - 1.0, 3));
          grow = 2.0;
          bool small = true;
          for (int j : active)
            if (!(std::fabs(full(j)) <= kStepTolerance * std::fabs(to(j)))) small = false;
          const bool settled = fall <= kFallTolerance * out.misfit && predicted <= kFallTolerance * out.misfit;
          Eigen::MatrixXd jac;
          ++out.evaluations;
          if (!residuals(to, r, &jac)) {
            // Finite values without a finite Jacobian: the fit cannot go on
            // from there, and the last point is not a minimum.
            done = true;
            failure = Stop::kDerivativesNotFinite;
            break;
          }
          out.p = to;
          out.r = r;
          out.jacobian = jac;
          out.misfit = misfit;
          report.to = to;
          report.misfit_to = misfit;
          if (small || settled) done = true;
          break;
        }
        lambda *= grow;
        grow *= 2.0;
        if (lambda > kLambdaMax) {
          give_up();
          break;
        }
      }
    }
    out.steps = step;
    if (each_step) each_step(report);
    if (!done && out.evaluations >= budget.evaluations && report.to == report.from) {
      out.stop = Stop::kEvaluationsUsedUp;
      break;
    }
  }
  if (done) out.stop = failure ? *failure : Stop::kConverged;
  for (int j = 0; j < n; ++j) {
    if (!free[j]) continue;
    out.on_bound[j] = at_lower(bounds, out.p, j) || at_upper(bounds, out.p, j);
    if (out.stop == Stop::kConverged && out.on_bound[j]) out.stop = Stop::kAtBound;
  }
  return out;
}

}  // namespace sv::fitcore
