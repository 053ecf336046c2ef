/*
 * Hands the command line to the suite's runner together with a lambda that holds the whole job:
 * check the settings, run the bootstrap, then print and write the results. The parser fills the
 * options object and the lambda reads it, so the lambda has to run after parsing.
 */
#include <iostream>

#include "console/cli.h"
#include "console/progress.h"
#include "options.h"
#include "report.h"

namespace {

// The sample limit and the wave count in the usage text are typed out, not taken from kExactLimit
// and kWaves, so a change to either has to be repeated here.
const sv::ProgramInfo info{
    .name = "bootgram",
    .summary =
        "Usage: bootgram TABLE --max-lag KM --bins N [--detrend] --fit-lag KM [--start-index I]\n"
        "                --model N2,H2,Ko,nu --free C,C,C,C [--weights] [--replicates R] [--seed S]\n"
        "                [--json FILE] [--page]\n"
        "       bootgram TABLE ... --directions D,D,... [--tolerance DEG]\n"
        "                --model N2,H2,Ko,nu,ANGLE,RATIO --free C,C,C,C,C,C ...\n"
        "\n"
        "How well do the data fix the von Karman model? Computes the semivariogram of\n"
        "the culled table as lagbin does, fits it with fitgram's damped fit, then draws\n"
        "R data sets from the fitted model at the sample positions (exactly for up to\n"
        "10,000 samples, by 2000 random waves beyond), bins and refits each the same\n"
        "way, and prints per quantity (N2, H2, Ko, nu, lo) the fit, the bootstrap\n"
        "standard error and the 2.5, 16, 50, 84 and 97.5 % points. With --directions,\n"
        "the directional semivariograms are fitted jointly for the anisotropic model,\n"
        "the replicates drawn from it, and the angle and the ratio are reported too.\n"
        "\n"
        "Writes: the JSON file of --json; varplot.ps with --page (shown through\n"
        "        VARPLOT_VIEWER, default \"gs varplot.ps\"; empty shows nothing).\n",
    .threads_env = "BOOTGRAM_THREADS",
    .threads_work = "the replicates",
    .progress_line = true};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  sv::bootgram::CommandLine options;
  sv::bootgram::declare_options(app, options);
  return sv::run_program(argc, argv, info, app, [&] {
    // Comes before run so that a refused setting or output path ends the program before any
    // simulation.
    sv::bootgram::finish_options(options);
    sv::bootgram::RunOptions opt;
    opt.threads = sv::thread_count(info);
    const sv::ProgressLine line("bootgram");
    // The callback keeps its own copy of line; when line is not active the function stays empty.
    if (line.active()) opt.progress = [line](int32_t done, int32_t total) { line.count("replicate", done, total); };
    const sv::bootgram::Result r = sv::bootgram::run(options.settings, opt);
    sv::bootgram::report(std::cout, options.settings, r, options.json, options.page);
  });
}
