/*
 * Turns command-line options and positionals into preset answers on the CLI11 app, filling the
 * caller's Answers; an option that is not given leaves its field empty. The callbacks for the file
 * names and flags keep a reference to that object, so it must outlive the parse.
 */
#include "options.h"

#include <cmath>

#include "console/cli.h"
#include "lagbin.h"

namespace sv::lagbin {

void declare_options(CLI::App& app, Answers& a) {
  app.add_option_function<std::string>(
         "TABLE", [&a](const std::string& v) { a.ifile = v; }, "answers \"enter input file name\": the culled table")
      ->type_name("");
  app.add_option_function<std::string>(
         "SVFILE", [&a](const std::string& v) { a.ofile = v; },
         "answers \"enter output file name\": the semivariogram file to write")
      ->type_name("");
  // Infinity passes x > 0, so isfinite is what refuses it; NaN fails either test.
  add_value<float>(app, "--max-lag", a.xlmax, "answers \"enter maximum lag, km\"", [](float x) {
    return std::isfinite(x) && x > 0.0f ? "" : "the maximum lag must be a positive number";
  })->type_name("KM");
  add_value<int32_t>(app, "--bins", a.nbin, "answers \"enter number of bins (max = 500)\"", [](int32_t n) {
    return n >= 1 && n <= samples::kMaxBins
               ? std::string()
               : "the number of bins must be from 1 to " + std::to_string(samples::kMaxBins);
  })->type_name("N");
  auto* yes = app.add_flag_callback(
      "--detrend", [&a] { a.detrend = true; }, "answers \"detrend grain size wrt water depth? (y or n)\" with y");
  auto* no = app.add_flag_callback(
      "--no-detrend", [&a] { a.detrend = false; }, "answers \"detrend grain size wrt water depth? (y or n)\" with n");
  // Both flags set a.detrend, so without this one could silently overwrite the other.
  yes->excludes(no);
}

}  // namespace sv::lagbin
