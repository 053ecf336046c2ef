/*
 * Turns the command line into Answers: each option's callback checks its value and stores it in
 * the matching field. A field whose option is absent keeps its empty state, and that is how the
 * dialogue can tell which questions are still open. The callbacks hold a reference to the Answers,
 * which must therefore outlive the parse. Rules between options, such as a tolerance without a
 * direction, are left to CLI11's needs and excludes.
 */
#include "options.h"

#include <cmath>

#include "console/cli.h"
#include "geometry/anisotropy.h"
#include "lagbin.h"
#include "samples/directional.h"

namespace sv::lagbin {

namespace {

// The directions of --direction: finite, and no two alike once folded (they
// would share one file).
std::vector<double> read_directions(const std::string& text) {
  std::vector<double> dirs;
  for (std::string_view tok : option_tokens(text)) {
    double v = 0;
    if (!parse_value(tok, v)) option_error("--direction", bad_token(tok, false, 0) + " in " + quote(text));
    // Words such as "Inf" and "NaN" do parse as numbers, so they have to be caught here; neither
    // can be folded.
    if (!std::isfinite(v))
      option_error("--direction", quote(text) + ": a direction must be a finite number of degrees");
    // Folded values are compared exactly: 10 and 190 both fold to 10 and are refused, as is a
    // number given twice.
    for (double d : dirs)
      if (geometry::fold_deg(d) == geometry::fold_deg(v))
        option_error("--direction", quote(text) + ": " + num(d) + " and " + num(v) + " are one direction");
    // The direction is kept as typed, not folded, so that a later message can still say "200 taken
    // as 20".
    dirs.push_back(v);
  }
  // An empty text, or one of separators alone, gives no tokens and would otherwise pass as no
  // direction asked for.
  if (dirs.empty()) option_error("--direction", "wants at least one direction");
  return dirs;
}

}  // namespace

void declare_options(CLI::App& app, Answers& a) {
  samples::add_table_options(app, a.table);
  // A name without dashes makes a positional argument, and positionals fill in the order declared:
  // the table has to come before the semivariogram file.
  app.add_option_function<std::string>(
         "TABLE", [&a](const std::string& v) { a.ifile = v; }, "answers \"enter input file name\": the culled table")
      ->type_name("");
  app.add_option_function<std::string>(
         "SVFILE", [&a](const std::string& v) { a.ofile = v; },
         "answers \"enter output file name\": the semivariogram file to write")
      ->type_name("");
  // The check returns an empty text to accept a value and the reason to refuse it. Infinity passes
  // x > 0, hence isfinite as well.
  add_value<float>(app, "--max-lag", a.xlmax, "answers \"enter maximum lag, km\"", [](float x) {
    return std::isfinite(x) && x > 0.0f ? "" : "the maximum lag must be a positive number";
  })->type_name("KM");
  add_value<int32_t>(app, "--bins", a.nbin, "answers \"enter number of bins (max = 500)\"", [](int32_t n) {
    return n >= 1 && n <= samples::kMaxBins
               ? std::string()
               : "the number of bins must be from 1 to " + std::to_string(samples::kMaxBins);
  })->type_name("N");
  // The callbacks run only for a flag that is given, so detrend has three states: true, false, and
  // empty when neither flag was used.
  auto* yes = app.add_flag_callback(
      "--detrend", [&a] { a.detrend = true; }, "answers \"detrend grain size wrt water depth? (y or n)\" with y");
  auto* no = app.add_flag_callback(
      "--no-detrend", [&a] { a.detrend = false; }, "answers \"detrend grain size wrt water depth? (y or n)\" with n");
  // Both flags together are refused; otherwise one answer would silently override the other.
  yes->excludes(no);

  auto* dir = app.add_option_function<std::string>(
                     "--direction", [&a](const std::string& text) { a.directions = read_directions(text); },
                     "directional semivariograms: azimuths in degrees clockwise from north, comma-separated; "
                     "with several, one file per direction, SVFILE's name with _dirANGLE before its extension")
                  ->type_name("LIST");
  add_value<double>(app, "--tolerance", a.tolerance,
                    "pairs within DEG degrees either side of a direction count in it (default 22.5; 90 takes every "
                    "pair)",
                    [](double t) {
                      // Zero is out and 90 is in: 90 degrees either side of an azimuth already
                      // spans all 180 degrees of folded directions.
                      return std::isfinite(t) && t > 0.0 && t <= 90.0 ? ""
                                                                      : "the tolerance must be more than 0 and at "
                                                                        "most 90 degrees";
                    })
      ->type_name("DEG")
      ->needs(dir);
  auto* map = app.add_option_function<std::string>(
                     "--map", [&a](const std::string& v) { a.map = v; },
                     "also writes the semivariogram map, a netCDF grid of semivariance over east and north offsets "
                     "in km, cells one bin wide")
                  ->type_name("FILE");
  add_value<int32_t>(
      app, "--map-bins", a.map_bins, "the map's cells each way from the zero offset (default: the number of bins)",
      [](int32_t n) {
        // The limit counts cells on one side of the zero offset, so the grid is twice as wide: n =
        // 3 gives 6 x 6 cells.
        return n >= 1 && n <= samples::kMaxMapHalfCells
                   ? std::string()
                   : "the map's cells each way must be from 1 to " + std::to_string(samples::kMaxMapHalfCells);
      })
      ->type_name("N")
      ->needs(map);
}

}  // namespace sv::lagbin
