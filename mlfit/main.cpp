/*
 * Turns one command line into one fit. The options are bound to a Settings object, and run_program
 * receives the parser together with a callback that does the work. That callback first fills in
 * the fields no option sets (threads, warning stream, progress function) and then calls run with
 * standard output.
 */
#include <iostream>

#include "cluster/cluster.h"
#include "console/cli.h"
#include "console/format.h"
#include "console/progress.h"
#include "mlfit/options.h"
#include "mlfit/run.h"

namespace {

const sv::ProgramInfo info{
    .name = "mlfit",
    .summary =
        "Usage: mlfit TABLE [--detrend] [--neighbours M | --exact] [--anisotropic]\n"
        "             [--start N2,H2,Ko,nu[,angle,ratio]] [--free C,C,C,C[,C,C]] [--result FILE]\n"
        "\n"
        "Fits the von Karman model with noise (N2, H2, Ko, nu) to the grain sizes of\n"
        "the culled table by maximum likelihood on the samples themselves, the mean\n"
        "(a constant, or a + b*depth with --detrend) profiled out by generalised least\n"
        "squares. The likelihood is Vecchia's approximation: the samples in maxmin\n"
        "order, each conditioned on its M nearest predecessors; --exact takes the full\n"
        "likelihood instead. Fisher scoring; prints each parameter with its standard\n"
        "error from the Fisher information, lo, the log-likelihood, the iterations and\n"
        "why the fit stopped. --anisotropic fits the major axis's angle and the ratio\n"
        "of the minor range over the major too, the neighbours chosen in the\n"
        "estimate's metric.\n"
        "\n"
        "Writes: the JSON file of --result.\n",
    .threads_env = "MLFIT_THREADS",
    .threads_work = "the likelihood",
    .progress_line = true};

}  // namespace

int main(int argc, char** argv) {
  // Under mpirun: MPI for the run, rank 0 alone speaking.
  const sv::cluster::Session ranks;
  CLI::App app;
  // Lives in main because the option callbacks and the lambda below both hold references to it, so
  // it has to outlast run_program.
  sv::mlfit::Settings options;
  sv::mlfit::declare_options(app, options);
  return sv::run_program(
      argc, argv, info, app, sv::cluster::guarded([&] {
        options.threads = sv::thread_count(info);
        options.warnings = &std::cerr;
        const sv::ProgressLine line("mlfit");
        // When the line is inactive, progress stays an empty function. The closure keeps its own
        // copy of line, since options outlives this callback's locals.
        if (line.active())
          options.progress = [line](int it, double loglik) {
            line.show("iteration " + std::to_string(it) + ", log-likelihood " + sv::num(loglik) + "   ");
          };
        sv::mlfit::run(options, std::cout);
        // Reached only when run returns; an exception from it skips this call.
        line.finish();
      }));
}
