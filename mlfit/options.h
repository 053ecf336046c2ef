// mlfit's command line: the settings of one run and the options that set them.
#pragma once
#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "mlfit/fit.h"
#include "samples/plain_table.h"

namespace sv::mlfit {

struct Settings {
  std::string table;
  bool detrend = false;
  int32_t neighbours = 30;
  bool exact = false;
  std::optional<Theta> start;
  std::array<bool, 4> free{true, true, true, true};
  // --anisotropic: angle and ratio too; their start (from six --start values)
  // and free codes (from six --free codes).
  bool anisotropic = false;
  std::optional<std::array<double, 2>> start_axes;
  std::array<bool, 2> free_axes{true, true};
  bool six_free = false;
  std::string result;                   // empty: no JSON file
  samples::TableOptions table_options;  // the column, missing values and transform
  int threads = 1;
  std::function<void(int iteration, double loglik)> progress;
  // Notes and warnings (records left out, samples near the poles); none when null.
  std::ostream* warnings = nullptr;
};

// Declares the options on app, writing into s; their values are checked as
// they are parsed (status 2 on a bad one).
void declare_options(CLI::App& app, Settings& s);

}  // namespace sv::mlfit
