#include "fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "console/failure.h"
#include "fitcore/box_step.h"
#include "fitcore/damped.h"
#include "geometry/anisotropy.h"
#include "model/params.h"

namespace sv::mlfit {

Bounds model_box(double variance, double extent_km) {
  const double tiny = std::numeric_limits<double>::min();
  const double inf = std::numeric_limits<double>::infinity();
  // As the damped fit's box: H2 -> 0 and Ko -> 0 (r below 0.01 across the
  // data) leave no von Karman part to fit.
  Bounds b;
  b.lo = {0.0,
          std::max(1e-6 * variance, tiny),
          extent_km > 0 ? std::max(0.01 / extent_km, tiny) : tiny,
          fitcore::kNuMin,
          -inf,
          kRatioFloor};
  b.hi = {inf, inf, inf, fitcore::kNuMax, inf, inf};
  return b;
}

Params swap_axes(const Params& t) {
  Params s = t;
  s[model::kKo] = t[model::kKo] / t[model::kRatio];
  s[model::kAngle] = geometry::fold_deg(t[model::kAngle] + 90.0);
  s[model::kRatio] = 1.0 / t[model::kRatio];
  return s;
}

namespace {

constexpr int kAngle = model::kAngle, kRatio = model::kRatio;

// The scoring step on the parameters in `move`, the others held where they
// are: I_mm step = g_m. Parameters the step would carry out of the box are
// put on their bound and the rest solved again. Nothing when the
// information is singular (parameters the data cannot tell apart).
std::optional<Params> scoring_step(const Params& t, const Evaluation& e, const Bounds& box,
                                   const std::array<bool, 6>& move, int np) {
  std::vector<int> moving;
  for (int j = 0; j < np; ++j)
    if (move[j]) moving.push_back(j);
  fitcore::Bounds b{Eigen::VectorXd(np), Eigen::VectorXd(np)};
  Eigen::VectorXd p(np);
  for (int j = 0; j < np; ++j) {
    b.lo(j) = box.lo[j];
    b.hi(j) = box.hi[j];
    p(j) = t[j];
  }
  const std::optional<fitcore::BoxStep> step = fitcore::box_step(e.information, e.gradient, moving, p, b);
  if (!step) return std::nullopt;
  Params next = t;
  for (int j = 0; j < np; ++j) next[j] = step->to(j);
  return next;
}

// Whether the information of the free parameters gives standard errors:
// finite and positive definite.
bool usable(const Eigen::MatrixXd& info) { return info.allFinite() && info.llt().info() == Eigen::Success; }

// Standard errors of the parameters idx from the information restricted to
// them; false when it gives none.
bool errors_of(const Eigen::MatrixXd& information, const std::vector<int>& idx, std::array<double, 6>& error) {
  const int k = static_cast<int>(idx.size());
  if (k == 0) return true;
  Eigen::MatrixXd info(k, k);
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) info(a, b) = information(idx[a], idx[b]);
  const Eigen::MatrixXd cov = info.inverse();
  for (int a = 0; a < k; ++a) error[idx[a]] = cov(a, a) > 0 ? std::sqrt(cov(a, a)) : std::nan("");
  bool ok = usable(info);
  for (int a = 0; a < k; ++a) ok = ok && std::isfinite(error[idx[a]]);
  return ok;
}

}  // namespace

FitResult fit(const Likelihood& lik, const Params& start, const Bounds& given, const FitOptions& opt) {
  FitResult res;
  const int np = lik.count();
  // A held parameter stays exactly at its start, inside the box or not: its
  // bounds are that value.
  Bounds box = given;
  for (int j = 0; j < np; ++j)
    if (!opt.free[j]) box.lo[j] = box.hi[j] = start[j];
  // Swapping the axes divides Ko by the ratio: a held Ko stays the major
  // axis's, the ratio at most 1.
  if (np > kAngle && !opt.free[model::kKo]) box.hi[kRatio] = std::min(box.hi[kRatio], 1.0);
  Params t = start;
  for (int j = 0; j < np; ++j) t[j] = std::clamp(t[j], box.lo[j], box.hi[j]);
  const bool aniso = np > kAngle;
  // Keeps t canonical (angle in [0, 180), ratio <= 1 unless bounded so) and
  // the neighbours chosen near its metric; whether the likelihood there
  // must be evaluated again.
  const auto canonical = [&](Params p) {
    if (p[kRatio] > 1 && box.hi[kRatio] > 1) p = swap_axes(p);
    p[kAngle] = geometry::fold_deg(p[kAngle]);
    return p;
  };
  const auto settle = [&](int iteration) {
    if (!aniso) return false;
    const bool again = t[kRatio] > 1 && box.hi[kRatio] > 1;
    t = canonical(t);
    if (opt.rechoose && opt.rechoose(t, true)) {
      res.rechosen.push_back({iteration, t[kAngle], t[kRatio]});
      return true;
    }
    return again;
  };
  settle(0);
  Evaluation e = lik.evaluate(t, opt.eval);
  if (!e.finite) throw Failure("the likelihood is not finite at the start; try another --start");
  EvalOptions plain = opt.eval;
  plain.derivatives = false;
  int it = 0;
  Stop why = Stop::kStepsUsedUp;
  // The share of the scoring step taken. Where the expected information
  // differs from the likelihood's curvature (a model the data do not
  // follow), full steps overshoot and the fit zigzags towards its maximum;
  // the slopes along the last step, at its two ends, say how far it should
  // have gone, and the next steps go that share. Where full steps do not
  // overshoot it stays 1.
  double share = 1;
  for (; it < opt.max_iterations;) {
    // Held: parameters on a bound that the gradient pushes outwards.
    std::array<bool, 6> move = opt.free;
    for (int j = 0; j < np; ++j) {
      if (!move[j]) continue;
      if ((t[j] <= box.lo[j] && e.gradient(j) <= 0) || (t[j] >= box.hi[j] && e.gradient(j) >= 0)) move[j] = false;
    }
    std::optional<Params> solved = scoring_step(t, e, box, move, np);
    // A ratio near 1 leaves the angle without information: the step of the
    // others then.
    if (!solved && aniso && move[kAngle]) {
      move[kAngle] = false;
      solved = scoring_step(t, e, box, move, np);
    }
    if (!solved) {
      why = Stop::kSingularStep;
      break;
    }
    Params target = *solved;
    // The rise of the likelihood the step promises, g' I^-1 g on the moving
    // parameters: below 1e-6 the maximum is within a thousandth of a
    // standard error.
    double promise = 0;
    for (int j = 0; j < np; ++j) promise += e.gradient(j) * (target[j] - t[j]);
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
    if (aniso) {
      // Nor the ratio by more than 2.
      const double step = target[kRatio] - t[kRatio];
      if (step > t[kRatio]) limit = std::min(limit, t[kRatio] / step);
      if (step < -0.5 * t[kRatio]) limit = std::min(limit, -0.5 * t[kRatio] / step);
    }
    limit *= share;
    for (int j = 0; j < np; ++j) target[j] = t[j] + limit * (target[j] - t[j]);
    // No step turns the axes by more than 45 degrees: near ratio 1 the
    // angle's information is small and its step large, and shrinking the
    // whole step for it would stall the others.
    if (aniso) target[kAngle] = t[kAngle] + std::clamp(target[kAngle] - t[kAngle], -45.0, 45.0);
    ++it;
    double scale = 1;
    Params trial = t;
    Evaluation te;
    bool better = false, derived = false;  // derived: te has the derivatives
    for (int half = 0; half < 40; ++half, scale /= 2) {
      for (int j = 0; j < np; ++j) trial[j] = std::clamp(t[j] + scale * (target[j] - t[j]), box.lo[j], box.hi[j]);
      // The full step usually holds: evaluate it with the derivatives the
      // next iteration needs; halved steps without, and a step after which
      // the neighbours will be chosen again too.
      const bool keep = half == 0 && !(aniso && opt.rechoose && opt.rechoose(canonical(trial), false));
      te = lik.evaluate(trial, keep ? opt.eval : plain);
      derived = keep && opt.eval.derivatives;
      if (te.finite && te.loglik >= e.loglik) {
        better = true;
        break;
      }
    }
    if (!better) {
      why = Stop::kNoRise;
      break;
    }
    // The step taken, and the slope along it at its start.
    double d0 = 0;
    Params taken{};
    for (int j = 0; j < np; ++j) {
      taken[j] = trial[j] - t[j];
      d0 += e.gradient(j) * taken[j];
    }
    bool same_likelihood = true;
    if (!aniso) {
      Evaluation reached = scale == 1 ? te : lik.evaluate(trial, opt.eval);
      if (!reached.finite) {
        why = Stop::kLikelihoodNotFinite;
        break;
      }
      t = trial;
      e = reached;
    } else {
      // Folded, swapped or with the neighbours chosen again, the point is
      // evaluated afresh.
      t = trial;
      const bool rechosen = settle(it);
      same_likelihood = !rechosen && t[kRatio] == trial[kRatio];
      if (rechosen || !derived) {
        e = lik.evaluate(t, opt.eval);
        if (!e.finite) {
          why = Stop::kLikelihoodNotFinite;
          break;
        }
      } else {
        e = te;
      }
    }
    if (same_likelihood) {
      // With the slope along the step at its end: on a quadratic the best
      // multiple of the step is d0 / (d0 - d1).
      double d1 = 0;
      for (int j = 0; j < np; ++j) d1 += e.gradient(j) * taken[j];
      if (d0 > 0 && d1 < d0) {
        share = std::clamp(share * d0 / (d0 - d1), 0.05, 1.0);
        if (share >= 0.9) share = 1;
      }
    }
    if (opt.progress) opt.progress(it, e.loglik);
  }
  res.theta = t;
  res.iterations = it;
  bool bound = false;
  for (int j = 0; j < np; ++j) {
    res.on_bound[j] = opt.free[j] && (t[j] <= box.lo[j] || t[j] >= box.hi[j]);
    bound = bound || res.on_bound[j];
  }
  if (why == Stop::kConverged && bound) why = Stop::kAtBound;
  // Errors from the information of the free parameters.
  std::vector<int> idx, held_angle;
  for (int j = 0; j < np; ++j)
    if (opt.free[j]) {
      idx.push_back(j);
      if (j != kAngle) held_angle.push_back(j);
    }
  bool errors = errors_of(e.information, idx, res.error);
  if (aniso && opt.free[kAngle]) {
    // The angle is undetermined when its information is singular or the
    // ratio lies within two standard errors of 1 (computed with the angle
    // held, the form that exists in both cases); the others' errors then
    // come from the information with the angle held.
    std::array<double, 6> held{};
    const bool held_ok = errors_of(e.information, held_angle, held);
    const double ratio_error = opt.free[kRatio] ? held[kRatio] : 0.0;
    const bool near_one = 1 - t[kRatio] <= 2 * ratio_error || !(t[kRatio] < 1);
    if (!errors || near_one) {
      res.angle_undetermined = true;
      res.error = held;
      res.error[kAngle] = std::nan("");
      errors = held_ok;
    }
  }
  // No errors to report: whatever ended the steps, the fit failed.
  if (!errors && !idx.empty() && !fitcore::failed(why)) why = Stop::kSingularInformation;
  // From a singular information no error means anything, however finite.
  if (why == Stop::kSingularInformation)
    for (int j : idx) res.error[j] = std::nan("");
  res.stop = why;
  res.at = e;
  return res;
}

}  // namespace sv::mlfit
