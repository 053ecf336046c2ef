/*
 * Declares the options on a CLI11 app, then hands run_program a callback that draws the page and
 * afterwards shows it. The parse and the callback share one Options object by reference, so it is
 * declared before both and outlives them. A Failure thrown while drawing leaves the callback
 * before the viewer is started, and the viewer gets the page under its final name rather than the
 * scratch copy.
 */
#include <iostream>

#include "console/cli.h"
#include "mapgram.h"
#include "mapgram/options.h"
#include "plot/page.h"

namespace {

const sv::ProgramInfo info{"mapgram",
                           "Draws a map page of the samples of a culled table (cull's output) or of\n"
                           "gridkrig's output: coastline and land, the samples as dots coloured by one\n"
                           "value, a colour bar, a degree frame and a title. The kind of table is\n"
                           "recognised from its first line. Samples whose value is -99 are left out\n"
                           "and counted. A grid (netCDF, as krigmap writes, or any grid GMT reads) is\n"
                           "drawn as an image under the coastline instead, nodes without a value left\n"
                           "white. A grid whose axes are both in km (lagbin's semivariogram map) is\n"
                           "drawn on a plain frame of east and north offsets instead, without coastline.\n"
                           "The page is shown with $VARPLOT_VIEWER (empty: not shown),\n"
                           "else with \"gs PAGE\"."};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  sv::mapgram::Options options;
  sv::mapgram::declare_options(app, options);
  return sv::run_program(argc, argv, info, app, [&] {
    sv::mapgram::run(options, std::cout);
    sv::plot::show(sv::mapgram::shell_word(options.output));
  });
}
