// The options of a semivariogram's making and fitting that several programs
// share: the maximum lag, the number of bins, the first lag fitted, the
// tolerance of a direction, and detrending. Each program keeps its own help
// text (its question); the rule and the message for a refused value are one.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace sv::options {

// "" for a finite distance above 0, else "<what> must be a positive number of km".
std::string positive_km(const std::string& what, float km);

// --max-lag KM: the maximum lag, finite and above 0.
CLI::Option* add_max_lag(CLI::App& app, std::optional<float>& out, const std::string& help);
CLI::Option* add_max_lag(CLI::App& app, float& out, const std::string& help);

// --bins N: the number of distance bins, from 1 to `most`.
CLI::Option* add_bins(CLI::App& app, std::optional<int32_t>& out, int32_t most, const std::string& help);
CLI::Option* add_bins(CLI::App& app, int32_t& out, int32_t most, const std::string& help);

// --start-index I: the first lag fitted, counted from 1.
CLI::Option* add_start_index(CLI::App& app, std::optional<int32_t>& out, const std::string& help);
CLI::Option* add_start_index(CLI::App& app, int32_t& out, const std::string& help);

// --tolerance DEG: degrees either side of a direction, more than 0 and at most 90.
CLI::Option* add_tolerance(CLI::App& app, std::optional<double>& out, const std::string& help);
CLI::Option* add_tolerance(CLI::App& app, double& out, const std::string& help);

// --detrend: a flag. The dialogue's programs answer its question either
// way instead, with --detrend and --no-detrend (which exclude each other).
CLI::Option* add_detrend(CLI::App& app, bool& out, const std::string& help);
void add_detrend_answer(CLI::App& app, std::optional<bool>& out, const std::string& yes_help,
                        const std::string& no_help);

}  // namespace sv::options
