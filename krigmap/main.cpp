/*
 * Sets up the command line program and hands control to the kriging run. The options are declared
 * on the parser first; the callback given to run_program then completes them, picks the thread
 * count and the progress reporting, and calls run. The report goes to standard output and warnings
 * to standard error, so redirecting one leaves the other alone.
 */
#include <iostream>

#include "cluster/cluster.h"
#include "console/cli.h"
#include "console/progress.h"
#include "options.h"
#include "run.h"

namespace {

// The usage text states the distance rule users rely on, so it has to change along with the model
// code. For example, with RATIO 0.5 an offset of 10 km across the major axis counts as 20 km,
// while 10 km along it stays 10.
const sv::ProgramInfo info{
    .name = "krigmap",
    .summary =
        "Usage: krigmap TABLE (--model N2,H2,Ko,nu[,ANGLE,RATIO] | --fit FILE) [--region W/E/S/N]\n"
        "               [--spacing DX[/DY]] [--neighbours K] [--max-distance KM]\n"
        "               [--detrend [--depth-grid GRID]]\n"
        "               [--output FILE.nc] [--stddev FILE.nc] [--cv FILE [--result FILE]]\n"
        "\n"
        "A map of mean grain size from the culled table by ordinary kriging: at each\n"
        "node of a regular grid (gridline registration, nodes at W + i*DX, S + j*DY)\n"
        "the K samples nearest by lagbin's distance, an unknown constant mean, and the\n"
        "von Karman covariance: N2 + H2 of a measurement, H2*rho(Ko*d) of two d km\n"
        "apart (H2 at one position: N2 is each measurement's own error). With an\n"
        "anisotropic model (ANGLE of the major axis, RATIO of the ranges < 1) d is the\n"
        "offset's length with its part across the major axis divided by RATIO, for\n"
        "the neighbours, the covariances and --max-distance alike. It predicts a new\n"
        "measurement at each node, its standard error N2 included; a node on the one\n"
        "sample of a position gets that sample's value with standard error 0. With\n"
        "--detrend the residuals from the line of grain size against depth are\n"
        "kriged and the line is added back at each node's depth (from --depth-grid,\n"
        "as cull fills a sample's); the model must then be the detrended fit's (a\n"
        "fit that records how it was made is checked). --cv predicts every sample\n"
        "from the others and prints n, the mean error, the RMSE, and the mean of z\n"
        "and of z^2, z = (measured - predicted)/standard error; mean z^2 near 1\n"
        "means honest standard errors.\n"
        "\n"
        "Writes: the netCDF grids of --output and --stddev; the table of --cv;\n"
        "        the JSON summary of --result. Records without a grain size are left out.\n",
    .threads_env = "KRIGMAP_THREADS",
    .threads_work = "the predictions",
    .progress_line = true};

}  // namespace

int main(int argc, char** argv) {
  // Under mpirun: MPI for the run, rank 0 alone speaking.
  const sv::cluster::Session ranks;
  CLI::App app;
  // The callback holds this by reference, so it has to outlive the run_program call.
  sv::krigmap::CommandLine options;
  sv::krigmap::declare_options(app, options);
  return sv::run_program(argc, argv, info, app, sv::cluster::guarded([&] {
                           // Done inside the guarded callback, so a Failure thrown here takes the
                           // same route as one from run.
                           sv::krigmap::finish_options(options);
                           sv::krigmap::RunOptions opt;
                           opt.threads = sv::thread_count(info);
                           opt.warnings = &std::cerr;
                           const sv::ProgressLine line("krigmap");
                           // When the line is inactive, progress stays an empty function.
                           // parallel_chunks tests for that: given none, its calling thread works
                           // too instead of only reporting. The lambda keeps its own copy of line.
                           if (line.active())
                             opt.progress = [line](const char* stage, int64_t done, int64_t total) {
                               line.count(stage, done, total);
                             };
                           sv::krigmap::run(options.settings, opt, std::cout);
                         }));
}
