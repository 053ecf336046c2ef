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
  // --model and --free given with six values (the anisotropic form's).
  bool six_model = false, six_free = false;
};

// Declares the options on app, writing into cl: numbers by the suite's
// option reader, each checked as it is read, and the fit lag against the
// maximum lag once all are.
void declare_options(CLI::App& app, CommandLine& cl);

// The page that --page draws, in the working folder.
inline constexpr const char* kPageFile = "varplot.ps";

// Refuses outputs that would replace the table or each other, or cannot be
// written, before any work.
void finish_options(CommandLine& cl);

}  // namespace sv::bootgram
