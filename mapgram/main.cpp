#include <iostream>

#include "console/cli.h"
#include "mapgram.h"
#include "plot/page.h"
#include "region.h"

int main(int argc, char** argv) {
  const sv::ProgramInfo info{"mapgram",
                             "Draws a map page of the samples of a culled table (cull's output) or of\n"
                             "gridkrig's output: coastline and land, the samples as dots coloured by one\n"
                             "value, a colour bar, a degree frame and a title. The kind of table is\n"
                             "recognised from its first line. Samples whose value is -99 are left out\n"
                             "and counted. A grid (netCDF, as krigmap writes, or any grid GMT reads) is\n"
                             "drawn as an image under the coastline instead, nodes without a value left\n"
                             "white. The page is shown with $VARPLOT_VIEWER (empty: not shown),\n"
                             "else with \"gs PAGE\"."};
  CLI::App app;
  sv::mapgram::Options o;
  std::string value, region, title, z_name, samples, palette;
  app.add_option("TABLE", o.table, "culled table, gridkrig's output, or a grid")->required();
  app.add_option("--value", value,
                 "what colours the dots: gs (default) or depth for a culled table, "
                 "filtered (default) or measured for gridkrig's output")
      ->check(CLI::IsMember({"gs", "depth", "filtered", "measured"}));
  app.add_option("--region", region, "W/E/S/N in degrees, west negative [the samples' extent; a grid's own]")
      ->check(CLI::Validator([](std::string& s) { return sv::mapgram::check_region(s); }, "W/E/S/N"));
  app.add_option("--title", title, "title above the map [the value (a grid's z) and the file's name]");
  app.add_option("--z-name", z_name,
                 "what gridkrig's z (or a grid's) is, with its unit, for the colour bar "
                 "[grain size (phi); a grid's header]");
  app.add_option("--samples", samples, "over a grid: a culled table whose samples are drawn as dots");
  app.add_option("--palette", palette,
                 "a grid's palette: grain (grain size's) or sequential [sequential for a standard error]")
      ->check(CLI::IsMember({"grain", "sequential"}));
  app.add_option("--output", o.output, "the PostScript page")->capture_default_str();
  app.add_option("--png", o.png, "also render the page to this PNG file with Ghostscript");
  return sv::run_program(argc, argv, info, app, [&] {
    if (app.count("--value")) o.value = value;
    if (app.count("--region")) o.region = region;
    if (app.count("--title")) o.title = title;
    if (app.count("--z-name")) o.z_name = z_name;
    if (app.count("--samples")) o.samples = samples;
    if (app.count("--palette")) o.palette = palette;
    sv::mapgram::run(o, std::cout);
    sv::plot::show(sv::mapgram::shell_word(o.output));
  });
}
