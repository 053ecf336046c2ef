// mlfit's command line, its run and what it prints and writes.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "fit.h"

namespace sv::mlfit {

struct Settings {
  std::string table;
  bool detrend = false;
  int32_t neighbours = 30;
  bool exact = false;
  std::optional<Theta> start;
  std::array<bool, 4> free{true, true, true, true};
  std::string result;  // empty: no JSON file
  int threads = 1;
  std::function<void(int iteration, double loglik)> progress;
};

// Declares the options on app, writing into s; their values are checked as
// they are parsed (status 2 on a bad one).
void declare_options(CLI::App& app, Settings& s);

// Reads the table, fits, prints the report on out and writes the result
// file. A Failure for unusable input.
void run(const Settings& s, std::ostream& out);

// The data that the likelihood takes from a culled table, with the number
// of records left out for want of a depth; a Failure when fewer than 3
// records remain or all lie at one position.
Data load(const std::string& table, bool detrend, size_t* dropped = nullptr);

// The start without --start: N2 a tenth and H2 nine tenths of the variance
// about the least-squares mean, Ko = 10 / extent, nu = 0.5 (run() then
// chooses Ko by the likelihood among 1, 3.16, 10, ..., 10^4 / extent).
Theta default_start(const Data& d, double extent_km);

}  // namespace sv::mlfit
