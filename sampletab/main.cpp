/*
 * Command-line entry point that hands run_program the help text, the option parser and a callback,
 * which runs the conversion on the chosen input and output with standard output for its messages.
 */
#include <iostream>

#include "console/cli.h"
#include "sampletab.h"
#include "sampletab/options.h"

namespace {

// Adjacent literals join into one string, so each line carries its own \n, and a comma between two
// of them would start another member of the struct.
const sv::ProgramInfo info{"sampletab",
                           "Turns the raw comma-separated extract of the sediment database into the\n"
                           "sample table. Asks nothing; works in the current directory.\n"
                           "\n"
                           "Reads  PAC_EXT.TXT   header line, then one sample per line; only the first\n"
                           "                     140 characters count. Fields used: 1 lat, 2 lon,\n"
                           "                     3 depth, 4 top, 5 base, 7 data key, 12-15 gravel, sand,\n"
                           "                     mud, clay percentages, 16 mean grain size, 17 sorting.\n"
                           "Writes pac_ext.data  header line, then one fixed-width record per sample\n"
                           "                     with a mean grain size (not -99), a non-zero data key\n"
                           "                     and a position strictly inside 32..49 N, 127..116 W.\n"
                           "\n"
                           "Prints \"oops\" for a line with fewer than 18 commas; a line with fewer than\n"
                           "17 is skipped. An unreadable field stops the run with an error naming the\n"
                           "line, and an earlier pac_ext.data is then left as it was. The output is\n"
                           "never written over the input.\n"};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  sv::sampletab::Files options;
  sv::sampletab::declare_options(app, options);
  // The lambda holds options by reference and reads the paths only when it is called, so it sees
  // what parsing has stored by then. Capturing by value would freeze the paths as they stand
  // before run_program starts.
  return sv::run_program(argc, argv, info, app, [&] { sv::run_sampletab(options.input, options.output, std::cout); });
}
