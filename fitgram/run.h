// The whole dialogue of fitgram: file and lag selection, the fit and its
// steps, the result page, and the restarts.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "fitcore/model.h"

namespace sv::fitgram {

// The program's layer speaks the fit core's vocabulary.
using namespace sv::fitcore;

// Answers given on the command line. Each answers its question the first
// time it comes, and that question is then not asked; a later round (after
// "start again?") asks as usual.
struct Options {
  std::string file;                                      // semivariogram file; "" asks
  std::optional<float> max_lag;                          // km, > 0
  std::optional<int32_t> start_index;                    // 1 = the zero lag
  std::optional<Params> start;                           // N2, H2, Ko, nu with 0 < nu < 1
  std::optional<model::IsotropicValues<int32_t>> codes;  // 0 = fixed, free otherwise
  std::optional<bool> weights;                           // "include covariance?"
  std::optional<int32_t> steps;                          // number of inversions
  bool damped = false;                                   // damped steps instead of the plain ones
  std::optional<bool> plot;                              // "plot inversion results?"
  std::string result;                                    // JSON file of the last report; "" writes none

  // The directional form: several files, each at its direction (degrees),
  // fitted jointly with angle and ratio; entered only with --directions.
  std::vector<std::string> files;                     // every SVFILE given
  std::vector<double> directions;                     // one per file, in [0, 180)
  std::optional<model::Values<float>> aniso_start;    // N2, H2, Ko, nu, angle, ratio
  std::optional<model::Values<int32_t>> aniso_codes;  // 0 = fixed, free otherwise
  bool directional() const { return !directions.empty(); }

  // With starting parameters and codes the fit runs through without the
  // run-control questions: no preview, 20 steps unless told, no further
  // steps, no restart, no overlays on the result page.
  bool whole_fit() const { return start.has_value() && codes.has_value(); }
};

// Runs one session on the dialogue's streams; ends normally when the user
// declines "start again?". End of input or a bad number is a Failure, and so
// is an option value that the dialogue would refuse.
void run(Dialogue& dlg, const Options& options = {});

// The directional form: reads every file, selects each one's lags as the
// one-file fit does (--max-lag, --start-index), fits the six parameters
// jointly with the damped loop, prints the misfit line, the report of the
// six with their errors and the termination line; --plot draws every
// direction on one page, --result writes the JSON. Asks nothing.
void run_directional(Dialogue& dlg, const Options& options);

}  // namespace sv::fitgram
