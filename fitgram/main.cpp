/*
 * Entry point of the program: it declares the options on a parser, then hands the parser and a
 * callback to the suite's runner. The callback holds the real work, an early check of the output
 * path followed by the question-and-answer run on standard input and output. Both share one
 * options object, which the parser fills and the callback reads by reference.
 */
#include <iostream>

#include "console/cli.h"
#include "console/dialogue.h"
#include "options.h"
#include "run.h"

namespace {
// A run that asks nothing needs neither --steps nor --plot: it falls back to 20 steps and draws no
// page.
const sv::ProgramInfo info{"fitgram",
                           "Fits a von Karman semivariogram model (noise variance N2, von Karman\n"
                           "variance H2, corner wavenumber Ko in 1/km, order nu) to an empirical\n"
                           "semivariogram by repeated weighted least-squares steps, and reports the\n"
                           "parameters with their standard errors. The questions are asked on\n"
                           "standard output and answered one line each on standard input; each\n"
                           "option below answers its question, which is then not asked. With\n"
                           "SVFILE, --max-lag, --start-index, --start, --free and --weights or\n"
                           "--no-weights a run asks nothing.\n"
                           "\n"
                           "Reads:  the semivariogram file (a count line, then lag in km,\n"
                           "        semivariance and pair count per line, as lagbin writes it).\n"
                           "Writes: varplot.ps in the working directory, replaced by every page\n"
                           "        drawn (data, and the fitted or overlaid model); with --result,\n"
                           "        the last report as JSON.\n"
                           "\n"
                           "Environment:\n"
                           "  VARPLOT_VIEWER  command run through the shell to show varplot.ps\n"
                           "                  (default \"gs varplot.ps\"; empty shows nothing).\n"};
}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  sv::fitgram::Options options;
  sv::fitgram::declare_options(app, options);
  return sv::run_program(argc, argv, info, app, [&] {
    // Checked before the first question, so an unwritable result path costs the user no answers.
    sv::fitgram::check_outputs(options);
    sv::Dialogue dlg(std::cin, std::cout);
    sv::fitgram::run(dlg, options);
  });
}
