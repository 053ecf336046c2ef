/*
 * Binds the command line to the options record that the dialogue later consumes. Values are
 * checked here as far as they can be without the semivariogram file; each check returns an empty
 * text to accept or a message to refuse. Several setters capture the record by reference, so it
 * must outlive the parse.
 */
#include "fitgram/options.h"

#include <cmath>

#include "console/cli.h"
#include "model/params.h"

namespace sv::fitgram {

void declare_options(CLI::App& app, Options& o) {
  app.add_option("SVFILE", o.file, "semivariogram file; answers \"enter semi-variogram file name\"");
  // The finiteness test is what refuses infinity, which would pass the comparison with zero.
  add_value<float>(app, "--max-lag", o.max_lag, "answers \"maximum lag, km\" (> 0)", [](float v) {
    return std::isfinite(v) && v > 0.0f ? "" : "must be a positive distance in km";
  })->type_name("KM");
  // Only the lower limit is tested here, since the upper one depends on the file and on the
  // maximum lag.
  add_value<int32_t>(app, "--start-index", o.start_index,
                     "answers \"input start lag index (index 1 = 0 lag):\" (1 to the last lag within the maximum lag)",
                     [](int32_t v) { return v >= 1 ? "" : "the start index counts from 1"; })
      ->type_name("I");
  add_values<float, 4>(
      app, "--start",
      [&o](const std::array<float, 4>& v) {
        o.start = Params{v[0], v[1], v[2], v[3]};
      },
      "answers \"input starting parameters: N2,H2,Ko,nu\" (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1)",
      [](const std::array<float, 4>& v) { return model::outside_domain(v); })
      ->type_name("N2,H2,Ko,nu");
  // Any integers pass: codes such as 0,2,1,1 are stored as typed and normalised just before the
  // steps run.
  add_values<int32_t, 4>(
      app, "--free", [&o](const std::array<int32_t, 4>& v) { o.codes = v; },
      "answers \"enter free parameter codes for each parameter\" (0 = fixed, free otherwise); "
      "with --start the fit runs without questions")
      ->type_name("C,C,C,C");
  // A callback rather than a plain flag keeps three states apart: yes, no, and not given, which
  // leaves the question to be asked.
  auto* w = app.add_flag_callback(
      "--weights", [&o] { o.weights = true; }, "answers \"include covariance?\" with yes: pair-count weights");
  auto* nw = app.add_flag_callback(
      "--no-weights", [&o] { o.weights = false; }, "answers \"include covariance?\" with no: unit weights");
  // Giving both flags ends the parse, so their order on the command line never decides the answer.
  w->excludes(nw);
  add_value<int32_t>(app, "--steps", o.steps,
                     "answers \"input number of inversions\" (at least 1; 20 with --start and --free)",
                     [](int32_t v) { return v >= 1 ? "" : "must be at least 1"; })
      ->type_name("N");
  app.add_flag("--damped", o.damped,
               "the exact von Karman model, fitted by a bounded trust-region Levenberg-Marquardt loop that keeps "
               "N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1 and ends with a line naming why it stopped");
  auto* pl = app.add_flag_callback(
      "--plot", [&o] { o.plot = true; }, "answers \"plot inversion results?\" with yes");
  auto* npl = app.add_flag_callback(
      "--no-plot", [&o] { o.plot = false; }, "answers \"plot inversion results?\" with no");
  pl->excludes(npl);
  app.add_option("--result", o.result, "writes the last report as JSON to FILE after the last step")->type_name("FILE");
}

void check_outputs(const Options& o) {
  // An empty path means no result file was asked for.
  if (!o.result.empty()) check_writable(o.result);
}

}  // namespace sv::fitgram
