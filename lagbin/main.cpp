/*
 * Starts lagbin: one Answers object is filled by the parse, and run_program then calls the lambda,
 * which turns it into RunOptions and holds the dialogue on standard input and output. The lambda
 * copies the answers, so it has to run after the parse is complete. The thread count, the progress
 * line and the stream for warnings are settled here, which leaves run free of the environment and
 * the terminal.
 */
#include <iostream>

#include "console/cli.h"
#include "console/progress.h"
#include "lagbin.h"

namespace {

// The limits quoted in the summary are plain text, not taken from the constants: a change to
// samples::kMaxBins, for instance, has to be carried over here by hand.
const sv::ProgramInfo info{.name = "lagbin",
                           .summary =
                               "Computes the empirical semivariogram of mean grain size from a culled\n"
                               "sample table: half squared differences of all sample pairs, binned by\n"
                               "distance. Asks on standard output, reads the answers from standard input:\n"
                               "maximum lag (km), number of bins (1 to 500), input table, output file,\n"
                               "and whether to remove a linear trend against water depth first. An option\n"
                               "answers its question, which is then not asked; given every answer, lagbin\n"
                               "reads nothing from standard input.\n"
                               "\n"
                               "Reads   the culled table: header line, then per sample lat, lon, depth,\n"
                               "        gravel, sand, mud, clay, mean grain size, sorting (free format).\n"
                               "Writes  the semivariogram file: the number of bins written, then for each\n"
                               "        bin with at least 5 pairs its centre (km), semivariance and pairs.\n"
                               "Detrending writes dg.out (depth, grain size), runs\n"
                               "        trend1d dg.out -Fxr -N2 >! dg_dt.out\n"
                               "        with tcsh and reads the residuals back from dg_dt.out. GMT's gmt\n"
                               "        driver stands in for trend1d when no trend1d is on the PATH.\n"
                               "\n"
                               "A warning goes to standard error when pairs within the maximum lag include\n"
                               "samples poleward of 80 degrees, where the flat-earth distance misjudges lags.\n"
                               "A record whose position or grain size is not finite, or whose latitude lies\n"
                               "beyond the poles, is refused with its line.\n"
                               "No output is written over the input table.\n"
                               "\n"
                               "--direction writes semivariograms of the pairs in given directions (one\n"
                               "file each when there are several), --map the semivariogram map: a netCDF\n"
                               "grid of semivariance over east and north offsets in km.\n",
                           .threads_env = "LAGBIN_THREADS",
                           .threads_work = "the pair loop",
                           .progress_line = true};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  // The callbacks that declare_options registers write through a reference to this object, so it
  // must live until the parse is over.
  sv::lagbin::Answers options;
  sv::lagbin::declare_options(app, options);
  return sv::run_program(argc, argv, info, app, [&] {
    sv::lagbin::RunOptions opt;
    opt.given = options;
    opt.threads = sv::thread_count(info);
    // Standard error, so that warnings stay out of the dialogue on standard output.
    opt.warnings = &std::cerr;
    const sv::ProgressLine line("lagbin");
    // Without an active line progress stays empty. The line is captured by value because opt is
    // declared first and so outlives the local.
    if (line.active()) opt.progress = [line](double f) { line.percent("binning pairs", f); };
    sv::Dialogue dlg(std::cin, std::cout);
    sv::lagbin::run(dlg, opt);
  });
}
