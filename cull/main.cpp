/*
 * Starts the program: declares the command-line options on a CLI11 app, then hands the arguments,
 * the help text and the work to run_program, whose result becomes the exit status. The work is a
 * single call to run_cull with the three file names and std::cout as its screen.
 */
#include <iostream>

#include "console/cli.h"
#include "cull.h"
#include "cull/options.h"

namespace {

// Adjacent string literals join into one, so each line of the text needs its own newline. The
// surface limits 0.5 and 2.0 and the treatment of -99 are restated here by hand, so a change to
// is_surface, merge_value or fill_depths needs a change here too.
const sv::ProgramInfo info{"cull",
                           "Keeps the surface samples of the sample table, merges consecutive samples\n"
                           "at one position, fills missing water depths from the bathymetry grid and\n"
                           "writes the culled table. Asks nothing; works in the current directory.\n"
                           "\n"
                           "Reads  pac_bathy.asc   the bathymetry grid (--grid): an ESRI ASCII grid,\n"
                           "                       six header lines (ncols, nrows, xllcorner or\n"
                           "                       xllcenter, yllcorner or yllcenter, cellsize,\n"
                           "                       nodata_value, in any letter case), then integer\n"
                           "                       rows, north first, the first node at xll/yll; or\n"
                           "                       any grid GMT reads (netCDF, GMT's native formats),\n"
                           "                       recognised by its content; NaN nodes are nodata.\n"
                           "       pac_ext.data    the sample table written by sampletab. A surface\n"
                           "                       sample has top < 0.5 and base < 2.0.\n"
                           "Writes pac_ext_sf.txt  header line, then one fixed-width record per group\n"
                           "                       of consecutive samples at one position: the first\n"
                           "                       depth (-99 filled from the grid where its cell is\n"
                           "                       inside and free of nodata), mean percentages and\n"
                           "                       means of grain size and sorting, -99 ignored.\n"
                           "\n"
                           "Prints one line: ncols nrows xllcorner yllcorner cellsize nodata_value.\n"
                           "An unreadable file stops the run with an error naming the file and line,\n"
                           "and an earlier pac_ext_sf.txt is then left as it was. The output is never\n"
                           "written over an input.\n"};

}  // namespace

// The lambda holds options by reference, so it uses the file names as they stand when run_program
// calls it, not as they were when the lambda was made. options is a local of main and outlives
// that call.
int main(int argc, char** argv) {
  CLI::App app;
  sv::cull::Files options;
  sv::cull::declare_options(app, options);
  return sv::run_program(argc, argv, info, app,
                         [&] { sv::run_cull(options.grid, options.input, options.output, std::cout); });
}
