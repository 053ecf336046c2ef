// krigmap's command line: the options, their checks and the settings they give.
#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "run.h"

namespace sv::krigmap {

struct CommandLine {
  Settings settings;
  // Option texts, converted after parsing so that a bad one is named with
  // the reason.
  std::string model, fit, region, spacing;  // model: "given" once --model is read
  int64_t neighbours = 32;
  std::optional<double> max_km;
};

void declare_options(CLI::App& app, CommandLine& cl);

// A Failure naming the fit file when it records a fit that failed (its
// "stopped" one of the failures), or (as mlfit's result does, in "detrend")
// a fit made with detrending and the run is without it, or the reverse; a
// file that records nothing is taken as it is.
void check_fit_record(const std::string& fit, bool detrend);

// Converts the texts into cl.settings (reading the fit file) and checks
// them; a Failure naming the option when a value is unusable.
void finish_options(CommandLine& cl);

}  // namespace sv::krigmap
