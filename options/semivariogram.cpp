#include "options/semivariogram.h"

#include <cmath>

#include "console/cli.h"

namespace sv::options {

namespace {

std::string max_lag_rule(float km) { return positive_km("the maximum lag", km); }

std::function<std::string(int32_t)> bins_rule(int32_t most) {
  return [most](int32_t n) {
    return n >= 1 && n <= most ? std::string() : "the number of bins must be from 1 to " + std::to_string(most);
  };
}

std::string start_index_rule(int32_t i) { return i >= 1 ? "" : "the start index counts from 1"; }

std::string tolerance_rule(double t) {
  return std::isfinite(t) && t > 0.0 && t <= 90.0 ? "" : "the tolerance must be more than 0 and at most 90 degrees";
}

}  // namespace

std::string positive_km(const std::string& what, float km) {
  return std::isfinite(km) && km > 0.0f ? "" : what + " must be a positive number of km";
}

CLI::Option* add_max_lag(CLI::App& app, std::optional<float>& out, const std::string& help) {
  return add_value<float>(app, "--max-lag", out, help, max_lag_rule)->type_name("KM");
}
CLI::Option* add_max_lag(CLI::App& app, float& out, const std::string& help) {
  return add_value<float>(app, "--max-lag", out, help, max_lag_rule)->type_name("KM");
}

CLI::Option* add_bins(CLI::App& app, std::optional<int32_t>& out, int32_t most, const std::string& help) {
  return add_value<int32_t>(app, "--bins", out, help, bins_rule(most))->type_name("N");
}
CLI::Option* add_bins(CLI::App& app, int32_t& out, int32_t most, const std::string& help) {
  return add_value<int32_t>(app, "--bins", out, help, bins_rule(most))->type_name("N");
}

CLI::Option* add_start_index(CLI::App& app, std::optional<int32_t>& out, const std::string& help) {
  return add_value<int32_t>(app, "--start-index", out, help, start_index_rule)->type_name("I");
}
CLI::Option* add_start_index(CLI::App& app, int32_t& out, const std::string& help) {
  return add_value<int32_t>(app, "--start-index", out, help, start_index_rule)->type_name("I");
}

CLI::Option* add_tolerance(CLI::App& app, std::optional<double>& out, const std::string& help) {
  return add_value<double>(app, "--tolerance", out, help, tolerance_rule)->type_name("DEG");
}
CLI::Option* add_tolerance(CLI::App& app, double& out, const std::string& help) {
  return add_value<double>(app, "--tolerance", out, help, tolerance_rule)->type_name("DEG");
}

CLI::Option* add_detrend(CLI::App& app, bool& out, const std::string& help) {
  return app.add_flag("--detrend", out, help);
}

void add_detrend_answer(CLI::App& app, std::optional<bool>& out, const std::string& yes_help,
                        const std::string& no_help) {
  auto* yes = app.add_flag_callback(
      "--detrend", [&out] { out = true; }, yes_help);
  auto* no = app.add_flag_callback(
      "--no-detrend", [&out] { out = false; }, no_help);
  yes->excludes(no);
}

}  // namespace sv::options
