/*
 * Turns fitgram's command line into an Options record. Each option's callback or bound field
 * stores one answer, and answers not given keep their initial state, which the later tests read as
 * unanswered. Rules that join several options wait in check_form, which runs once parsing is over,
 * because options may come in any order. The output path is tested apart from that, by a separate
 * call on the filled record.
 */
#include "fitgram/options.h"

#include <string>
#include <vector>

#include "console/cli.h"
#include "console/outputs.h"
#include "options/angles.h"
#include "options/model_values.h"
#include "options/semivariogram.h"

namespace sv::fitgram {

namespace {

// The starting values and free codes: four, or six for the directional fit.
void declare_start(CLI::App& app, Options& o) {
  // The option takes either form whatever else is on the line, since --directions may come later;
  // check_form then refuses the form that does not fit.
  options::add_model<float>(
      app, "--start",
      [&o](const options::ModelValues<float>& m) {
        // Only one of the two fields is filled, so which one is set records how many values were
        // typed: 0.1,2,0.05,0.3 sets start, and the same with 30,0.5 added sets aniso_start.
        const model::VonKarman<float>& v = m.values;
        if (m.six)
          o.aniso_start = std::array<float, 6>{v.n2, v.h2, v.ko, v.nu, v.angle, v.ratio};
        else
          o.start = Params{v.n2, v.h2, v.ko, v.nu};
      },
      "answers \"input starting parameters: N2,H2,Ko,nu\" (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1); with "
      "--directions six values N2,H2,Ko,nu,ANGLE,RATIO (angle in [0, 180), ratio in (0, 1])")
      ->type_name("N2,H2,Ko,nu");
  options::add_codes(
      app, "--free",
      [&o](const options::Codes& c) {
        // The four codes and the two for angle and ratio arrive apart and are joined in the order
        // of the starting values: 1,1,1,0,1,0 comes as codes 1,1,1,0 and axes 1,0.
        if (c.axes)
          o.aniso_codes =
              std::array<int32_t, 6>{c.codes[0], c.codes[1], c.codes[2], c.codes[3], (*c.axes)[0], (*c.axes)[1]};
        else
          o.codes = c.codes;
      },
      "answers \"enter free parameter codes for each parameter\" (0 = fixed, free otherwise); "
      "with --start the fit runs without questions; with --directions six codes")
      ->type_name("C,C,C,C");
}

// The flags that answer yes-or-no questions, and the result file.
void declare_answers(CLI::App& app, Options& o) {
  // A callback runs only when its flag is given, so "no" stays distinct from "not answered", which
  // the directional form refuses.
  auto* w = app.add_flag_callback(
      "--weights", [&o] { o.weights = true; }, "answers \"include covariance?\" with yes: pair-count weights");
  auto* nw = app.add_flag_callback(
      "--no-weights", [&o] { o.weights = false; }, "answers \"include covariance?\" with no: unit weights");
  // One call is enough: CLI11 applies the exclusion in both directions, whichever flag comes
  // first.
  w->excludes(nw);
  // The check returns an empty text to accept a value and the complaint otherwise, so 1 passes and
  // 0 does not.
  add_value<int32_t>(
      app, "--steps", o.steps,
      "answers \"input number of inversions\" (at least 1; 20 with --start and --free, 100 with --directions)",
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

// The directional form wants every answer on the command line; the
// one-file form takes no six values and no second file.
void check_form(const Options& o) {
  // SVFILE accepts a list, so a surplus file is caught here. CLI11 expects the extras in reverse
  // order: files a b c hand over c b, and the message reads b c.
  if (!o.directional()) {
    // A second file is what it always was: an argument not expected.
    if (o.files.size() > 1) throw CLI::ExtrasError(std::vector<std::string>(o.files.rbegin(), o.files.rend() - 1));
    if (o.aniso_start) option_error("--start", "six values want --directions");
    if (o.aniso_codes) option_error("--free", "six codes want --directions");
    return;
  }
  // Files and directions pair up by position, so the counts must agree; two directions with one
  // file give "2 directions for 1 file".
  if (o.directions.size() != o.files.size())
    option_error("--directions", std::to_string(o.directions.size()) +
                                     (o.directions.size() == 1 ? " direction for " : " directions for ") +
                                     std::to_string(o.files.size()) + (o.files.size() == 1 ? " file" : " files"));
  // One direction's lags fit any angle with a ratio to match: the steps
  // would wander off without bound and still report convergence.
  if (o.directions.size() == 1)
    option_error("--directions", "one direction cannot tell the angle and the ratio; give two or more");
  if (!o.damped) option_error("--directions", "the directional fit runs with --damped only");
  // Four values land in start and leave aniso_start empty. Testing this before the list below
  // tells the user the count is wrong, not that --start is absent.
  if (o.start) option_error("--start", "wants six values N2,H2,Ko,nu,ANGLE,RATIO with --directions");
  if (o.codes) option_error("--free", "wants six codes with --directions");
  // Names the first answer absent in this order, or null when all are there: without --max-lag and
  // --free it asks for --max-lag alone.
  const char* missing = !o.max_lag       ? "--max-lag"
                        : !o.start_index ? "--start-index"
                        : !o.aniso_start ? "--start"
                        : !o.aniso_codes ? "--free"
                        : !o.weights     ? "--weights or --no-weights"
                                         : nullptr;
  if (missing) option_error("--directions", std::string("the directional fit asks nothing: give ") + missing);
}

}  // namespace

// The callbacks hold a reference to o, so o must outlive the parse of app.
void declare_options(CLI::App& app, Options& o) {
  app.add_option_function<std::vector<std::string>>(
         "SVFILE",
         [&o](const std::vector<std::string>& v) {
           // The one-file form reads file, the directional one files; CLI11 calls this with at
           // least one value, so front() has an element.
           o.files = v;
           o.file = v.front();
         },
         "semivariogram file; answers \"enter semi-variogram file name\"; with --directions, one file per direction")
      ->type_name("");
  options::add_max_lag(app, o.max_lag, "answers \"maximum lag, km\" (> 0)");
  options::add_start_index(app, o.start_index,
                           "answers \"input start lag index (index 1 = 0 lag):\" (1 to the last lag within the "
                           "maximum lag)");
  declare_start(app, o);
  options::add_directions(
      app, "--directions", [&o](std::vector<double> d) { o.directions = std::move(d); },
      "the directional fit: the azimuth (degrees clockwise from north, [0, 180)) of each SVFILE's pairs, one "
      "per file; fits N2, H2, Ko, nu, angle and ratio jointly with --damped; needs --max-lag, --start-index, "
      "six-value --start and --free, and --weights or --no-weights")
      ->type_name("D,D,...");
  declare_answers(app, o);
  // Runs after all options are read; a test inside a single option's callback could miss what
  // follows it.
  app.callback([&o] { check_form(o); });
}

// Reads the path that the parse stored, so it belongs after parsing.
void check_outputs(const Options& o) {
  Outputs outs;
  outs.declare("--result", o.result);
  outs.check_writable();
}

}  // namespace sv::fitgram
