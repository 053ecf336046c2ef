// bootgram's command line: the options, their checks and the settings they give.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "bootstrap.h"

namespace sv::bootgram {

struct CommandLine {
  Settings settings;
  std::string json;  // empty: no JSON file
  bool page = false;
  // The texts of the real-valued options, read in single precision after
  // parsing (CLI11's own conversion would go through double).
  std::string max_lag, fit_lag, model, free;
};

// Declares the options on app, writing into cl.
void declare_options(CLI::App& app, CommandLine& cl);

// Converts the option texts into cl.settings and checks them (a Failure
// naming the option when a value is unusable).
void finish_options(CommandLine& cl);

}  // namespace sv::bootgram
