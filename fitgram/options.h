// fitgram's command line: every option answers one question of the dialogue.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "fitgram/run.h"

namespace sv::fitgram {

// The program's layer speaks the fit core's vocabulary.
using namespace sv::fitcore;

// Declares the options on `app`, each with the question it answers, read
// into `o` by the suite's option reader (numbers round exactly as typed
// answers do). Values the dialogue would refuse (a maximum lag that is not
// positive, fewer than one step, starting values outside the model's domain:
// N2 < 0, H2 <= 0, Ko <= 0, nu outside (0, 1), or not finite) end the parse,
// as does a direction given twice once folded into [0, 180).
// The start index is checked against the selection once the file is read.
// Outputs (--result) are checked once parsed, by check_outputs.
void declare_options(CLI::App& app, Options& o);

// A Failure when the result file cannot be written.
void check_outputs(const Options& o);

}  // namespace sv::fitgram
