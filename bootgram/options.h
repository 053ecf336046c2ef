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

// The page that --page draws, in the working folder.
inline constexpr const char* kPageFile = "varplot.ps";

// Converts the option texts into cl.settings and checks them (a Failure
// naming the option when a value is unusable), and refuses outputs that
// would replace the table or each other.
void finish_options(CommandLine& cl);

// Whether two names lead to one file, existing or still to be written.
bool same_output(const std::string& a, const std::string& b);

}  // namespace sv::bootgram
