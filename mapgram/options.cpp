/*
 * Ties mapgram's command line to the fields of Options through CLI11. Options whose absence has a
 * meaning go through add_given into a std::optional, so that run can tell one left out from one
 * typed with an empty value. The bindings refer to `o` itself, which must therefore outlive the
 * parse.
 */
#include "mapgram/options.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "mapgram/region.h"

namespace sv::mapgram {

namespace {
// An option whose value, when given, is stored in `out`.
CLI::Option* add_given(CLI::App& app, const std::string& name, std::optional<std::string>& out,
                       const std::string& help) {
  return app.add_option_function<std::string>(
      name, [&out](const std::string& v) { out = v; }, help);
}
}  // namespace

void declare_options(CLI::App& app, Options& o) {
  app.add_option("TABLE", o.table, "culled table, gridkrig's output, or a grid")->required();
  add_given(app, "--value", o.value,
            "what colours the dots: gs (default) or depth for a culled table, "
            "filtered (default) or measured for gridkrig's output, a column's name for a plain table");
  // The validator tests the text and leaves it as text; run parses it into a Region later. CLI11
  // takes a non-empty string from a validator as the error message.
  add_given(app, "--region", o.region, "W/E/S/N in degrees, west negative [the samples' extent; a grid's own]")
      ->check(CLI::Validator([](std::string& s) { return check_region(s); }, "W/E/S/N"));
  add_given(app, "--title", o.title, "title above the map [the value (a grid's z) and the file's name]");
  add_given(app, "--z-name", o.z_name,
            "what gridkrig's z (or a grid's) is, with its unit, for the colour bar "
            "[grain size (phi); a grid's header]");
  add_given(app, "--samples", o.samples, "over a grid: a culled table whose samples are drawn as dots");
  add_given(app, "--palette", o.palette,
            "a grid's palette: grain (grain size's) or sequential [sequential for a standard error]")
      ->check(CLI::IsMember({"grain", "sequential"}));
  sv::samples::add_table_options(app, o.table_options, false);
  // Bound to a plain string, so the default set in Options stands when the option is left out, and
  // the help shows it.
  app.add_option("--output", o.output, "the PostScript page")->capture_default_str();
  app.add_option("--png", o.png, "also render the page to this PNG file with Ghostscript");
}

}  // namespace sv::mapgram
