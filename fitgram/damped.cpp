#include "damped.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "covariance.h"
#include "model.h"
#include "numkit/g0.h"

// Everything here lives on the stack or in the caller's objects, and the
// numkit routines it reaches (g0, gamma, mbsl, psi) keep no state between
// calls: many fits may run at once. The single-precision LU inversion of the
// plain steps keeps static work space, so the algebra here goes through Eigen
// in double precision instead. mbsl and gamma print a line for an argument
// outside their domain; the checks below keep every call inside it, so a
// silent fit stays silent.

namespace sv::fitgram {

namespace {

constexpr const char* kName[4] = {"N2", "H2", "Ko", "nu"};

// nu stays far enough inside (0, 1) for the difference quotient at
// nu +- 0.005 to remain inside mbsl's domain.
constexpr float kNuLo = 0.01f, kNuHi = 0.99f;
// Damping grows tenfold per refused try: 16 tries span 16 decades.
constexpr int kMaxTries = 16;
constexpr double kLambdaStart = 1e-3, kLambdaMin = 1e-12;
constexpr double kMoveTolerance = 1e-6;  // of a parameter's error
// Damped steps within one piece of Ko, and pieces tried along a direction.
constexpr int kPieceSteps = 200, kPieceTries = 50;

struct Problem {
  const Selection& sel;
  std::array<int32_t, 4> fp{};
  int32_t covif = 0;
  std::vector<double> q;          // weight of each lag in the misfit (mean 1 with pair counts)
  Params lo{}, hi{};              // the box the free parameters stay in
};

// The model at one parameter vector and its weighted misfit.
struct Point {
  Params mo{};
  float g0i = 0;
  std::vector<float> gm0;
  double s = 0;  // sum of q(i)*(data(i) - model(i))^2; NaN when not finite
};

Point evaluate(const Problem& pb, const Params& mo) {
  Point p;
  p.mo = mo;
  p.g0i = 1.0f / numkit::g0(mo[3]);
  p.gm0 = model_values(mo, p.g0i, pb.sel.x);
  double s = 0;
  for (size_t i = 0; i < p.gm0.size(); ++i) {
    double r = static_cast<double>(pb.sel.data[i]) - static_cast<double>(p.gm0[i]);
    s += pb.q[i] * r * r;
  }
  p.s = std::isfinite(s) ? s : std::numeric_limits<double>::quiet_NaN();
  return p;
}

// Normal matrix sum w(i)*g(i,j)*g(i,k) and right-hand side sum w(i)*g(i,j)*r(i)
// over the parameters in `cols`, from the derivative matrix gg (n x 4 by columns).
struct Normal {
  Eigen::MatrixXd a;
  Eigen::VectorXd b;
};

Normal normal_equations(const std::vector<float>& gg, const std::vector<int>& cols, const std::vector<double>& w,
                        const Problem& pb, const Point& p) {
  const size_t n = pb.sel.x.size();
  const int m = static_cast<int>(cols.size());
  Normal ne{Eigen::MatrixXd::Zero(m, m), Eigen::VectorXd::Zero(m)};
  for (size_t i = 0; i < n; ++i) {
    double r = static_cast<double>(pb.sel.data[i]) - static_cast<double>(p.gm0[i]);
    for (int k = 0; k < m; ++k) {
      double gk = gg[i + static_cast<size_t>(cols[k]) * n];
      ne.b(k) += w[i] * gk * r;
      for (int l = 0; l <= k; ++l) ne.a(k, l) += w[i] * gk * gg[i + static_cast<size_t>(cols[l]) * n];
    }
  }
  for (int k = 0; k < m; ++k)
    for (int l = 0; l < k; ++l) ne.a(l, k) = ne.a(k, l);
  return ne;
}

std::vector<int> free_columns(const Problem& pb) {
  std::vector<int> cols;
  for (int j = 0; j < 4; ++j)
    if (pb.fp[j]) cols.push_back(j);
  return cols;
}

bool at_lower(const Problem& pb, const Params& mo, int j) { return mo[j] <= pb.lo[j]; }
bool at_upper(const Problem& pb, const Params& mo, int j) { return mo[j] >= pb.hi[j]; }

// The errors of the plain steps' formula at the point p: the inverse of the
// undamped normal matrix, weighted by the data covariance of the weighting
// answer (unit variances, or the misfit scaled by the pair counts).
StepResult errors_at(const Problem& pb, const Point& p, const std::vector<float>& gg, Dialogue* dlg) {
  StepResult res;
  Misfit mf = misfit(pb.sel.data, p.gm0, pb.sel.pairs);
  DataCovariance cov = data_covariance(pb.covif, mf.dvar, mf.avenbin, pb.sel.pairs);
  std::vector<double> vi(cov.vi.begin(), cov.vi.end());
  const std::vector<int> cols = free_columns(pb);
  const int m = static_cast<int>(cols.size());
  if (m > 0) {
    Normal ne = normal_equations(gg, cols, vi, pb, p);
    Eigen::MatrixXd vm = ne.a.inverse();
    for (int k = 0; k < m; ++k)
      for (int l = 0; l < m; ++l) res.vm[k + l * 4] = static_cast<float>(vm(k, l));
  }
  for (int j = 0, c = 0; j < 4; ++j) {
    if (!pb.fp[j]) continue;
    float d = res.vm[c + c * 4];
    res.vms[j] = std::sqrt(std::fabs(d));
    if (d < 0.0f && dlg) dlg->say_items("warning: vm(", c + 1, ",", c + 1, ") < 0");
    ++c;
  }
  length_scale(p.mo, res);
  return res;
}

// True when no free parameter moved by more than 1e-6 of its error.
bool tiny_move(const std::vector<int>& cols, const Params& from, const Params& to, const std::array<float, 4>& err) {
  for (int j : cols) {
    double d = std::fabs(static_cast<double>(to[j]) - static_cast<double>(from[j]));
    if (!(d <= kMoveTolerance * static_cast<double>(err[j]))) return false;
  }
  return true;
}

// One Levenberg-Marquardt step from cur: the damping grows until a step
// lowers the misfit (at most kMaxTries tries). Parameters on a bound that the
// descent direction pushes outwards are held; a step that would leave the
// box is cut back onto it. False when no try lowered the misfit.
bool damped_step(const Problem& pb, const std::vector<int>& cols, const Point& cur, const std::vector<float>& gg,
                 double& lambda, Point& next) {
  Normal ne = normal_equations(gg, cols, pb.q, pb, cur);
  std::vector<int> active;
  for (size_t k = 0; k < cols.size(); ++k) {
    int j = cols[k];
    bool held = (at_lower(pb, cur.mo, j) && ne.b(k) <= 0.0) || (at_upper(pb, cur.mo, j) && ne.b(k) >= 0.0);
    if (!held) active.push_back(static_cast<int>(k));
  }
  const int m = static_cast<int>(active.size());
  Eigen::MatrixXd a(m, m);
  Eigen::VectorXd b(m), d(m);
  double dmax = 0;
  for (int k = 0; k < m; ++k) {
    b(k) = ne.b(active[k]);
    for (int l = 0; l < m; ++l) a(k, l) = ne.a(active[k], active[l]);
    dmax = std::max(dmax, a(k, k));
  }
  // Marquardt's scaling by the diagonal, with a floor for a column that
  // vanishes (H2 -> 0 or every r beyond the Bessel cut-off).
  for (int k = 0; k < m; ++k) d(k) = std::max(a(k, k), dmax > 0 ? 1e-12 * dmax : 1.0);

  for (int t = 0; t < kMaxTries && m > 0; ++t) {
    Eigen::MatrixXd damped = a;
    for (int k = 0; k < m; ++k) damped(k, k) += lambda * d(k);
    // A parameter whose step would leave the box goes onto its bound, and
    // the others are solved again with that step given: clipping alone would
    // turn the step off the valley floor and out of descent.
    std::vector<bool> pinned(m, false);
    Eigen::VectorXd delta = Eigen::VectorXd::Zero(m);
    bool finite = true;
    for (int round = 0; round < m; ++round) {
      std::vector<int> open;
      for (int k = 0; k < m; ++k)
        if (!pinned[k]) open.push_back(k);
      if (open.empty()) break;
      const int o = static_cast<int>(open.size());
      Eigen::MatrixXd sub(o, o);
      Eigen::VectorXd rhs(o);
      for (int k = 0; k < o; ++k) {
        rhs(k) = b(open[k]);
        for (int l = 0; l < m; ++l)
          if (pinned[l]) rhs(k) -= damped(open[k], l) * delta(l);
        for (int l = 0; l < o; ++l) sub(k, l) = damped(open[k], open[l]);
      }
      Eigen::VectorXd x = sub.ldlt().solve(rhs);
      if (!x.allFinite()) {
        finite = false;
        break;
      }
      bool crossed = false;
      for (int k = 0; k < o; ++k) {
        int j = cols[active[open[k]]];
        double to = static_cast<double>(cur.mo[j]) + x(k);
        delta(open[k]) = x(k);
        if (to < pb.lo[j] || to > pb.hi[j]) {
          pinned[open[k]] = true;
          delta(open[k]) = (to < pb.lo[j] ? static_cast<double>(pb.lo[j]) : static_cast<double>(pb.hi[j])) -
                           static_cast<double>(cur.mo[j]);
          crossed = true;
        }
      }
      if (!crossed) break;
    }
    if (!finite) {
      lambda *= 10;
      continue;
    }
    Params cand = cur.mo;
    for (int k = 0; k < m; ++k) {
      int j = cols[active[k]];
      double moved = static_cast<double>(cur.mo[j]) + delta(k);
      cand[j] = std::clamp(static_cast<float>(moved), pb.lo[j], pb.hi[j]);
    }
    if (cand == cur.mo) return false;  // the step no longer changes a single-precision value
    // A step past the range of single precision: a NaN lag product would
    // also make mbsl print.
    if (!std::all_of(cand.begin(), cand.end(), [](float v) { return std::isfinite(v); })) {
      lambda *= 10;
      continue;
    }
    Point c = evaluate(pb, cand);
    if (c.s < cur.s) {
      next = std::move(c);
      lambda = std::max(lambda * 0.1, kLambdaMin);
      return true;
    }
    lambda *= 10;
  }
  return false;
}

// Where r = Ko*x (in single precision, as the model forms it) passes one of
// the radii at which mbsl changes its rule (2 and 6), the model jumps: K_nu
// is 0 beyond 6, and for nu > 0.5 the series gives way to the large-argument
// value beyond 2. `below` is the largest Ko with r under the radius, `beyond`
// the smallest with r over it (r exactly at the radius takes yet another value).
struct Break {
  float below, beyond;
};
Break break_at(float x, float radius) {
  float k = radius / x;
  while (k * x >= radius) k = std::nextafter(k, 0.0f);
  for (float up = std::nextafter(k, INFINITY); up * x < radius; up = std::nextafter(k, INFINITY)) k = up;
  float past = k;
  while (past * x <= radius) past = std::nextafter(past, INFINITY);
  return {k, past};
}

// Central differences of the model itself in the free parameters, steps of
// 1e-3 of each error. The derivative columns are not exactly the slopes of
// the single-precision model (Gamma from a table, psi's truncated series), so
// near the minimum their steps stall short of it; these columns follow it.
std::vector<float> numeric_columns(const Problem& pb, const std::vector<int>& cols, const Point& p,
                                   const std::array<float, 4>& err) {
  const size_t n = pb.sel.x.size();
  std::vector<float> gg(n * 4, 0.0f);
  for (int j : cols) {
    double size = std::fabs(static_cast<double>(p.mo[j]));
    double e = err[j];
    // Not below 1e-4 of the value: the model's own rounding would swamp the difference.
    double h = std::max(std::isfinite(e) ? 1e-3 * e : 0.0, 1e-4 * size);
    if (!(h > 0)) h = 1e-6;
    Params up = p.mo, down = p.mo;
    up[j] = std::min(static_cast<float>(p.mo[j] + h), pb.hi[j]);
    down[j] = std::max(static_cast<float>(p.mo[j] - h), pb.lo[j]);
    double span = static_cast<double>(up[j]) - static_cast<double>(down[j]);
    if (!(span > 0)) continue;
    std::vector<float> mu = model_values(up, 1.0f / numkit::g0(up[3]), pb.sel.x);
    std::vector<float> md = model_values(down, 1.0f / numkit::g0(down[3]), pb.sel.x);
    for (size_t i = 0; i < n; ++i)
      gg[i + static_cast<size_t>(j) * n] = static_cast<float>((static_cast<double>(mu[i]) - md[i]) / span);
  }
  return gg;
}

// Damped steps from `start` until none lowers the misfit, silently: with
// the derivative columns first, then with the model's differences.
Point descend(const Problem& pb, const std::vector<int>& cols, Point start, const std::array<float, 4>& err) {
  for (bool numeric : {false, true}) {
    double lambda = kLambdaStart;
    for (int i = 0; i < kPieceSteps; ++i) {
      std::vector<float> gg = numeric ? numeric_columns(pb, cols, start, err)
                                      : derivatives(start.mo, start.g0i, pb.sel.x, pb.fp);
      Point next;
      if (!damped_step(pb, cols, start, gg, lambda, next)) break;
      start = std::move(next);
    }
  }
  return start;
}

// The misfit is smooth only between the Ko at which some lag's r passes a
// radius of mbsl (break_at), and its minimum may lie at such a jump, where no
// derivative points. This searches the neighbouring pieces of Ko, and on
// along a direction while that lowers the misfit. True, with the point in
// `found`, when one of them is lower than `from`.
bool piece_search(const Problem& pb, const std::vector<int>& cols, const Point& from, const std::array<float, 4>& err,
                  Point& found) {
  if (!pb.fp[2]) return false;
  std::vector<Break> breaks;
  for (float x : pb.sel.x)
    if (x > 0.0f)
      for (float radius : {2.0f, 6.0f}) breaks.push_back(break_at(x, radius));
  std::sort(breaks.begin(), breaks.end(), [](const Break& a, const Break& b) { return a.below < b.below; });
  breaks.erase(std::unique(breaks.begin(), breaks.end(), [](const Break& a, const Break& b) { return a.below == b.below; }),
               breaks.end());
  if (breaks.empty()) return false;
  const int nb = static_cast<int>(breaks.size());
  // Piece i runs from breaks[i - 1].beyond to breaks[i].below (the box's
  // bounds at the ends).
  auto piece_of = [&](float ko) {
    int i = 0;
    while (i < nb && ko > breaks[i].below) ++i;
    return i;
  };

  Point best = from;
  for (int dir : {-1, +1}) {
    Point at = best;
    for (int tries = 0; tries < kPieceTries; ++tries) {
      const int i = piece_of(at.mo[2]) + dir;
      if (i < 0 || i > nb) break;
      Problem piece = pb;
      piece.lo[2] = std::max(pb.lo[2], i > 0 ? breaks[i - 1].beyond : pb.lo[2]);
      piece.hi[2] = std::min(pb.hi[2], i < nb ? breaks[i].below : pb.hi[2]);
      if (!(piece.lo[2] <= piece.hi[2])) break;
      Params start = at.mo;
      start[2] = dir < 0 ? piece.hi[2] : piece.lo[2];
      Point p = descend(piece, cols, evaluate(pb, start), err);
      // An empty or skipped piece still moves the search on.
      at = p;
      if (p.s < best.s) {
        best = std::move(p);
      } else if (tries > 0) {
        break;
      }
    }
  }
  if (!(best.s < from.s)) return false;
  found = std::move(best);
  return true;
}

// Why the fit cannot start, or "" when it can. Free parameters outside the
// box are moved onto it by the caller; held ones must already be valid.
std::string refusal(const Problem& pb, const Params& mo) {
  const Selection& sel = pb.sel;
  if (sel.x.empty()) return "no lags selected";
  for (size_t i = 0; i < sel.x.size(); ++i) {
    if (!(sel.x[i] >= 0.0f) || !std::isfinite(sel.x[i]))
      return "lag " + std::to_string(i + 1) + " is not a finite distance >= 0";
    if (!std::isfinite(sel.data[i])) return "semivariance " + std::to_string(i + 1) + " is not finite";
    if (pb.q[i] < 0.0 || !std::isfinite(pb.q[i])) return "pair count " + std::to_string(i + 1) + " is negative";
  }
  for (int j = 0; j < 4; ++j) {
    if (!std::isfinite(mo[j])) return std::string(kName[j]) + " is not a finite number";
    if (pb.fp[j]) continue;
    bool inside = j == 0 ? mo[j] >= 0.0f : j == 3 ? (mo[j] > 0.0f && mo[j] < 1.0f) : mo[j] > 0.0f;
    if (!inside) return std::string(kName[j]) + ", held, lies outside the model's domain";
  }
  return "";
}

Problem make_problem(const FitState& st, const Selection& sel) {
  Problem pb{sel, {}, 0, {}, {}, {}};
  for (int j = 0; j < 4; ++j) pb.fp[j] = st.fp[j] != 0 ? 1 : 0;
  pb.covif = st.covif;
  const size_t n = sel.x.size();
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += static_cast<double>(sel.pairs[i]);
  const double mean = n > 0 ? total / static_cast<double>(n) : 0.0;
  pb.q.assign(n, 1.0);
  if (st.covif == 1)
    for (size_t i = 0; i < n; ++i) pb.q[i] = static_cast<double>(sel.pairs[i]) / mean;

  float dmax = 0.0f, xmax = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    if (std::isfinite(sel.data[i])) dmax = std::max(dmax, std::fabs(sel.data[i]));
    if (std::isfinite(sel.x[i])) xmax = std::max(xmax, sel.x[i]);
  }
  const float tiny = std::numeric_limits<float>::min();
  const float inf = std::numeric_limits<float>::infinity();
  // H2 -> 0 and Ko -> 0 (r below 0.01 at every lag) leave no von Karman
  // part to fit; the box stops there rather than at zero itself.
  pb.lo = {0.0f, std::max(1e-6f * dmax, tiny), xmax > 0.0f ? std::max(0.01f / xmax, tiny) : tiny, kNuLo};
  pb.hi = {inf, inf, inf, kNuHi};
  return pb;
}

}  // namespace

DampedOutcome damped_fit(FitState& st, const Selection& sel, int32_t ninv, Dialogue* dlg) {
  DampedOutcome out;
  out.mo = st.mo;
  if (ninv < 1) return out;
  const Problem pb = make_problem(st, sel);

  if (std::string why = refusal(pb, st.mo); !why.empty()) {
    if (dlg) dlg->say("damped steps not taken: " + why);
    out.failed = true;
    return out;
  }
  Params mo = st.mo;
  for (int j = 0; j < 4; ++j) {
    if (!pb.fp[j]) continue;
    float inside = std::clamp(mo[j], pb.lo[j], pb.hi[j]);
    if (inside != mo[j] && dlg)
      dlg->say_items(kName[j], " = ", mo[j], " lies outside the model's domain; the damped steps start from ", inside);
    mo[j] = inside;
  }

  Point cur = evaluate(pb, mo);
  if (std::isnan(cur.s)) {
    if (dlg) dlg->say("damped steps not taken: the model is not finite at the starting parameters");
    out.failed = true;
    return out;
  }
  const std::vector<int> cols = free_columns(pb);
  std::vector<float> gg = derivatives(cur.mo, cur.g0i, sel.x, pb.fp);
  std::array<float, 4> scale = errors_at(pb, cur, gg, nullptr).vms;
  double lambda = kLambdaStart;
  bool numeric = false;   // steps now use the model's differences (the columns' steps stalled)
  bool searched = false;  // the pieces of Ko were searched since the last step that moved

  for (int32_t step = 1; step <= ninv; ++step) {
    // The misfit line of the point the step starts from, as the plain steps print it.
    Misfit mf = misfit(sel.data, cur.gm0, sel.pairs);
    if (dlg) dlg->say_items(mf.dvar, mf.avenbin);

    const Params before = cur.mo;
    Point next;
    bool moved = false;
    for (;;) {
      const std::vector<float> jac = numeric ? numeric_columns(pb, cols, cur, scale) : gg;
      moved = damped_step(pb, cols, cur, jac, lambda, next);
      if ((moved && !tiny_move(cols, before, next.mo, scale)) || numeric) break;
      numeric = true;
      lambda = kLambdaStart;
      if (moved) break;
    }
    if (moved && !tiny_move(cols, before, next.mo, scale)) {
      searched = false;
    } else if (!searched) {
      // The damped step stalls: across a jump of the misfit where some lag's
      // r passes one of mbsl's radii a lower point may lie close by.
      searched = true;
      Point found;
      if (piece_search(pb, cols, moved ? next : cur, scale, found)) {
        next = std::move(found);
        moved = true;
      }
    }

    std::array<double, 4> move{};
    if (moved) {
      for (int j = 0; j < 4; ++j) move[j] = static_cast<double>(next.mo[j]) - static_cast<double>(before[j]);
      cur = std::move(next);
      gg = derivatives(cur.mo, cur.g0i, sel.x, pb.fp);
    }

    StepResult res = errors_at(pb, cur, gg, dlg);
    res.dvar = mf.dvar;
    res.avenbin = mf.avenbin;
    for (size_t k = 0; k < cols.size(); ++k) res.dm[k] = static_cast<float>(move[cols[k]]);
    if (dlg) print_report(*dlg, cur.mo, res);
    out.last = res;
    out.steps = step;
    scale = res.vms;

    if (!moved || (searched && tiny_move(cols, before, cur.mo, scale))) {
      out.converged = true;
      if (dlg)
        dlg->say_items("converged after ", step, " steps: no free parameter moved by more than 1e-6 of its error");
      break;
    }
  }

  for (int j : cols) {
    bool low = at_lower(pb, cur.mo, j), high = at_upper(pb, cur.mo, j);
    if (!low && !high) continue;
    if (out.at_bound < 0) out.at_bound = j;
    out.on_bound[j] = true;
    if (dlg)
      dlg->say_items(kName[j], " sits at its bound ", cur.mo[j], ": the least-squares minimum lies ",
                     low ? "at or below it" : "at or above it");
  }
  out.mo = cur.mo;
  out.misfit = cur.s;
  st.mo = cur.mo;
  return out;
}

}  // namespace sv::fitgram
