#include "mlfit/run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "cluster/cluster.h"
#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/outfile.h"
#include "console/outputs.h"
#include "geometry/coordinates.h"
#include "geometry/polar.h"
#include "mlfit/report.h"
#include "model/params.h"
#include "samples/depth_line.h"
#include "samples/table.h"

namespace sv::mlfit {

Data load(const std::string& table, bool detrend, size_t* dropped, size_t* no_gs, const samples::TableOptions& options,
          samples::TableInfo* info) {
  samples::Samples smp = samples::read_samples(table, options, info);
  // With table options the reader leaves out what has no value and says so;
  // without them the culled table's -99 grain sizes go here.
  const size_t unmeasured = options.given() ? 0 : samples::drop_missing_grain_sizes(smp);
  if (no_gs) *no_gs = unmeasured;
  size_t gone = 0;
  if (detrend) gone = samples::drop_missing_depths(smp);
  if (dropped) *dropped = gone;
  const size_t n = smp.size();
  if (n < 3)
    throw Failure(quoted_name(table) + ": " + std::to_string(n) + " usable record" + (n == 1 ? "" : "s") +
                  (detrend ? " with a depth" : "") + "; the fit needs at least 3");
  Data d;
  d.lat = smp.lat;
  d.lon = smp.lon;
  d.trend = detrend;
  const bool spread = geometry::with_distance(d.coordinates, [&](auto dist) {
    for (size_t i = 1; i < n; ++i)
      if (dist.km(d.lat[0], d.lon[0], d.lat[i], d.lon[i]) > 0) return true;
    return false;
  });
  if (!spread)
    throw Failure(quoted_name(table) + ": all " + std::to_string(n) + " samples lie at one position (" +
                  num(smp.lat[0]) + " " + num(smp.lon[0]) + "); no distance to fit a correlation to");
  d.y.resize(n);
  d.depth.resize(n);
  for (size_t i = 0; i < n; ++i) {
    d.y[i] = smp.gs[i];
    d.depth[i] = smp.depth[i];
  }
  if (detrend) {
    bool varies = false;
    for (size_t i = 1; i < n && !varies; ++i) varies = d.depth[i] != d.depth[0];
    if (!varies)
      throw Failure(quoted_name(table) + ": every depth is " + num(static_cast<int32_t>(d.depth[0])) +
                    "; --detrend needs depths that differ");
  }
  // Without variation the fit can only run N2 and H2 down to their bounds.
  if (std::all_of(d.y.begin(), d.y.end(), [&](double y) { return y == d.y[0]; }))
    throw Failure(quoted_name(table) + ": the grain sizes do not vary: every value is " +
                  num(static_cast<float>(d.y[0])) + "; nothing to fit");
  if (detrend) {
    // Nor when the line in depth takes up all of it, to the single precision
    // the grain sizes are read in.
    const samples::Line l = samples::fit_line(smp.depth, smp.gs);
    bool off = false;
    for (size_t i = 0; i < n && !off; ++i)
      off = std::fabs(d.y[i] - (l.a + l.b * d.depth[i])) >
            4 * std::numeric_limits<float>::epsilon() * std::max(std::fabs(d.y[i]), 1e-30);
    if (!off)
      throw Failure(quoted_name(table) + ": the grain sizes lie on a line in depth (gs = " + num(l.a) + " + " +
                    num(l.b) + " * depth); nothing left to fit after --detrend");
  }
  return d;
}

double metric_shift(const geometry::AnisotropicMetric& a, const geometry::AnisotropicMetric& b) {
  // The lengths' ratio at every whole degree of azimuth: the extremes found
  // lie within half a degree of the true ones, close enough for a threshold.
  double lo = INFINITY, hi = 0;
  for (int deg = 0; deg < 180; ++deg) {
    const double q = b.stretch(deg) / a.stretch(deg);
    lo = std::min(lo, q);
    hi = std::max(hi, q);
  }
  return hi / lo - 1;
}

std::function<bool(const Params&, bool)> follow_metric(VecchiaLikelihood& lik, int threads) {
  return [&lik, threads](const Params& t, bool apply) {
    const geometry::AnisotropicMetric now(t[4], t[5]);
    if (metric_shift(lik.metric(), now) <= kRechoiceShift) return false;
    if (apply) lik.choose(now, threads);
    return true;
  };
}

Theta searched_start(const Likelihood& lik, const Data& d, int threads) {
  // Ko from a coarse search: the likelihood at correlation lengths from
  // the whole extent down to a ten-thousandth of it, half a decade apart.
  Theta start = default_start(d, lik.extent_km());
  EvalOptions plain;
  plain.threads = threads;
  plain.derivatives = false;
  double best = -INFINITY;
  const double ko0 = start[2] / 10;
  for (int k = 0; k <= 8; ++k) {
    Theta t = start;
    t[2] = ko0 * std::pow(10.0, k / 2.0);
    const Evaluation e = lik.evaluate(t, plain);
    if (e.finite && e.loglik > best) {
      best = e.loglik;
      start = t;
    }
  }
  return start;
}

Params axes_search(const Likelihood& lik, const Theta& start, int threads, bool hold_ko) {
  EvalOptions plain;
  plain.threads = threads;
  plain.derivatives = false;
  // Ko along the major axis times sqrt(ratio): the same area within a
  // correlation length as the isotropic start (a held Ko as given).
  const auto at = [&](double angle, double ratio) {
    return Params{start[0], start[1], hold_ko ? start[2] : start[2] * std::sqrt(ratio), start[3], angle, ratio};
  };
  const auto loglik = [&](const Params& t) {
    const Evaluation e = lik.evaluate(t, plain);
    return e.finite ? e.loglik : -INFINITY;
  };
  // At a fixed ratio the log-likelihood is about a + b cos 2a + c sin 2a in
  // the angle a: three angles give its peak.
  constexpr double kProbe = 0.6;
  double b = 0, c = 0;
  for (int k = 0; k < 3; ++k) {
    const double angle = 60.0 * k, ll = loglik(at(angle, kProbe));
    if (!std::isfinite(ll)) return widen(start);
    b += ll * std::cos(2 * angle * geometry::kDegree);
    c += ll * std::sin(2 * angle * geometry::kDegree);
  }
  const double angle = geometry::fold_deg(std::atan2(c, b) / geometry::kDegree / 2);
  // Then the best of ratios 1, 0.6 and 0.35 along that angle, or the peak
  // of the parabola through them in log ratio when the middle one is best.
  const double r[3] = {1.0, kProbe, 0.35};
  double ll[3];
  for (int k = 0; k < 3; ++k) ll[k] = loglik(at(angle, r[k]));
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (ll[k] > ll[best]) best = k;
  if (!std::isfinite(ll[best])) return widen(start);
  double ratio = r[best];
  if (best == 1) {
    const double x0 = std::log(r[0]), x1 = std::log(r[1]), x2 = std::log(r[2]);
    const double d01 = (ll[1] - ll[0]) / (x1 - x0), d12 = (ll[2] - ll[1]) / (x2 - x1);
    const double curve = (d12 - d01) / (x2 - x0);
    if (curve < 0) ratio = std::exp(std::clamp(0.5 * (x0 + x1) - d01 / (2 * curve), x2, x0));
  }
  return ratio == 1.0 ? widen(start) : at(angle, ratio);
}

Theta default_start(const Data& d, double extent_km) {
  // Least-squares mean (constant, or the line in depth), then the variance.
  const size_t n = d.size();
  double my = 0, mx = 0;
  for (size_t i = 0; i < n; ++i) {
    my += d.y[i];
    mx += d.trend ? d.depth[i] : 0;
  }
  my /= static_cast<double>(n);
  mx /= static_cast<double>(n);
  // Without a trend dx is 0, so sxx and the slope stay 0 and the residuals below are taken about
  // the plain mean.
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = d.trend ? d.depth[i] - mx : 0;
    sxy += dx * (d.y[i] - my);
    sxx += dx * dx;
  }
  const double slope = sxx > 0 ? sxy / sxx : 0;
  double var = 0;
  for (size_t i = 0; i < n; ++i) {
    const double r = d.y[i] - my - slope * ((d.trend ? d.depth[i] : 0) - mx);
    var += r * r;
  }
  var /= static_cast<double>(n);
  // Written as a negation so that NaN falls back to 1 as well as a zero variance. For example, a
  // variance of 2 over 50 km gives the start {0.2, 1.8, 0.2, 0.5}.
  if (!(var > 0)) var = 1;
  return {0.1 * var, 0.9 * var, extent_km > 0 ? 10.0 / extent_km : 1.0, 0.5};
}

void run(const Settings& s, std::ostream& out) {
  Outputs outs;
  outs.declare("--result", s.result);
  outs.check({s.table});
  size_t dropped = 0, no_gs = 0;
  samples::TableInfo info;
  const Data d = load(s.table, s.detrend, &dropped, &no_gs, s.table_options, &info);
  const size_t n = d.size();
  if (s.exact && n > kExactLimit)
    throw Failure(quoted_name(s.table) + ": " + std::to_string(n) + " samples; --exact takes at most " +
                  std::to_string(kExactLimit) + " (leave it out for Vecchia's approximation)");
  // Once the table is taken: a refused table is one line.
  if (s.warnings) {
    if (no_gs)
      *s.warnings << "mlfit: " << no_gs << (no_gs == 1 ? " record" : " records")
                  << " without a grain size (-99) left out\n";
    *s.warnings << geometry::polar_warning("mlfit", geometry::polar_count(d.lat));
  }
  std::unique_ptr<Likelihood> lik;
  VecchiaLikelihood* vecchia = nullptr;
  if (s.exact) {
    lik = std::make_unique<ExactLikelihood>(d, s.threads, s.anisotropic);
  } else {
    auto v = std::make_unique<VecchiaLikelihood>(d, s.neighbours, s.threads, s.anisotropic);
    vecchia = v.get();
    lik = std::move(v);
  }
  // The start's searches on a well-spread subsample of many samples: the
  // first of the maxmin order, their sets among them.
  std::unique_ptr<VecchiaPrefix> first;
  if (vecchia && n > kStartSamples) first = std::make_unique<VecchiaPrefix>(*vecchia, kStartSamples);
  const Likelihood& searched = first ? static_cast<const Likelihood&>(*first) : *lik;
  Theta start;
  if (s.start) {
    start = *s.start;
  } else {
    start = searched_start(searched, d, s.threads);
  }
  Params start6 = widen(start);
  if (s.anisotropic) {
    if (s.start_axes) {
      start6[4] = (*s.start_axes)[0];
      start6[5] = (*s.start_axes)[1];
    } else {
      start6 = axes_search(searched, start, s.threads, !s.free[model::kKo]);
    }
  }
  double var = 0;
  {
    const Theta t = default_start(d, lik->extent_km());
    var = (t[0] + t[1]);
  }
  Bounds box = model_box(var, lik->extent_km());
  FitOptions fo;
  for (int j = 0; j < 4; ++j) fo.free[j] = s.free[j];
  fo.free[4] = s.free_axes[0];
  fo.free[5] = s.free_axes[1];
  // A held angle cannot turn by 90 degrees: the ratio then stays at most 1.
  if (!fo.free[4]) box.hi[5] = 1;
  fo.eval.threads = s.threads;
  fo.progress = s.progress;
  if (s.anisotropic && vecchia) fo.rechoose = follow_metric(*vecchia, s.threads);
  const FitResult r = fit(*lik, start6, box, fo);

  RunFacts facts;
  facts.samples = n;
  facts.dropped = dropped;
  facts.value = info.value;
  facts.neighbours = std::min<int>(s.neighbours, static_cast<int>(n) - 1);
  facts.start = start6;
  // Under mpirun every rank has fitted alike; rank 0 alone reports and
  // writes, once no rank has failed.
  cluster::agree();
  print_report(s, facts, r, out);
  if (!s.result.empty() && cluster::leader()) write_result(s, facts, r);
  // The report and the record say why; the status says it failed.
  if (fitcore::failed(r.stop)) throw Failure("the fit failed: " + fitcore::reason(r.stop, "iterations"));
}

}  // namespace sv::mlfit
