// fitgram's command line: every option answers one question of the dialogue.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "run.h"

namespace sv::fitgram {

// The option values as typed; numbers are read by the suite's own reader so
// that they round exactly as typed answers do.
struct OptionText {
  std::string file, max_lag, start_index, start, codes, steps, result;
  bool weights = false, no_weights = false, damped = false, plot = false, no_plot = false;
};

// Declares the options on `app`, each with the question it answers.
void add_options(CLI::App& app, OptionText& text);

// The typed options, checked as the dialogue checks its answers (a positive
// maximum lag, at least one step); a Failure naming the option and its value
// otherwise. Starting values outside the model's domain (N2 < 0, H2 <= 0,
// Ko <= 0, nu outside (0, 1), or not finite) are refused by the parse itself,
// with status 2. The start index is checked against the selection once the
// file is read.
Options parse_options(const OptionText& text);

}  // namespace sv::fitgram
