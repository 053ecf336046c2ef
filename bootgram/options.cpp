#include "options.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "model/params.h"
#include "samples/pairs.h"

namespace sv::bootgram {

void declare_options(CLI::App& app, CommandLine& cl) {
  Settings& s = cl.settings;
  // A repeated option takes its last value, as scripts that append to a
  // base command line expect.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  auto positive = [](float v) { return std::isfinite(v) && v > 0.0f ? "" : "must be a positive number of km"; };
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  add_value<float>(app, "--max-lag", s.max_lag, "maximum lag of the semivariogram, km", positive)
      ->required()
      ->type_name("KM");
  add_value<int32_t>(
      app, "--bins", s.bins, "number of distance bins (1 to 500)",
      [](int32_t v) { return v >= 1 && v <= samples::kMaxBins ? "" : "the number of bins must be from 1 to 500"; })
      ->required()
      ->type_name("N");
  app.add_flag("--detrend", s.detrend,
               "remove the least-squares line of grain size against depth first (records without a depth "
               "left out)");
  add_value<float>(app, "--fit-lag", s.fit_lag, "the last lag fitted, km (at most the maximum lag)", positive)
      ->required()
      ->type_name("KM");
  add_value<int32_t>(app, "--start-index", s.start_index, "the first lag fitted (1 = the first bin written)",
                     [](int32_t v) { return v >= 1 ? "" : "the start index counts from 1"; })
      ->type_name("I")
      ->default_str("1");
  // Four values, or six with --directions (the axis after the four).
  app.add_option_function<std::string>(
         "--model",
         [&cl, &app](const std::string& text) {
           Settings& st = cl.settings;
           const size_t count = option_tokens(text).size();
           // An angle without a ratio, say: the directions want all six.
           if (count != model::kCount && count != model::kAnisotropicCount && app.count("--directions") > 0)
             option_error("--model", "wants six values N2,H2,Ko,nu,ANGLE,RATIO with --directions, not " + quote(text));
           if (count == model::kAnisotropicCount) {
             std::array<float, 6> v{};
             option_values("--model", text, v[0], v[1], v[2], v[3], v[4], v[5]);
             const std::array<double, 6> d{v[0], v[1], v[2], v[3], v[4], v[5]};
             if (const std::string why = model::outside_domain(d); !why.empty())
               option_error("--model", quote(text) + ": " + why);
             st.model = {v[0], v[1], v[2], v[3]};
             st.angle = v[4];
             st.ratio = v[5];
             cl.six_model = true;
             return;
           }
           std::array<float, 4> v{};
           option_values("--model", text, v[0], v[1], v[2], v[3]);
           if (const std::string why = model::outside_domain(v); !why.empty())
             option_error("--model", quote(text) + ": " + why);
           st.model = {v[0], v[1], v[2], v[3]};
           st.angle = 0;
           st.ratio = 1;
           cl.six_model = false;
         },
         "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1); with --directions six values "
         "N2,H2,Ko,nu,ANGLE,RATIO (angle in [0, 180), ratio in (0, 1])")
      ->required()
      ->type_name("N2,H2,Ko,nu");
  app.add_option_function<std::string>(
         "--free",
         [&cl, &app](const std::string& text) {
           Settings& st = cl.settings;
           const size_t count = option_tokens(text).size();
           if (count != model::kCount && count != model::kAnisotropicCount && app.count("--directions") > 0)
             option_error("--free", "wants six codes with --directions, not " + quote(text));
           if (count == model::kAnisotropicCount) {
             std::array<int32_t, 6> v{};
             option_values("--free", text, v[0], v[1], v[2], v[3], v[4], v[5]);
             st.free = {v[0], v[1], v[2], v[3]};
             st.axis_free = {v[4], v[5]};
             cl.six_free = true;
             return;
           }
           std::array<int32_t, 4> v{};
           option_values("--free", text, v[0], v[1], v[2], v[3]);
           st.free = v;
           st.axis_free = {0, 0};
           cl.six_free = false;
         },
         "free-parameter codes, 0 = held, free otherwise; with --directions six codes")
      ->required()
      ->type_name("C,C,C,C");
  auto* dirs =
      app.add_option_function<std::string>(
             "--directions",
             [&s](const std::string& text) {
               s.directions.clear();
               for (std::string_view tok : option_tokens(text)) {
                 double d = 0;
                 if (!parse_value(tok, d)) option_error("--directions", quote(std::string(tok)) + " is not a number");
                 if (!(d >= 0.0 && d < 180.0))
                   option_error("--directions", quote(std::string(tok)) + ": a direction lies in [0, 180) degrees");
                 // One direction twice would count its pairs twice in the fit.
                 for (double e : s.directions)
                   if (e == d) option_error("--directions", quote(text) + ": " + num(d) + " appears twice");
                 s.directions.push_back(d);
               }
               if (s.directions.empty()) option_error("--directions", "wants at least one direction");
             },
             "the anisotropic form: directional semivariograms at these azimuths (degrees clockwise from "
             "north, [0, 180), comma-separated), fitted jointly for N2, H2, Ko, nu, angle and ratio; "
             "wants six-value --model and --free")
          ->type_name("D,D,...");
  add_value<double>(app, "--tolerance", s.tolerance,
                    "with --directions: pairs within DEG degrees either side of a direction count in it (default "
                    "22.5; 90 takes every pair)",
                    [](double t) {
                      return std::isfinite(t) && t > 0.0 && t <= 90.0
                                 ? ""
                                 : "the tolerance must be more than 0 and at most 90 degrees";
                    })
      ->type_name("DEG")
      ->needs(dirs);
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
  // Lags past the last bin do not exist; cutting the fit lag back would hide the slip.
  app.callback([&cl, &s] {
    if (s.fit_lag > s.max_lag)
      option_error("--fit-lag", quote(num(s.fit_lag)) + ": beyond the last bin, which ends at the maximum lag of " +
                                    num(s.max_lag) + " km");
    // Six values are the anisotropic form's, which the directions make.
    if (!s.directional()) {
      if (cl.six_model) option_error("--model", "six values want --directions");
      if (cl.six_free) option_error("--free", "six codes want --directions");
      return;
    }
    if (!cl.six_model) option_error("--model", "wants six values N2,H2,Ko,nu,ANGLE,RATIO with --directions");
    if (!cl.six_free) option_error("--free", "wants six codes with --directions");
  });
}

void finish_options(CommandLine& cl) {
  Settings& s = cl.settings;
  check_settings(s);
  // Every output against the input and against each other, and whether it
  // can be written, before any work.
  if (!cl.json.empty()) {
    refuse_overwrite(s.table, cl.json);
    check_writable(cl.json);
  }
  if (cl.page) {
    refuse_overwrite(s.table, kPageFile);
    check_writable(kPageFile);
    if (!cl.json.empty() && same_output(cl.json, kPageFile))
      throw Failure("--json and --page both write \"" + cl.json + "\"; nothing written");
  }
}

bool same_output(const std::string& a, const std::string& b) {
  if (same_file(a, b)) return true;
  // Files still to be written: the same path however spelled.
  namespace fs = std::filesystem;
  std::error_code e[4];
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, e[0]), e[1]);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, e[2]), e[3]);
  return !e[0] && !e[1] && !e[2] && !e[3] && pa == pb;
}

}  // namespace sv::bootgram
