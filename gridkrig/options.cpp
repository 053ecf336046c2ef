#include "gridkrig/options.h"

#include <cmath>
#include <string>

#include "console/cli.h"

namespace sv::gridkrig {

namespace {
// A covariance value: a real as the free-format reader takes it, finite and
// above 0.
std::string positive(float v) { return std::isfinite(v) && v > 0.0f ? "" : "must be a positive number"; }
}  // namespace

void declare_options(CLI::App& app, Settings& set) {
  app.add_option("--input", set.input, "the samples to filter")->type_name("FILE")->capture_default_str();
  app.add_option("--output", set.output, "the filtered samples to write")->type_name("FILE")->capture_default_str();
  sv::add_value<float>(app, "--sill", set.cov.sill, "C0 of the covariance (default 0.5625)", positive)->type_name("C0");
  sv::add_value<float>(app, "--decay", set.cov.decay, "A of the covariance, 1/km (default 0.22)", positive)
      ->type_name("A");
}

}  // namespace sv::gridkrig
