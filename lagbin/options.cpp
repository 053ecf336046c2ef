#include "options.h"

#include <cmath>

#include "console/cli.h"
#include "lagbin.h"
#include "options/angles.h"
#include "options/semivariogram.h"
#include "samples/directional.h"

namespace sv::lagbin {

void declare_options(CLI::App& app, Answers& a) {
  samples::add_table_options(app, a.table);
  app.add_option_function<std::string>(
         "TABLE", [&a](const std::string& v) { a.ifile = v; }, "answers \"enter input file name\": the culled table")
      ->type_name("");
  app.add_option_function<std::string>(
         "SVFILE", [&a](const std::string& v) { a.ofile = v; },
         "answers \"enter output file name\": the semivariogram file to write")
      ->type_name("");
  options::add_max_lag(app, a.xlmax, "answers \"enter maximum lag, km\"");
  options::add_bins(app, a.nbin, samples::kMaxBins, "answers \"enter number of bins (max = 500)\"");
  options::add_detrend_answer(app, a.detrend, "answers \"detrend grain size wrt water depth? (y or n)\" with y",
                              "answers \"detrend grain size wrt water depth? (y or n)\" with n");

  auto* dir = options::add_directions(
                  app, "--direction", [&a](std::vector<double> d) { a.directions = std::move(d); },
                  "directional semivariograms: azimuths in degrees clockwise from north, comma-separated; "
                  "with several, one file per direction, SVFILE's name with _dirANGLE before its extension")
                  ->type_name("LIST");
  options::add_tolerance(app, a.tolerance,
                         "pairs within DEG degrees either side of a direction count in it (default 22.5; 90 takes "
                         "every pair)")
      ->needs(dir);
  auto* map = app.add_option_function<std::string>(
                     "--map", [&a](const std::string& v) { a.map = v; },
                     "also writes the semivariogram map, a netCDF grid of semivariance over east and north offsets "
                     "in km, cells one bin wide")
                  ->type_name("FILE");
  add_value<int32_t>(
      app, "--map-bins", a.map_bins, "the map's cells each way from the zero offset (default: the number of bins)",
      [](int32_t n) {
        return n >= 1 && n <= samples::kMaxMapHalfCells
                   ? std::string()
                   : "the map's cells each way must be from 1 to " + std::to_string(samples::kMaxMapHalfCells);
      })
      ->type_name("N")
      ->needs(map);
}

}  // namespace sv::lagbin
