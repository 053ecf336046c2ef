#include <cmath>
#include <iostream>

#include "console/cli.h"
#include "gridkrig.h"

namespace {
const sv::ProgramInfo info{"gridkrig",
                           "Filters scattered samples by 20 passes of sequential kriging in a weighted\n"
                           "random order (covariance C(h) = C0 exp(-A h), h in km; up to 10 neighbours)\n"
                           "and writes the average of each sample's 20 filtered values.\n"
                           "Reads  ../atl.dir/li_map.dir/lishelf_rc.xyzgr  (x y d z s per sample)\n"
                           "Writes ../atl.dir/li_map.dir/lishelf_res.xyzg  (x y d average z)\n"
                           "Both paths are relative to the working directory; --input and --output\n"
                           "name others. No questions are asked. The output is never written over\n"
                           "the input.\n"
                           "Environment: GRIDKRIG_THREADS  threads for the kriging updates (default: all\n"
                           "        cores; SEDVARIO_THREADS sets every program's); the output does not\n"
                           "        depend on it.\n"};

// A covariance value: a real as the free-format reader takes it, finite and
// above 0.
std::string positive(float v) { return std::isfinite(v) && v > 0.0f ? "" : "must be a positive number"; }
}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  sv::gridkrig::Settings set;
  app.add_option("--input", set.input, "the samples to filter")->type_name("FILE")->capture_default_str();
  app.add_option("--output", set.output, "the filtered samples to write")->type_name("FILE")->capture_default_str();
  sv::add_value<float>(app, "--sill", set.cov.sill, "C0 of the covariance (default 0.5625)", positive)->type_name("C0");
  sv::add_value<float>(app, "--decay", set.cov.decay, "A of the covariance, 1/km (default 0.22)", positive)
      ->type_name("A");
  return sv::run_program(argc, argv, info, app, [&] { sv::gridkrig::run(std::cout, set); });
}
