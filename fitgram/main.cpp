#include <iostream>

#include "console/dialogue.h"
#include "console/program.h"
#include "run.h"

namespace {
const sv::ProgramInfo info{
    "fitgram",
    "Usage: fitgram\n"
    "\n"
    "Fits a von Karman semivariogram model (noise variance N2, von Karman\n"
    "variance H2, corner wavenumber Ko in 1/km, order nu) to an empirical\n"
    "semivariogram by repeated weighted least-squares steps, and reports the\n"
    "parameters with their standard errors. The questions are asked on\n"
    "standard output and answered one line each on standard input.\n"
    "\n"
    "Reads:  the semivariogram file named in the dialogue (a count line, then\n"
    "        lag in km, semivariance and pair count per line, as lagbin\n"
    "        writes it).\n"
    "Writes: varplot.ps in the working directory, replaced by every page\n"
    "        drawn (data, and the fitted or overlaid model).\n"
    "\n"
    "Environment:\n"
    "  VARPLOT_VIEWER  command run through the shell to show varplot.ps\n"
    "                  (default \"gs varplot.ps\"; empty shows nothing).\n"
    "\n"
    "Options: --help, --version.\n"};
}  // namespace

int main(int argc, char** argv) {
  return sv::run_program(argc, argv, info, [&] {
    sv::Dialogue dlg(std::cin, std::cout);
    sv::fitgram::run(dlg);
  });
}
