/*
 * Registers krigmap's options with CLI11 and turns what they hold into Settings. declare_options
 * comes first and ties the options to a CommandLine; the region and the spacing stay as text,
 * which validators try out while parsing. A callback then runs check_combination over the parsed
 * whole. finish_options must follow parsing: it converts the texts, reads the fit file if one is
 * named, and ends with check_settings. The readers refuse a value with a Failure, which slip_of
 * and text_slip turn into the string a CLI11 validator returns.
 */
#include "options.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "fitcore/outcome.h"
#include "model/fit_json.h"
#include "options/model_values.h"
#include "options/semivariogram.h"

namespace sv::krigmap {

namespace {

// A value checked by one of krigmap's own readers: its Failure becomes a
// command-line slip (exit status 2).
template <class F>
std::string slip_of(F&& read) {
  // An empty string tells CLI11 that the value passed. Exceptions other than Failure go through to
  // the caller.
  try {
    read();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

// The same for an option's text, said once: the text as given, then why.
template <class F>
std::string text_slip(const std::string& text, F&& read) {
  std::string why = slip_of(read);
  if (why.empty()) return why;
  // map_region's Failure opens with the option and the quoted text, and the text is about to be
  // said again, so everything up to the first colon and space is cut. A message that does not
  // start with two dashes is kept whole.
  if (why.rfind("--", 0) == 0)
    if (const size_t colon = why.find(": "); colon != std::string::npos) why = why.substr(colon + 2);
  return quote(text) + ": " + why;
}

// The region in krigmap's own words, which name the edges by their letters
// and count the fields before reading them.
Region map_region(const std::string& text) {
  const RegionReading got = read_region(text);
  const Region& r = got.region;
  std::string why;
  // Any number of slashes but three overrides the reader's own fault, so 1/2/3 is answered with
  // the shape wanted, whatever its fields hold.
  switch (std::count(text.begin(), text.end(), '/') == 3 ? got.fault : RegionFault::shape) {
    case RegionFault::none:
      return r;
    case RegionFault::shape:
      why = "wants W/E/S/N";
      break;
    case RegionFault::not_a_number:
      why = quote(got.field) + " is not a finite number";
      break;
    case RegionFault::west_of_east:
      // For 170/-170/-10/10 the width taken eastward is -170 + 360 - 170 = 20, below 180, so the
      // hint offers 170/190/-10/10. For 50/10/-10/10 it would be 320, and the edges are more
      // likely swapped: no hint.
      why = "W = " + num(r.w) + " is not below E = " + num(r.e);
      // A region across 180 degrees is written with E beyond 180.
      if (r.e + 360 - r.w < 180)
        why += "; did you mean " + num(r.w) + "/" + num(tidy(r.e + 360)) + "/" + num(r.s) + "/" + num(r.n) + "?";
      break;
    case RegionFault::south_of_north:
      why = "S = " + num(r.s) + " is not below N = " + num(r.n);
      break;
    case RegionFault::beyond_poles:
      why = "latitudes lie within -90 to 90";
      break;
    case RegionFault::too_wide:
      why = check_region(text);
      break;
  }
  throw Failure("--region " + quote(text) + ": " + why);
}

// What the options say together: a model from somewhere, outputs that fit
// the settings, and a spacing that leaves a map two nodes each way.
void check_combination(const CommandLine& cl) {
  if (cl.model.empty() && cl.fit.empty()) option_error("--model", "no model: give --model N2,H2,Ko,nu or --fit FILE");
  // settings.spacing is still unset at this point, since finish_options fills it later, so the
  // text tells whether a spacing was given.
  if (const Slip slip = combination_slip(cl.settings, !cl.spacing.empty()); !slip.option.empty())
    option_error(slip.option, slip.why);
  // A spacing wider than the region given is a slip of the command line;
  // too many nodes is left to the run's check, which names the count.
  if (!cl.region.empty() && !cl.spacing.empty()) {
    // Without a region the map's extent depends on the samples, so this test has to wait until
    // they are read.
    const Region r = map_region(cl.region);
    const Spacing sp = parse_spacing(cl.spacing);
    // One node each way, as node_layout counts them.
    const auto single = [](double range, double inc) {
      const double q = range / inc;
      // The tolerance lets a range that falls short of one spacing by rounding still count as two
      // nodes. A range of 1 with a spacing of 1.00005 gives q = 0.99995 and passes; a spacing of
      // 1.5 gives 0.67 and is refused.
      return q < 1 && !(std::fabs(q - 1) <= 1e-4);
    };
    if (single(r.e - r.w, sp.dx) || single(r.n - r.s, sp.dy))
      option_error("--spacing", num(sp.dx) + "/" + num(sp.dy) + " is wider than the region " + region_text(r) +
                                    "; a map needs two nodes each way");
  }
}

}  // namespace

void check_fit_record(const std::string& fit, bool detrend) {
  std::ifstream in(fit, std::ios::binary);
  // With exceptions off, malformed text gives a discarded value, which is not an object, so such a
  // file passes here without a word. Reporting it is left to read_fit, which finish_options calls
  // first.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return;
  // A failed fit (its "stopped" one of the failures, as fitgram and mlfit
  // write it) holds no model to map with.
  if (j.contains("stopped") && j["stopped"].is_string()) {
    const std::string stopped = j["stopped"].get<std::string>();
    // The loop tries the enumerators from 0 to kSingularInformation; a failure added after that
    // one would go unrecognised. Each reason is compared in both its wordings, with and without
    // "iterations". A text that matches no failure lets the file pass.
    for (int k = 0; k <= static_cast<int>(fitcore::Stop::kSingularInformation); ++k) {
      const auto stop = static_cast<fitcore::Stop>(k);
      if (fitcore::failed(stop) && (stopped == fitcore::reason(stop) || stopped == fitcore::reason(stop, "iterations")))
        throw Failure(quoted_name(fit) + ": the fit failed (stopped: " + stopped +
                      "); it holds no model to map with: give a fit that converged, or --model");
    }
  }
  if (!j.contains("detrend") || !j["detrend"].is_boolean()) return;
  const bool fitted = j["detrend"].get<bool>();
  if (fitted == detrend) return;
  throw Failure(quoted_name(fit) + (fitted ? ": the fit was made with --detrend, of the residuals from the depth "
                                             "line; give --detrend (and --depth-grid for a map) or a fit without it"
                                           : ": the fit was made without --detrend, of the grain sizes themselves; "
                                             "leave out --detrend or give a fit made with it"));
}

// The options and callbacks keep references into cl, so cl must outlive the parsing of app.
void declare_options(CLI::App& app, CommandLine& cl) {
  Settings& s = cl.settings;
  // CLI11 copies these defaults into an option when it is added, so this has to precede the
  // add_option calls. With it, a repeated option takes its last value instead of being an error.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  // Four values, or six with the anisotropy; each set checked as a whole.
  auto* model = options::add_model<double>(
      app, "--model",
      [&cl, &s](const options::ModelValues<double>& m) {
        // The numbers go straight into the settings; cl.model is just the mark by which
        // check_combination knows that a model was given.
        s.model = m.values;
        cl.model = "given";
      },
      "the covariance model: nugget N2, sill H2, corner wavenumber Ko (1/km, along the major axis), nu; and for "
      "an anisotropic one ANGLE, the major axis's azimuth (degrees clockwise from north, [0, 180)), and RATIO, "
      "the minor range over the major ((0, 1]; 1 is isotropic)");
  model->type_name("N2,H2,Ko,nu[,ANGLE,RATIO]");
  auto* fit = app.add_option("--fit", cl.fit,
                             "read the model from a fit: fitgram's --result, bootgram's --json or mlfit's --result")
                  ->type_name("FILE");
  // Giving both is refused by the parser itself, which leaves check_combination only the case of
  // neither.
  model->excludes(fit);
  // The validator calls map_region for its Failure alone and drops the region; finish_options
  // converts the same text again.
  app.add_option("--region", cl.region, "the map's region in degrees (default: the samples' bounding box)")
      ->type_name("W/E/S/N")
      ->check(CLI::Validator([](std::string& t) { return text_slip(t, [&] { map_region(t); }); }, "", ""));
  app.add_option("--spacing", cl.spacing,
                 "node spacing in degrees, or in arc minutes or seconds as 1m, 30s (gridline registration)")
      ->type_name("DX[/DY]")
      ->check(CLI::Validator([](std::string& t) { return text_slip(t, [&] { parse_spacing(t); }); }, "", ""));
  // The default text serves the help only. The value used is the initialiser of
  // CommandLine::neighbours, so the two must change together. The lower limit of 1 also keeps a
  // negative count from reaching the unsigned cast in finish_options.
  add_value<int64_t>(app, "--neighbours", cl.neighbours, "the nearest samples used at each node (at least 1)",
                     [](int64_t k) { return k >= 1 ? "" : "at least 1 is needed"; })
      ->type_name("K")
      ->default_str("32");
  add_value<double>(app, "--max-distance", cl.max_km,
                    "no prediction where the nearest sample lies farther away (in the model's distance: km along the "
                    "major axis when anisotropic)",
                    [](double v) { return std::isfinite(v) && v > 0 ? "" : "wants a positive number of km"; })
      ->type_name("KM");
  options::add_detrend(app, s.detrend,
                       "krige the residuals from the least-squares line of grain size against depth (records without "
                       "a depth left out); the model must then be the detrended fit's");
  app.add_option("--depth-grid", s.depth_grid,
                 "with --detrend: the bathymetry grid that gives each node its depth, as cull fills a sample's")
      ->type_name("GRID");
  app.add_option("--output", s.output, "write the predicted mean grain size as a netCDF grid")->type_name("FILE.nc");
  app.add_option("--stddev", s.stddev, "write the kriging standard error as a netCDF grid")->type_name("FILE.nc");
  app.add_option("--cv", s.cv, "leave-one-out cross-validation at every sample, written as a table")->type_name("FILE");
  app.add_option("--result", s.result, "with --cv: write its summary as JSON")->type_name("FILE");
  samples::add_table_options(app, s.table_options);
  add_value<double>(app, "--exceed", s.exceed,
                    "the threshold of --probability, on the original scale (transformed as the values are)")
      ->type_name("VALUE");
  app.add_option("--probability", s.probability,
                 "with --exceed: write P(value > VALUE) from the kriged Gaussian (on the transformed scale with "
                 "--transform) as a netCDF grid")
      ->type_name("FILE.nc");
  // CLI11 runs this once the options are processed, so the check sees them all, in whatever order
  // they were typed.
  app.callback([&cl] { check_combination(cl); });
}

void finish_options(CommandLine& cl) {
  Settings& s = cl.settings;
  s.nb.k = static_cast<size_t>(cl.neighbours);
  // Without --max-distance the limit stays at Neighbourhood's own default.
  if (cl.max_km) s.nb.max_km = *cl.max_km;
  if (!cl.region.empty()) s.region = map_region(cl.region);
  if (!cl.spacing.empty()) s.spacing = parse_spacing(cl.spacing);
  if (!cl.fit.empty()) {
    s.fit_file = cl.fit;
    s.model = sv::model::read_fit(cl.fit);
    // s.detrend was set during parsing, so it can be held against what the fit records.
    check_fit_record(cl.fit, s.detrend);
  }
  // This comes last because it looks at the model, region and spacing filled in above.
  check_settings(s);
}

}  // namespace sv::krigmap
