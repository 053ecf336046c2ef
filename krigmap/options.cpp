#include "options.h"

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"

namespace sv::krigmap {

void declare_options(CLI::App& app, CommandLine& cl) {
  Settings& s = cl.settings;
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  app.add_option("--model", cl.model, "the covariance model: nugget N2, sill H2, corner wavenumber Ko (1/km), nu")
      ->type_name("N2,H2,Ko,nu");
  app.add_option("--fit", cl.fit,
                 "read the model from a fit: fitgram's --result, bootgram's --json or the likelihood fit's result")
      ->type_name("FILE");
  app.add_option("--region", cl.region, "the map's region in degrees (default: the samples' bounding box)")
      ->type_name("W/E/S/N");
  app.add_option("--spacing", cl.spacing,
                 "node spacing in degrees, or in arc minutes or seconds as 1m, 30s (gridline registration)")
      ->type_name("DX[/DY]");
  app.add_option("--neighbours", cl.neighbours, "the nearest samples used at each node")
      ->type_name("K")->capture_default_str();
  app.add_option("--max-distance", cl.max_distance, "no prediction where the nearest sample lies farther away")
      ->type_name("KM");
  app.add_flag("--detrend", s.detrend,
               "krige the residuals from the least-squares line of grain size against depth (records without a "
               "depth left out); the model must then be the detrended fit's");
  app.add_option("--depth-grid", s.depth_grid,
                 "with --detrend: the bathymetry grid that gives each node its depth, as cull fills a sample's")
      ->type_name("GRID");
  app.add_option("--output", s.output, "write the predicted mean grain size as a netCDF grid")->type_name("FILE.nc");
  app.add_option("--stddev", s.stddev, "write the kriging standard error as a netCDF grid")->type_name("FILE.nc");
  app.add_option("--cv", s.cv, "leave-one-out cross-validation at every sample, written as a table")
      ->type_name("FILE");
  app.add_option("--result", s.result, "with --cv: write its summary as JSON")->type_name("FILE");
}

void finish_options(CommandLine& cl) {
  Settings& s = cl.settings;
  if (!cl.model.empty() && !cl.fit.empty()) throw Failure("give the model by --model or by --fit, not both");
  if (cl.model.empty() && cl.fit.empty()) throw Failure("no model: give --model N2,H2,Ko,nu or --fit FILE");
  if (!cl.model.empty()) {
    const std::vector<std::string_view> tok = option_tokens(cl.model);
    double v[4];
    if (tok.size() != 4) throw Failure("--model " + quote(cl.model) + ": wants N2,H2,Ko,nu");
    for (int k = 0; k < 4; ++k)
      if (!parse_value(tok[static_cast<size_t>(k)], v[k]))
        throw Failure("--model " + quote(cl.model) + ": " + quote(tok[static_cast<size_t>(k)]) + " is not a number");
    s.model = {v[0], v[1], v[2], v[3]};
    check_model(s.model, "--model " + cl.model);
  }
  if (cl.neighbours < 1) throw Failure("--neighbours " + num(cl.neighbours) + ": at least 1 is needed");
  s.nb.k = static_cast<size_t>(cl.neighbours);
  if (!cl.max_distance.empty()) {
    double v;
    if (!parse_value(cl.max_distance, v) || !(v > 0))
      throw Failure("--max-distance " + quote(cl.max_distance) + ": wants a positive number of km");
    s.nb.max_km = v;
  }
  if (!cl.region.empty()) s.region = parse_region(cl.region);
  if (!cl.spacing.empty()) s.spacing = parse_spacing(cl.spacing);
  if (!cl.fit.empty()) {
    s.fit_file = cl.fit;
    s.model = read_fit(cl.fit);
  }
  check_settings(s);
}

}  // namespace sv::krigmap
