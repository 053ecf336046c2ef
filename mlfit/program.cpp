/*
 * Carries a run from the command line to the result. declare_options fills the Settings, load
 * turns the table into checked Data, and run builds the exact or Vecchia likelihood on it, settles
 * a start, derives the bounds, fits, prints the report and, if asked, writes the JSON file.
 * Without --start, default_start supplies the values and a coarse search over Ko refines them.
 * Parameters and errors are narrowed to float only for output.
 */
#include "program.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/json_number.h"
#include "console/outfile.h"
#include "fitcore/inversion.h"
#include "lagbin/lagbin.h"

namespace sv::mlfit {

namespace {

// Indexed like Theta, so the order must match it; the names also serve as JSON keys.
const char* const kName[4] = {"N2", "H2", "Ko", "nu"};

// Why a start lies outside the model's domain, "" when it does not.
std::string outside(const Theta& t) {
  // Comes first because the comparisons below would let some values through: a NaN N2 is not less
  // than 0, and an infinite H2 or Ko is greater than 0.
  for (int j = 0; j < 4; ++j)
    if (!std::isfinite(t[j])) return std::string(kName[j]) + " is not a finite number";
  if (t[0] < 0) return "N2 must not be negative, not " + num(t[0]);
  if (!(t[1] > 0)) return "H2 must be positive, not " + num(t[1]);
  if (!(t[2] > 0)) return "Ko must be positive, not " + num(t[2]);
  if (!(t[3] > 0 && t[3] < 1)) return "nu must lie inside (0, 1), not " + num(t[3]);
  return "";
}

}  // namespace

void declare_options(CLI::App& app, Settings& s) {
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  app.add_flag("--detrend", s.detrend,
               "the mean is a + b*depth instead of a constant (records without a depth, -99, left out)");
  auto* neighbours =
      add_value<int32_t>(app, "--neighbours", s.neighbours,
                         "condition each sample on its M nearest predecessors in maxmin order (default 30)",
                         [](int32_t m) { return m >= 1 ? "" : "must be at least 1"; });
  neighbours->type_name("M");
  app.add_flag("--exact", s.exact, "the full likelihood by a dense Cholesky factor (at most 20000 samples)")
      ->excludes(neighbours);
  add_values<double, 4>(
      app, "--start", [&s](const Theta& t) { s.start = t; },
      "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1); default: from the table's variance and extent",
      [](const Theta& t) { return outside(t); })
      ->type_name("N2,H2,Ko,nu");
  add_values<int32_t, 4>(
      app, "--free",
      [&s](const std::array<int32_t, 4>& c) {
        for (int j = 0; j < 4; ++j) s.free[j] = c[j] != 0;
      },
      "free-parameter codes, 0 = held at its start, free otherwise (default 1,1,1,1)")
      ->type_name("C,C,C,C");
  app.add_option("--result", s.result, "also write the fit as JSON to FILE (fitgram's keys, with loglik)")
      ->type_name("FILE");
}

Data load(const std::string& table, bool detrend, size_t* dropped) {
  lagbin::Samples smp = lagbin::read_table(table);
  size_t gone = 0;
  if (detrend) gone = lagbin::drop_missing_depths(smp);
  if (dropped) *dropped = gone;
  // Counted after the drop, so the checks and the arrays below cover only the records kept.
  const size_t n = smp.size();
  if (n < 3)
    throw Failure(quoted_name(table) + ": " + std::to_string(n) + " usable record" + (n == 1 ? "" : "s") +
                  (detrend ? " with a depth" : "") + "; the fit needs at least 3");
  // Comparing with the first record is enough: if none lies away from it, all share its position.
  bool spread = false;
  for (size_t i = 1; i < n && !spread; ++i)
    spread = lagbin::pair_km(smp.lat[0], smp.lon[0], smp.lat[i], smp.lon[i]) > 0;
  if (!spread)
    throw Failure(quoted_name(table) + ": all " + std::to_string(n) + " samples lie at one position (" +
                  num(smp.lat[0]) + " " + num(smp.lon[0]) + "); no distance to fit a correlation to");
  Data d;
  d.lat = smp.lat;
  d.lon = smp.lon;
  d.trend = detrend;
  d.y.resize(n);
  d.depth.resize(n);
  for (size_t i = 0; i < n; ++i) {
    d.y[i] = smp.gs[i];
    d.depth[i] = smp.depth[i];
  }
  if (detrend) {
    // With a single depth the depth column is a multiple of the constant one, so the two mean
    // coefficients could not be told apart and the least-squares system would be singular.
    bool varies = false;
    for (size_t i = 1; i < n && !varies; ++i) varies = d.depth[i] != d.depth[0];
    if (!varies)
      throw Failure(quoted_name(table) + ": every depth is " + num(static_cast<int32_t>(d.depth[0])) +
                    "; --detrend needs depths that differ");
  }
  return d;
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
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    // Without a trend dx is 0 throughout, so sxx stays 0 and the slope comes out as 0, which
    // leaves the constant mean.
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
  // A perfect fit leaves no variance, yet H2 must be positive. Grain sizes 1, 2, 3 at depths 10,
  // 20, 30 give slope 0.1 and residuals 0, so var becomes 1 and the start has N2 = 0.1 and H2 =
  // 0.9.
  if (!(var > 0)) var = 1;
  return {0.1 * var, 0.9 * var, extent_km > 0 ? 10.0 / extent_km : 1.0, 0.5};
}

void run(const Settings& s, std::ostream& out) {
  // Tried before the table is read, so that an unusable result path ends the run before the long
  // computation.
  if (!s.result.empty()) {
    refuse_overwrite(s.table, s.result);
    check_writable(s.result);
  }
  size_t dropped = 0;
  // Must outlive lik, since both likelihood classes hold a reference to the data, not a copy.
  const Data d = load(s.table, s.detrend, &dropped);
  const size_t n = d.size();
  if (s.exact && n > kExactLimit)
    throw Failure(quoted_name(s.table) + ": " + std::to_string(n) + " samples; --exact takes at most " +
                  std::to_string(kExactLimit) + " (leave it out for Vecchia's approximation)");
  std::unique_ptr<Likelihood> lik;
  if (s.exact)
    lik = std::make_unique<ExactLikelihood>(d, s.threads);
  else
    lik = std::make_unique<VecchiaLikelihood>(d, s.neighbours, s.threads);
  Theta start;
  if (s.start) {
    start = *s.start;
  } else {
    // Ko from a coarse search: the likelihood at correlation lengths from
    // the whole extent down to a ten-thousandth of it, half a decade apart.
    start = default_start(d, lik->extent_km());
    EvalOptions plain;
    plain.threads = s.threads;
    plain.derivatives = false;
    double best = -INFINITY;
    // Fixed before the loop, because start changes whenever a trial wins. An extent of 500 km
    // gives a default Ko of 0.02, so ko0 is 0.002 and the nine trials run 0.002, 0.0063, 0.02 and
    // on to 20.
    const double ko0 = start[2] / 10;
    for (int k = 0; k <= 8; ++k) {
      Theta t = start;
      t[2] = ko0 * std::pow(10.0, k / 2.0);
      const Evaluation e = lik->evaluate(t, plain);
      // If no trial is finite, start keeps the default Ko; on equal likelihoods the smaller Ko
      // stays.
      if (e.finite && e.loglik > best) {
        best = e.loglik;
        start = t;
      }
    }
  }
  double var = 0;
  {
    // The tenth and the nine tenths add up to the whole variance. It is taken from the data even
    // when --start is given, so the bounds do not depend on the user's values.
    const Theta t = default_start(d, lik->extent_km());
    var = (t[0] + t[1]);
  }
  const Bounds box = model_box(var, lik->extent_km());
  FitOptions fo;
  fo.free = s.free;
  fo.eval.threads = s.threads;
  fo.progress = s.progress;
  const FitResult r = fit(*lik, start, box, fo);

  // No sample has more than n - 1 predecessors: 20 samples with the default of 30 are reported
  // with 19 neighbours.
  const int nb = std::min<int>(s.neighbours, static_cast<int>(n) - 1);
  out << "mlfit: " << n << " samples of " << quoted_name(s.table) << '\n';
  if (s.detrend)
    out << free_line("mean: a + b*depth,", static_cast<int64_t>(dropped), "records without a depth left out") << '\n';
  else
    out << "mean: constant\n";
  if (s.exact)
    out << "likelihood: exact\n";
  else
    out << free_line("likelihood: Vecchia,", nb, "neighbours, maxmin order") << '\n';
  out << free_line("start:", static_cast<float>(start[0]), static_cast<float>(start[1]), static_cast<float>(start[2]),
                   static_cast<float>(start[3]))
      << '\n';
  for (int j = 0; j < 4; ++j) {
    const float v = static_cast<float>(r.theta[j]);
    if (s.free[j])
      out << free_line(std::string(kName[j]) + " =", v, "+-", static_cast<float>(r.error[j])) << '\n';
    else
      out << free_line(std::string(kName[j]) + " =", v, "held") << '\n';
  }
  fitcore::Params params{static_cast<float>(r.theta[0]), static_cast<float>(r.theta[1]), static_cast<float>(r.theta[2]),
                         static_cast<float>(r.theta[3])};
  fitcore::StepResult sr;
  for (int j = 0; j < 4; ++j) sr.vms[j] = static_cast<float>(r.error[j]);
  fitcore::length_scale(params, sr);
  out << free_line("lo =", sr.xl0, "+-", sr.vxl0) << '\n';
  out << free_line("log-likelihood:", r.at.loglik) << '\n';
  out << free_line("iterations:", r.iterations) << '\n';
  out << "stopped: " << r.stopped << '\n';

  if (!s.result.empty()) {
    nlohmann::ordered_json j;
    for (int k = 0; k < 4; ++k)
      j[kName[k]] = json_value_error(static_cast<float>(r.theta[k]), static_cast<float>(r.error[k]));
    j["lo"] = json_value_error(sr.xl0, sr.vxl0);
    j["loglik"] = json_number(r.at.loglik);
    // Null under --exact, where s.neighbours still holds its default but no conditioning sets are
    // used.
    j["neighbours"] = s.exact ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(nb);
    j["n"] = n;
    j["exact"] = s.exact;
    j["detrend"] = s.detrend;
    j["iterations"] = r.iterations;
    j["stopped"] = r.stopped;
    OutputFile f(s.result);
    f.out() << j.dump(2) << '\n';
    f.commit();
  }
}

}  // namespace sv::mlfit
