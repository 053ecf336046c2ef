#include "options.h"

#include <cmath>
#include <optional>
#include <vector>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "console/outputs.h"
#include "model/params.h"
#include "options/angles.h"
#include "options/model_values.h"
#include "options/semivariogram.h"
#include "samples/pairs.h"

namespace sv::bootgram {

namespace {

// The semivariogram's making and the lags fitted.
void declare_lags(CLI::App& app, Settings& s) {
  options::add_max_lag(app, s.max_lag, "maximum lag of the semivariogram, km")->required();
  options::add_bins(app, s.bins, samples::kMaxBins, "number of distance bins (1 to 500)")->required();
  options::add_detrend(app, s.detrend,
                       "remove the least-squares line of grain size against depth first (records without a depth "
                       "left out)");
  add_value<float>(app, "--fit-lag", s.fit_lag, "the last lag fitted, km (at most the maximum lag)",
                   [](float v) { return options::positive_km("the fit lag", v); })
      ->required()
      ->type_name("KM");
  options::add_start_index(app, s.start_index, "the first lag fitted (1 = the first bin written)")->default_str("1");
}

// Four values, or six with --directions (the axis after the four); the
// same for the codes.
void declare_model(CLI::App& app, CommandLine& cl) {
  options::add_model<float>(
      app, "--model",
      [&cl](const options::ModelValues<float>& m) {
        Settings& st = cl.settings;
        st.model = {m.values.n2, m.values.h2, m.values.ko, m.values.nu};
        st.angle = m.values.angle;
        st.ratio = m.values.ratio;
        cl.six_model = m.six;
      },
      "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1); with --directions six values "
      "N2,H2,Ko,nu,ANGLE,RATIO (angle in [0, 180), ratio in (0, 1])")
      ->required()
      ->type_name("N2,H2,Ko,nu");
  options::add_codes(
      app, "--free",
      [&cl](const options::Codes& c) {
        cl.settings.free = c.codes;
        cl.settings.axis_free = c.axes.value_or(std::array<int32_t, 2>{0, 0});
        cl.six_free = c.axes.has_value();
      },
      "free-parameter codes, 0 = held, free otherwise; with --directions six codes")
      ->required()
      ->type_name("C,C,C,C");
}

// The directions of the anisotropic form and the pairs each takes.
void declare_directions(CLI::App& app, Settings& s) {
  auto* dirs = options::add_directions(
                   app, "--directions", [&s](std::vector<double> d) { s.directions = std::move(d); },
                   "the anisotropic form: directional semivariograms at these azimuths (degrees clockwise from "
                   "north, [0, 180), comma-separated), fitted jointly for N2, H2, Ko, nu, angle and ratio; "
                   "wants six-value --model and --free")
                   ->type_name("D,D,...");
  options::add_tolerance(app, s.tolerance,
                         "with --directions: pairs within DEG degrees either side of a direction count in it "
                         "(default 22.5; 90 takes every pair)")
      ->needs(dirs);
}

// Lags past the last bin do not exist; cutting the fit lag back would hide
// the slip. Six values are the anisotropic form's, which the directions make.
void check_form(const CommandLine& cl) {
  const Settings& s = cl.settings;
  if (s.fit_lag > s.max_lag)
    option_error("--fit-lag", quote(num(s.fit_lag)) + ": beyond the last bin, which ends at the maximum lag of " +
                                  num(s.max_lag) + " km");
  if (!s.directional()) {
    if (cl.six_model) option_error("--model", "six values want --directions");
    if (cl.six_free) option_error("--free", "six codes want --directions");
    return;
  }
  // As in fitgram: one direction leaves the angle and the ratio unbounded.
  if (s.directions.size() == 1)
    option_error("--directions", "one direction cannot tell the angle and the ratio; give two or more");
  if (!cl.six_model) option_error("--model", "wants six values N2,H2,Ko,nu,ANGLE,RATIO with --directions");
  if (!cl.six_free) option_error("--free", "wants six codes with --directions");
}

}  // namespace

void declare_options(CLI::App& app, CommandLine& cl) {
  Settings& s = cl.settings;
  // A repeated option takes its last value, as scripts that append to a
  // base command line expect.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  declare_lags(app, s);
  declare_model(app, cl);
  declare_directions(app, s);
  app.add_flag("--weights", s.weights, "weight each lag by its pair count (as fitgram's \"include covariance\")");
  add_value<int32_t>(app, "--replicates", s.replicates, "number of simulated data sets (at least 2)",
                     [](int32_t v) { return v >= 2 ? "" : "at least 2 replicates are needed for a spread"; })
      ->type_name("R")
      ->default_str("200");
  add_value<int64_t>(app, "--seed", s.seed, "seed of the simulations", [](int64_t v) {
    return v >= 0 ? "" : "the seed is a whole number from 0";
  })->default_str("1");
  samples::add_table_options(app, s.table_options);
  app.add_option("--json", cl.json, "also write the results as JSON to this file")->type_name("FILE");
  app.add_flag("--page", cl.page, "draw data, fit and the replicates' 95 % band on varplot.ps and show it");
  app.callback([&cl] { check_form(cl); });
}

void finish_options(CommandLine& cl) {
  Settings& s = cl.settings;
  check_settings(s);
  // Every output against the input and whether it can be written, output by
  // output, then against each other, before any work.
  Outputs outs;
  outs.declare("--json", cl.json);
  outs.declare("--page", cl.page ? kPageFile : "");
  for (size_t k = 0; k < outs.size(); ++k) {
    if (outs[k].path.empty()) continue;
    refuse_overwrite(s.table, outs[k].path);
    check_writable(outs[k].path);
  }
  if (const std::optional<OutputClash> c = outs.clash())
    throw Failure(c->first.option + " and " + c->second.option + " both write \"" + c->first.path +
                  "\"; nothing written");
}

}  // namespace sv::bootgram
