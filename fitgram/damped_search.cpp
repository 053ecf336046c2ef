#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "damped_core.h"
#include "numkit/g0.h"

// The single-precision model is not smooth: mbsl changes its rule where r
// passes 2 and 6, Gamma comes from a table and psi from a truncated series.
// Steps guided by slopes stall at those places; these searches go on.

namespace sv::fitgram::damped_detail {

namespace {

// Damped steps within one piece of Ko, and pieces tried along a direction.
constexpr int kPieceSteps = 200, kPieceTries = 50;
// The simplex starts at 0.3 of the errors and ends at 1e-6 of them.
constexpr double kSimplexSize = 0.3, kSimplexEnd = 1e-6;
constexpr int kSimplexEvals = 400;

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

}  // namespace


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

namespace {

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

}  // namespace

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

// A Nelder-Mead search around `from` over the free parameters, in units of
// their errors, inside the box. The misfit of the single-precision model is
// rough at the scale of 1e-4 of itself (mbsl's series stops at terms of
// 1e-4), and along a long shallow valley that roughness stops steps guided
// by slopes short of the minimum; a simplex walks over it. True, with the
// point in `found`, when it ends lower than `from`.
bool simplex_search(const Problem& pb, const std::vector<int>& cols, const Point& from,
                    const std::array<float, 4>& err, Point& found) {
  const int m = static_cast<int>(cols.size());
  if (m == 0) return false;
  std::array<double, 4> unit{};
  for (int k = 0; k < m; ++k) {
    int j = cols[k];
    double e = err[j];
    double size = std::fabs(static_cast<double>(from.mo[j]));
    unit[k] = std::isfinite(e) && e > 0 ? e : (size > 0 ? 1e-3 * size : 1e-3);
  }
  Point best = from;
  int evals = 0;
  auto value = [&](const Eigen::VectorXd& u) {
    Params p = from.mo;
    for (int k = 0; k < m; ++k) {
      int j = cols[k];
      p[j] = std::clamp(static_cast<float>(static_cast<double>(from.mo[j]) + u(k) * unit[k]), pb.lo[j], pb.hi[j]);
    }
    ++evals;
    Point pt = evaluate(pb, p);
    double v = std::isnan(pt.s) ? std::numeric_limits<double>::infinity() : pt.s;
    if (v < best.s) best = std::move(pt);
    return v;
  };
  std::vector<Eigen::VectorXd> u(m + 1, Eigen::VectorXd::Zero(m));
  std::vector<double> f(m + 1);
  f[0] = from.s;
  for (int k = 0; k < m; ++k) {
    u[k + 1](k) = kSimplexSize;
    f[k + 1] = value(u[k + 1]);
  }
  std::vector<int> order(m + 1);
  while (evals < kSimplexEvals) {
    for (int i = 0; i <= m; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int x, int y) { return f[x] < f[y]; });
    const int lo = order[0], hi = order[m], second = order[m - 1];
    double spread = 0;
    for (int i = 0; i <= m; ++i) spread = std::max(spread, (u[i] - u[lo]).cwiseAbs().maxCoeff());
    if (spread < kSimplexEnd) break;
    Eigen::VectorXd centre = Eigen::VectorXd::Zero(m);
    for (int i = 0; i <= m; ++i)
      if (i != hi) centre += u[i];
    centre /= m;
    Eigen::VectorXd xr = centre + (centre - u[hi]);
    double fr = value(xr);
    if (fr < f[lo]) {
      Eigen::VectorXd xe = centre + 2.0 * (centre - u[hi]);
      double fe = value(xe);
      u[hi] = fe < fr ? xe : xr;
      f[hi] = std::min(fe, fr);
    } else if (fr < f[second]) {
      u[hi] = xr;
      f[hi] = fr;
    } else {
      const bool outside = fr < f[hi];
      Eigen::VectorXd xc = centre + 0.5 * ((outside ? xr : u[hi]) - centre);
      double fc = value(xc);
      if (fc < (outside ? fr : f[hi])) {
        u[hi] = xc;
        f[hi] = fc;
      } else {
        for (int i = 0; i <= m; ++i) {
          if (i == lo) continue;
          u[i] = u[lo] + 0.5 * (u[i] - u[lo]);
          f[i] = value(u[i]);
        }
      }
    }
  }
  if (!(best.s < from.s)) return false;
  found = std::move(best);
  return true;
}

}  // namespace sv::fitgram::damped_detail
