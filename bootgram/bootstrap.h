// The parametric bootstrap of a fitted semivariogram model: the data's
// semivariogram and its damped fit, then many fields drawn from the fitted
// model at the sample positions, each binned and refitted the same way.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fitcore/damped.h"
#include "fitcore/lags.h"
#include "samples/depth_line.h"
#include "samples/pairs.h"
#include "samples/table.h"
#include "model/fit_json.h"
#include "simulate.h"

namespace sv::bootgram {

// Steps allowed to each damped fit; it stops earlier once settled.
inline constexpr int32_t kMaxSteps = 100;

struct Settings {
  std::string table;
  float max_lag = 0;  // km
  int32_t bins = 0;
  bool detrend = false;           // remove the least-squares line of grain size against depth
  float fit_lag = 0;              // km: the last lag fitted
  int32_t start_index = 1;        // the first lag fitted (1 = the first bin written)
  fitcore::Params model{};        // starting N2, H2, Ko, nu
  std::array<int32_t, 4> free{};  // non-zero = free
  bool weights = false;           // pair-count weights
  int32_t replicates = 200;
  uint64_t seed = 1;
};

// Refuses settings that no table can make sensible (a Failure naming the option).
void check_settings(const Settings& s);

struct Data {
  samples::Samples samples;  // gs detrended when asked
  size_t read = 0;           // records in the table
  float mean = 0;            // mean grain size as read (of the records kept)
  samples::Stats stats{};    // mean and variance of the grain sizes binned
};
// Reads the table; with detrending the records without a depth (-99) are
// left out first. Fewer than 3 samples is a Failure.
Data load(const Settings& s);

// lagbin's semivariogram of the values gs at the samples' positions.
std::vector<samples::Entry> semivariogram(const samples::Samples& at, std::span<const float> gs, const Settings& s,
                                          int threads = 1);

// Entries first..last (1-based) of the semivariogram are fitted.
struct Lags {
  int32_t first = 1, last = 0;
};
// A Failure when the fit lag lies below the first bin, the start index is
// outside the lags up to it, or the lags chosen are no more than the free
// parameters.
Lags choose_lags(const std::vector<samples::Entry>& entries, const Settings& s);
fitcore::Selection select(const std::vector<samples::Entry>& entries, const Lags& lags);

// The damped fit of a selection from `start`, silent.
fitcore::DampedOutcome fit(const fitcore::Selection& sel, const Settings& s, const fitcore::Params& start);

// The reported quantities: N2, H2, Ko, nu and lo, the characteristic length.
inline constexpr int kQuantities = model::kCount + 1;
inline constexpr const char* kNames[kQuantities] = {model::name(0), model::name(1), model::name(2), model::name(3),
                                                    model::kLengthName};
using Values = std::array<float, kQuantities>;
Values values_of(const fitcore::Params& params);
// Whether a refit gives nothing to count: the fit says so, or a value is not finite.
bool refit_failed(const fitcore::DampedOutcome& o);

struct RunOptions {
  int threads = 1;
  // Called from the calling thread now and then with replicates done, and
  // once at the end with all of them.
  std::function<void(int32_t done, int32_t total)> progress;
};

struct Result {
  Data data;
  std::vector<samples::Entry> entries;  // the data's semivariogram
  Lags lags;
  fitcore::DampedOutcome fit;
  Values fitted{};
  FieldModel field;
  Method method = Method::kExact;
  double nugget = 0;
  // Per replicate, in replicate order:
  std::vector<Values> values;
  std::vector<char> failed;
  std::vector<std::vector<float>> svar;  // semivariance at each entry
};

// The whole run. The results depend on the settings and the seed only, not
// on the number of threads.
Result run(const Settings& s, const RunOptions& opt = {});

// Spread of one quantity over the replicates that did not fail.
struct Spread {
  bool fixed = false;  // held in the fit: no spread
  float fit = 0, se = 0;
  std::array<float, 5> p{};  // 2.5, 16, 50, 84, 97.5 %
  int32_t failed = 0;
};
inline constexpr std::array<double, 5> kLevels = {2.5, 16, 50, 84, 97.5};
std::array<Spread, kQuantities> summarize(const Result& r, const std::array<int32_t, 4>& free);

// Percentile (0..100) of sorted values, interpolated linearly between order
// statistics; NaN for no values.
float percentile(std::span<const float> sorted, double level);

}  // namespace sv::bootgram
