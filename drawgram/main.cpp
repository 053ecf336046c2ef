/*
 * Hands the command line and the console to the drawing code: options are declared on a parser,
 * bound to one Answers object, and the dialogue then runs on standard input and output with
 * whatever the options filled in. The help text is kept here, while the handling of a run's start
 * and errors is left to run_program.
 */
#include <iostream>

#include "console/cli.h"
#include "console/dialogue.h"
#include "drawgram.h"
#include "options.h"

namespace {

const sv::ProgramInfo info{"drawgram",
                           "Draws up to five semivariogram files on one PostScript page, with axis\n"
                           "limits and tick counts of your choice, an optional stretch of the lags of\n"
                           "the second file and optional von Karman model lines, one per file.\n"
                           "The questions are asked on standard output and answered on standard input;\n"
                           "an option answers its question, which is then not asked. Given the files,\n"
                           "--y and --x, drawgram draws one page and asks nothing.\n"
                           "\n"
                           "Reads:   the semivariogram files you name (a count line, then lag,\n"
                           "         semivariance and pair count on each line).\n"
                           "Writes:  varplot.ps in the working directory, replaced by every page.\n"
                           "\n"
                           "After every page the viewer runs through the shell: \"gs varplot.ps\", or\n"
                           "the command in VARPLOT_VIEWER when that is set (set but empty: no viewer).\n"
                           "A file that is varplot.ps itself, however named, is refused.\n"};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  sv::drawgram::Options options;
  // The option callbacks keep a reference to options.given, so options has to stay alive and in
  // place until parsing is over. The body below captures it by reference too, and so sees the
  // parsed values when it runs.
  sv::drawgram::declare_options(app, options.given);
  return sv::run_program(argc, argv, info, app, [&] {
    sv::Dialogue dlg(std::cin, std::cout);
    sv::drawgram::run(dlg, options);
  });
}
