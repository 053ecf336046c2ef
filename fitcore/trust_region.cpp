#include "fitcore/trust_region.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The damped step on the parameters `active` (indices into p): the system
// (A + lambda D) d = -g, with a parameter whose step would leave the box put
// on its bound and the others solved again with that step given. Empty when
// the system has no finite solution.
Eigen::VectorXd bounded_step(const Eigen::MatrixXd& a, const Eigen::VectorXd& g, const Eigen::VectorXd& d,
                             double lambda, const std::vector<int>& active, const Eigen::VectorXd& p,
                             const Bounds& bounds) {
  const int m = static_cast<int>(active.size());
  Eigen::MatrixXd damped(m, m);
  Eigen::VectorXd rhs(m);
  for (int k = 0; k < m; ++k) {
    rhs(k) = -g(active[k]);
    for (int l = 0; l < m; ++l) damped(k, l) = a(active[k], active[l]);
    damped(k, k) += lambda * d(active[k]);
  }
  std::vector<bool> pinned(m, false);
  Eigen::VectorXd delta = Eigen::VectorXd::Zero(m);
  for (int round = 0; round < m; ++round) {
    std::vector<int> open;
    for (int k = 0; k < m; ++k)
      if (!pinned[k]) open.push_back(k);
    if (open.empty()) break;
    const int o = static_cast<int>(open.size());
    Eigen::MatrixXd sub(o, o);
    Eigen::VectorXd b(o);
    for (int k = 0; k < o; ++k) {
      b(k) = rhs(open[k]);
      for (int l = 0; l < m; ++l)
        if (pinned[l]) b(k) -= damped(open[k], l) * delta(l);
      for (int l = 0; l < o; ++l) sub(k, l) = damped(open[k], open[l]);
    }
    const Eigen::VectorXd x = sub.ldlt().solve(b);
    if (!x.allFinite()) return {};
    bool crossed = false;
    for (int k = 0; k < o; ++k) {
      const int j = active[open[k]];
      const double to = p(j) + x(k);
      delta(open[k]) = x(k);
      if (to < bounds.lo(j) || to > bounds.hi(j)) {
        pinned[open[k]] = true;
        delta(open[k]) = (to < bounds.lo(j) ? bounds.lo(j) : bounds.hi(j)) - p(j);
        crossed = true;
      }
    }
    if (!crossed) break;
  }
  return delta;
}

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
  out.stop = Stop::kBudget;
  out.steps_used = true;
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
      for (;;) {
        if (out.evaluations >= budget.evaluations) {
          out.steps_used = false;
          break;
        }
        const Eigen::VectorXd delta = bounded_step(a, g, d, lambda, active, out.p, bounds);
        if (delta.size() == 0) {
          lambda *= grow;
          grow *= 2.0;
          if (lambda > kLambdaMax) {
            done = true;
            break;
          }
          continue;
        }
        Eigen::VectorXd to = out.p;
        Eigen::VectorXd full = Eigen::VectorXd::Zero(n);
        for (size_t k = 0; k < active.size(); ++k) {
          const int j = active[k];
          to(j) = std::clamp(out.p(j) + delta(static_cast<Eigen::Index>(k)), bounds.lo(j), bounds.hi(j));
          full(j) = to(j) - out.p(j);
        }
        if (to == out.p) {  // the step no longer changes a double
          done = true;
          break;
        }
        const double predicted = -(2.0 * full.dot(g) + full.dot(a * full));
        Eigen::VectorXd r;
        ++out.evaluations;
        const bool finite = residuals(to, r, nullptr);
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
            // Finite values without a finite Jacobian: the fit cannot go on from there.
            done = true;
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
          done = true;
          break;
        }
      }
    }
    out.steps = step;
    if (each_step) each_step(report);
    if (!done && out.evaluations >= budget.evaluations && report.to == report.from) {
      out.steps_used = false;
      break;
    }
  }
  if (done) {
    out.stop = Stop::kConverged;
    out.steps_used = false;
  }
  for (int j = 0; j < n; ++j) {
    if (!free[j]) continue;
    out.on_bound[j] = at_lower(bounds, out.p, j) || at_upper(bounds, out.p, j);
    if (done && out.on_bound[j]) out.stop = Stop::kAtBound;
  }
  return out;
}

}  // namespace sv::fitcore
