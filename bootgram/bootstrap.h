// The parametric bootstrap of a fitted semivariogram model: the data's
// semivariogram and its damped fit, then many fields drawn from the fitted
// model at the sample positions, each binned and refitted the same way.
// With directions, the anisotropic form: the data's directional
// semivariograms fitted jointly with the angle and ratio of the axes, and
// every replicate drawn from that anisotropic model, binned by the same
// directions and refitted jointly.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fitcore/damped.h"
#include "fitcore/directional.h"
#include "fitcore/lags.h"
#include "model/fit_json.h"
#include "samples/depth_line.h"
#include "samples/pairs.h"
#include "samples/plain_table.h"
#include "samples/table.h"
#include "simulation/field.h"

namespace sv::bootgram {

// The simulator the bootstrap draws its data sets from.
using simulation::FieldModel;
using simulation::kExactLimit;
using simulation::kWaves;
using simulation::Method;
using simulation::method_for;
using simulation::Simulator;
using simulation::Stream;

// Steps allowed to each damped fit; it stops earlier once settled.
inline constexpr int32_t kMaxSteps = 100;
// Degrees either side of a direction, as lagbin's --tolerance.
inline constexpr double kDefaultTolerance = 22.5;

struct Settings {
  std::string table;
  float max_lag = 0;  // km
  int32_t bins = 0;
  bool detrend = false;                    // remove the least-squares line of grain size against depth
  float fit_lag = 0;                       // km: the last lag fitted
  int32_t start_index = 1;                 // the first lag fitted (1 = the first bin written)
  fitcore::Params model{};                 // starting N2, H2, Ko, nu
  model::IsotropicValues<int32_t> free{};  // non-zero = free
  bool weights = false;                    // pair-count weights
  int32_t replicates = 200;
  uint64_t seed = 1;
  // The anisotropic form, taken when directions are given: azimuths of the
  // directional semivariograms (degrees clockwise from north, [0, 180)), the
  // pairs within `tolerance` degrees of each, and the axis the fit starts
  // from (angle in [0, 180), ratio in (0, 1]) with its two codes.
  std::vector<double> directions;
  double tolerance = kDefaultTolerance;
  float angle = 0, ratio = 1;
  std::array<int32_t, 2> axis_free{};  // angle, ratio; non-zero = free
  bool directional() const { return !directions.empty(); }
  samples::TableOptions table_options;  // the column, missing values and transform
};

// Refuses settings that no table can make sensible (a Failure naming the option).
void check_settings(const Settings& s);

struct Data {
  samples::Samples samples;  // gs detrended when asked
  size_t read = 0;           // records in the table (those with a value)
  std::string value = "gs";  // the column analysed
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

// The anisotropic form's semivariograms: one per direction of the settings,
// lagbin's entries of the pairs in that direction.
using Directional = std::vector<std::vector<samples::Entry>>;
Directional directional_semivariograms(const samples::Samples& at, std::span<const float> gs, const Settings& s,
                                       int threads = 1);
// The lags of each direction as fitgram's directional form selects them
// (start index to the fit lag); a Failure naming the direction when one has
// no lag there, or when all of them together are no more than the free
// parameters.
std::vector<fitcore::DirectionalData> choose_directional_lags(const Directional& entries, const Settings& s);
// The joint fit of the six from `start`, silent.
fitcore::DirectionalOutcome fit_jointly(std::span<const fitcore::DirectionalData> data, const Settings& s,
                                        const model::Values<double>& start);
// The six starting values and codes of the settings.
model::Values<double> start_of(const Settings& s);
model::Values<int32_t> codes_of(const Settings& s);

// The reported quantities: N2, H2, Ko, nu and lo, the characteristic length
// (along the major axis); the anisotropic form adds the angle and the ratio.
inline constexpr int kQuantities = model::kCount + 1;
inline constexpr int kAnisotropicQuantities = kQuantities + 2;
inline constexpr int kLo = model::kCount, kAngleQ = kLo + 1, kRatioQ = kLo + 2;
inline constexpr const char* kNames[kAnisotropicQuantities] = {
    model::name(0), model::name(1), model::name(2), model::name(3), model::kLengthName, model::name(4), model::name(5)};
inline int quantities(const Settings& s) { return s.directional() ? kAnisotropicQuantities : kQuantities; }
// The isotropic form leaves the angle at 0 and the ratio at 1.
using Values = std::array<float, kAnisotropicQuantities>;
Values values_of(const fitcore::Params& params);
Values values_of(const fitcore::DirectionalOutcome& o);
// Whether a refit gives nothing to count: the fit says so, or a value is not finite.
bool refit_failed(const fitcore::DampedOutcome& o);
bool refit_failed(const fitcore::DirectionalOutcome& o);

// The angle a + k*180 that lies within 90 degrees of `centre`, [centre - 90,
// centre + 90): the axis is the same, and the spread of angles about an
// axis near 0 or 180 is measured across that seam, not around the circle.
float unwrap_angle(float a, float centre);

struct RunOptions {
  int threads = 1;
  // Called from the calling thread now and then with replicates done, and
  // once at the end with all of them.
  std::function<void(int32_t done, int32_t total)> progress;
};

struct Result {
  Data data;
  std::vector<samples::Entry> entries;  // the data's semivariogram (isotropic form)
  Lags lags;
  fitcore::DampedOutcome fit;
  // The anisotropic form: the data's directional semivariograms, their
  // lags, and the joint fit (entries, lags and fit above then unused).
  bool directional = false;
  Directional directional_entries;
  std::vector<fitcore::DirectionalData> directional_data;
  fitcore::DirectionalOutcome directional_fit;
  Values fitted{};
  FieldModel field;
  Method method = Method::kExact;
  double nugget = 0;
  // Per replicate, in replicate order:
  std::vector<Values> values;
  std::vector<char> failed;
  std::vector<std::vector<float>> svar;  // semivariance at each entry (of every direction in turn)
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
// free: the codes of N2, H2, Ko, nu; axis_free those of the angle and the
// ratio (the anisotropic form). The angles are unwrapped about the fitted
// angle first; an angle is fixed when held, or when the ratio is held at 1
// (no axis). The isotropic form fills the first kQuantities.
std::array<Spread, kAnisotropicQuantities> summarize(const Result& r, const model::IsotropicValues<int32_t>& free,
                                                     const std::array<int32_t, 2>& axis_free = {});

// Percentile (0..100) of sorted values, interpolated linearly between order
// statistics; NaN for no values.
float percentile(std::span<const float> sorted, double level);

}  // namespace sv::bootgram
