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
                                   const model::Values<bool>& move, int np) {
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
bool errors_of(const Eigen::MatrixXd& information, const std::vector<int>& idx, model::Values<double>& error) {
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

// What the fit works with: the likelihood, its options and its box.
struct Climb {
  const Likelihood& lik;
  const FitOptions& opt;
  Bounds box;
  int np;
  bool aniso;
  EvalOptions plain;  // the options without the derivatives
};

// The point the iterations move, and what they know of it.
struct Position {
  Params t;
  Evaluation e;
  int it = 0;
  // The share of the scoring step taken. Where the expected information
  // differs from the likelihood's curvature (a model the data do not
  // follow), full steps overshoot and the fit zigzags towards its maximum;
  // the slopes along the last step, at its two ends, say how far it should
  // have gone, and the next steps go that share. Where full steps do not
  // overshoot it stays 1.
  double share = 1;
};

// A held parameter stays exactly at its start, inside the box or not: its
// bounds are that value.
Bounds fit_box(const Bounds& given, const Params& start, const FitOptions& opt, int np) {
  Bounds box = given;
  for (int j = 0; j < np; ++j)
    if (!opt.free[j]) box.lo[j] = box.hi[j] = start[j];
  // Swapping the axes divides Ko by the ratio: a held Ko stays the major
  // axis's, the ratio at most 1.
  if (np > kAngle && !opt.free[model::kKo]) box.hi[kRatio] = std::min(box.hi[kRatio], 1.0);
  return box;
}

// p canonical: angle in [0, 180), ratio <= 1 unless bounded so.
Params canonical(const Climb& c, Params p) {
  if (p[kRatio] > 1 && c.box.hi[kRatio] > 1) p = swap_axes(p);
  p[kAngle] = geometry::fold_deg(p[kAngle]);
  return p;
}

// Keeps t canonical and the neighbours chosen near its metric; whether the
// likelihood there must be evaluated again.
bool settle(const Climb& c, Params& t, int iteration, FitResult& res) {
  if (!c.aniso) return false;
  const bool again = t[kRatio] > 1 && c.box.hi[kRatio] > 1;
  t = canonical(c, t);
  if (c.opt.rechoose && c.opt.rechoose(t, true)) {
    res.rechosen.push_back({iteration, t[kAngle], t[kRatio]});
    return true;
  }
  return again;
}

// The scoring step's target. Held: parameters on a bound that the gradient
// pushes outwards.
std::optional<Params> scoring_target(const Climb& c, const Position& at) {
  model::Values<bool> move = c.opt.free;
  for (int j = 0; j < c.np; ++j) {
    if (!move[j]) continue;
    if ((at.t[j] <= c.box.lo[j] && at.e.gradient(j) <= 0) || (at.t[j] >= c.box.hi[j] && at.e.gradient(j) >= 0))
      move[j] = false;
  }
  std::optional<Params> solved = scoring_step(at.t, at.e, c.box, move, c.np);
  // A ratio near 1 leaves the angle without information: the step of the
  // others then.
  if (!solved && c.aniso && move[kAngle]) {
    move[kAngle] = false;
    solved = scoring_step(at.t, at.e, c.box, move, c.np);
  }
  return solved;
}

// The rise of the likelihood the step promises, g' I^-1 g on the moving
// parameters.
double promised_rise(const Climb& c, const Position& at, const Params& target) {
  double promise = 0;
  for (int j = 0; j < c.np; ++j) promise += at.e.gradient(j) * (target[j] - at.t[j]);
  return promise;
}

}  // namespace

bool rise_negligible(double promise) { return !(promise > kRiseTolerance); }

namespace {

// The target brought nearer: no step multiplies or divides H2 or Ko by more
// than 10, nor the ratio by more than 2, and the share of the step taken.
Params damped(const Climb& c, const Position& at, Params target) {
  const Params& t = at.t;
  double limit = 1;
  for (int j : {1, 2}) {
    const double step = target[j] - t[j];
    if (step > 9 * t[j]) limit = std::min(limit, 9 * t[j] / step);
    if (step < -0.9 * t[j]) limit = std::min(limit, -0.9 * t[j] / step);
  }
  if (c.aniso) {
    const double step = target[kRatio] - t[kRatio];
    if (step > t[kRatio]) limit = std::min(limit, t[kRatio] / step);
    if (step < -0.5 * t[kRatio]) limit = std::min(limit, -0.5 * t[kRatio] / step);
  }
  limit *= at.share;
  for (int j = 0; j < c.np; ++j) target[j] = t[j] + limit * (target[j] - t[j]);
  // No step turns the axes by more than 45 degrees: near ratio 1 the
  // angle's information is small and its step large, and shrinking the
  // whole step for it would stall the others.
  if (c.aniso) target[kAngle] = t[kAngle] + std::clamp(target[kAngle] - t[kAngle], -45.0, 45.0);
  return target;
}

// A point the step reached that does not lower the likelihood.
struct Reached {
  Params trial;
  Evaluation te;
  double scale;
  bool derived;  // te has the derivatives
};

// The step, halved until the likelihood does not fall; nothing when 40
// halvings do not find such a point.
std::optional<Reached> shorten(const Climb& c, const Position& at, const Params& target) {
  const Params& t = at.t;
  double scale = 1;
  Params trial = t;
  for (int half = 0; half < 40; ++half, scale /= 2) {
    for (int j = 0; j < c.np; ++j) trial[j] = std::clamp(t[j] + scale * (target[j] - t[j]), c.box.lo[j], c.box.hi[j]);
    // The full step usually holds: evaluate it with the derivatives the
    // next iteration needs; halved steps without, and a step after which
    // the neighbours will be chosen again too.
    const bool keep = half == 0 && !(c.aniso && c.opt.rechoose && c.opt.rechoose(canonical(c, trial), false));
    Evaluation te = c.lik.evaluate(trial, keep ? c.opt.eval : c.plain);
    if (te.finite && te.loglik >= at.e.loglik) return Reached{trial, te, scale, keep && c.opt.eval.derivatives};
  }
  return std::nullopt;
}

// The point reached becomes the fit's, with the likelihood and its
// derivatives there: false when they are not finite. `same` says whether
// the likelihood is the one the step climbed (not folded, swapped or with
// the neighbours chosen again).
bool move_to(const Climb& c, const Reached& r, Position& at, FitResult& res, bool& same) {
  same = true;
  if (!c.aniso) {
    Evaluation reached = r.scale == 1 ? r.te : c.lik.evaluate(r.trial, c.opt.eval);
    if (!reached.finite) return false;
    at.t = r.trial;
    at.e = reached;
    return true;
  }
  // Folded, swapped or with the neighbours chosen again, the point is
  // evaluated afresh.
  at.t = r.trial;
  const bool rechosen = settle(c, at.t, at.it, res);
  same = !rechosen && at.t[kRatio] == r.trial[kRatio];
  if (rechosen || !r.derived) {
    at.e = c.lik.evaluate(at.t, c.opt.eval);
    return at.e.finite;
  }
  at.e = r.te;
  return true;
}

// With the slope along the step at its end: on a quadratic the best
// multiple of the step is d0 / (d0 - d1).
void follow_share(const Climb& c, const Params& taken, double d0, Position& at) {
  double d1 = 0;
  for (int j = 0; j < c.np; ++j) d1 += at.e.gradient(j) * taken[j];
  if (d0 > 0 && d1 < d0) {
    at.share = std::clamp(at.share * d0 / (d0 - d1), 0.05, 1.0);
    if (at.share >= 0.9) at.share = 1;
  }
}

// One scoring iteration: target, converged?, damping, shortening, the move.
// Nothing when the fit goes on.
std::optional<Stop> iterate(const Climb& c, Position& at, FitResult& res) {
  const std::optional<Params> solved = scoring_target(c, at);
  if (!solved) return Stop::kSingularStep;
  if (rise_negligible(promised_rise(c, at, *solved))) return Stop::kConverged;
  const Params target = damped(c, at, *solved);
  ++at.it;
  const std::optional<Reached> r = shorten(c, at, target);
  if (!r) return Stop::kNoRise;
  // The step taken, and the slope along it at its start.
  double d0 = 0;
  Params taken{};
  for (int j = 0; j < c.np; ++j) {
    taken[j] = r->trial[j] - at.t[j];
    d0 += at.e.gradient(j) * taken[j];
  }
  bool same = true;
  if (!move_to(c, *r, at, res, same)) return Stop::kLikelihoodNotFinite;
  if (same) follow_share(c, taken, d0, at);
  if (c.opt.progress) c.opt.progress(at.it, at.e.loglik);
  return std::nullopt;
}

// The standard errors from the information of the free parameters at the
// end; false when there are none.
bool final_errors(const Climb& c, const Position& at, FitResult& res, const std::vector<int>& idx) {
  std::vector<int> held_angle;
  for (int j : idx)
    if (j != kAngle) held_angle.push_back(j);
  bool errors = errors_of(at.e.information, idx, res.error);
  if (c.aniso && c.opt.free[kAngle]) {
    // The angle is undetermined when its information is singular or the
    // ratio lies within two standard errors of 1 (computed with the angle
    // held, the form that exists in both cases); the others' errors then
    // come from the information with the angle held.
    model::Values<double> held{};
    const bool held_ok = errors_of(at.e.information, held_angle, held);
    const double ratio_error = c.opt.free[kRatio] ? held[kRatio] : 0.0;
    const bool near_one = 1 - at.t[kRatio] <= 2 * ratio_error || !(at.t[kRatio] < 1);
    if (!errors || near_one) {
      res.angle_undetermined = true;
      res.error = held;
      res.error[kAngle] = std::nan("");
      errors = held_ok;
    }
  }
  return errors;
}

// The result at the last point: its bounds, its errors, why the fit ended.
void finish(const Climb& c, const Position& at, Stop why, FitResult& res) {
  res.theta = at.t;
  res.iterations = at.it;
  bool bound = false;
  for (int j = 0; j < c.np; ++j) {
    res.on_bound[j] = c.opt.free[j] && (at.t[j] <= c.box.lo[j] || at.t[j] >= c.box.hi[j]);
    bound = bound || res.on_bound[j];
  }
  if (why == Stop::kConverged && bound) why = Stop::kAtBound;
  std::vector<int> idx;
  for (int j = 0; j < c.np; ++j)
    if (c.opt.free[j]) idx.push_back(j);
  const bool errors = final_errors(c, at, res, idx);
  // No errors to report: whatever ended the steps, the fit failed.
  if (!errors && !idx.empty() && !fitcore::failed(why)) why = Stop::kSingularInformation;
  // From a singular information no error means anything, however finite.
  if (why == Stop::kSingularInformation)
    for (int j : idx) res.error[j] = std::nan("");
  res.stop = why;
  res.at = at.e;
}

}  // namespace

FitResult fit(const Likelihood& lik, const Params& start, const Bounds& given, const FitOptions& opt) {
  FitResult res;
  const int np = lik.count();
  Climb c{lik, opt, fit_box(given, start, opt, np), np, np > kAngle, opt.eval};
  c.plain.derivatives = false;
  Position at;
  at.t = start;
  for (int j = 0; j < np; ++j) at.t[j] = std::clamp(at.t[j], c.box.lo[j], c.box.hi[j]);
  settle(c, at.t, 0, res);
  at.e = lik.evaluate(at.t, opt.eval);
  if (!at.e.finite) throw Failure("the likelihood is not finite at the start; try another --start");
  Stop why = Stop::kStepsUsedUp;
  while (at.it < opt.max_iterations) {
    if (const std::optional<Stop> end = iterate(c, at, res)) {
      why = *end;
      break;
    }
  }
  finish(c, at, why, res);
  return res;
}

}  // namespace sv::mlfit
