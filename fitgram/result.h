// The machine-readable record of a fit: the last printed report and how it
// was reached, as a JSON file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fitcore/inversion.h"

namespace sv::fitgram {

// The program's layer speaks the fit core's vocabulary.
using namespace sv::fitcore;

struct FitRecord {
  Params params{};    // parameters of the last report
  StepResult last{};  // its errors, lo, and the misfit line before it
  int32_t steps = 0;  // steps since the parameters were entered
  bool converged = false;
  // Why the steps ended: the damped fit's reason ("converged", "at a bound",
  // "steps used up", "evaluations used up", or why it failed), or for the
  // plain steps "steps used" or "nu left (0, 1)".
  std::string stopped;
  bool damped = false;
  bool weights = false;  // pair-count weights ("include covariance?" yes)
  float max_lag = 0;
  int32_t start_index = 0;
  int32_t lags = 0;
  // The directional fit's: angle and ratio with their errors, and each
  // file with its direction.
  struct Anisotropy {
    float angle, angle_error, ratio, ratio_error;
  };
  std::optional<Anisotropy> anisotropy;
  std::vector<std::string> files;
  std::vector<double> directions;
};

// The record as JSON text: {"N2": {"value": x, "error": e}, ..., "lo": {...},
// "misfit", "mean_pairs", "steps", "converged", "stopped", "damped", "weights",
// "max_lag", "start_index", "lags"}; the directional fit adds "angle" and
// "ratio" after "lo", and "files" and "directions" at the end. Reals are written as the report prints
// them (the shortest text that reads back to the same float).
std::string result_json(const FitRecord& r);

// Writes the JSON whole under `path` (temporary name, then rename).
void write_result(const std::string& path, const FitRecord& r);

}  // namespace sv::fitgram
