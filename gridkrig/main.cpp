/*
 * Binds the command line to one Settings object, then hands sv::run_program a callback that runs
 * the kriging with it.
 */
#include <iostream>

#include "console/cli.h"
#include "gridkrig.h"
#include "gridkrig/options.h"

namespace {
// The summary is fixed text, so its pass count, neighbour limit and paths must be edited by hand
// when the code's values change.
const sv::ProgramInfo info{.name = "gridkrig",
                           .summary =
                               "Filters scattered samples by 20 passes of sequential kriging in a weighted\n"
                               "random order (covariance C(h) = C0 exp(-A h), h in km; up to 10 neighbours)\n"
                               "and writes the average of each sample's 20 filtered values.\n"
                               "Reads  ../atl.dir/li_map.dir/lishelf_rc.xyzgr  (x y d z s per sample)\n"
                               "Writes ../atl.dir/li_map.dir/lishelf_res.xyzg  (x y d average z)\n"
                               "Both paths are relative to the working directory; --input and --output\n"
                               "name others. No questions are asked. The output is never written over\n"
                               "the input.\n",
                           .threads_env = "GRIDKRIG_THREADS",
                           .threads_work = "the kriging updates"};
}  // namespace

// The options write into `options` and the callback captures it by reference, so it must outlive
// run_program.
int main(int argc, char** argv) {
  CLI::App app;
  sv::gridkrig::Settings options;
  sv::gridkrig::declare_options(app, options);
  return sv::run_program(argc, argv, info, app, [&] {
    // Set here because declare_options offers no thread option.
    options.threads = sv::thread_count(info);
    sv::gridkrig::run(std::cout, options);
  });
}
