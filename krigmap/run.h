// krigmap's run: the samples, the map's nodes, the kriging, the outputs.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "grid/nodes.h"
#include "kriging/covariance.h"
#include "kriging/kriging.h"
#include "samples/plain_table.h"

namespace sv::krigmap {

// The engine krigmap drives, by the names the program speaks.
using kriging::Covariance;
using kriging::Estimate;
using kriging::Kriger;
using kriging::Model;
using kriging::Neighbourhood;
using kriging::parallel_chunks;

struct Settings {
  std::string table;
  Model model;
  std::string fit_file;            // where the model came from, if a file
  std::optional<Region> region;    // default: the samples' bounding box
  std::optional<Spacing> spacing;  // needed for a map
  Neighbourhood nb;
  // The distance of every pair: the neighbours, the covariances.
  geometry::Coordinates coordinates = geometry::Coordinates::kFlatEarth;
  bool detrend = false;
  std::string depth_grid;  // node depths, with detrend
  std::string output, stddev, cv, result;
  samples::TableOptions table_options;  // the column, missing values and transform
  std::optional<double> exceed;         // the threshold of the probability map
  std::string probability;              // P(value > exceed) as a netCDF grid
  bool map() const { return !output.empty() || !stddev.empty() || !probability.empty(); }
};

// The samples that are kriged, in table order.
struct Data {
  std::vector<double> lat, lon;
  std::vector<float> gs;  // as measured
  std::vector<int32_t> depth;
  std::vector<double> value;  // what is kriged: gs, or its residual from the line
  double a = 0, b = 0;        // gs = a + b*depth, with detrend
  size_t read = 0, no_gs = 0, no_depth = 0;
  std::string name = "gs";  // the column kriged
};

// Reads the table: records without a grain size (-99) are left out, and with
// detrending those without a depth too; the least-squares line in depth
// (samples::fit_line) is removed. A Failure when a position or grain size is not
// finite, or no sample is left.
// With table options: the samples read_samples gives (on the analysed
// scale), those without a value already left out and said.
Data load(const std::string& table, bool detrend, const samples::TableOptions& options = {});

// P(value > threshold) for a Gaussian of the mean and standard error given:
// 1 - Phi((threshold - mean) / se); a step at the mean when se is 0; NaN
// where the mean is (a node without a prediction).
double exceedance(double threshold, double mean, double se);

// Cross-validation, one row per sample.
struct CvRow {
  double lon, lat, measured, predicted, se, z;
};
struct CvSummary {
  int64_t n = 0;  // samples with a prediction
  double mean_error = 0, rmse = 0;
  int64_t nz = 0;  // of them, with a positive standard error
  double mean_z = 0, mean_z2 = 0;
};
CvSummary summarize(const std::vector<CvRow>& rows);

struct RunOptions {
  int threads = 1;
  // Called with the points done so far and the total of the stage.
  std::function<void(const char* stage, int64_t done, int64_t total)> progress;
  // Where a warning about the data goes (samples near a pole); none when null.
  std::ostream* warnings = nullptr;
};

// Options that cannot make a run together (no output, a map without a
// spacing, --depth-grid without --detrend, ...): the option to name and why,
// or an empty option when there is none. `spacing` says whether a spacing
// was given.
struct Slip {
  std::string option, why;
};
Slip combination_slip(const Settings& s, bool spacing);
// The output options and their files, in the order of the command line's help.
std::vector<std::pair<const char*, std::string>> output_options(const Settings& s);

// The map's region when none is given: the samples' bounding box (the
// narrower way round across 180 degrees) widened to whole multiples of the
// spacing, so that every sample lies on or inside the outer nodes; within
// the poles.
Region default_region(std::span<const double> lat, std::span<const double> lon, const Spacing& sp);

// v at 15 significant digits, read back: a sum such as -125 + 3*0.1 or
// -179.8 + 360 without the last bits of its rounding, for an edge of a map
// and its messages.
double tidy(double v);

// Refuses unusable settings (a Failure naming the option) before any work,
// and outputs that cannot be written.
void check_settings(const Settings& s);

// The whole run; messages and the summary go to `out`.
void run(const Settings& s, const RunOptions& opt, std::ostream& out);

}  // namespace sv::krigmap
