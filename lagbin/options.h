// lagbin's command line: every question can be answered by an option, and a
// question so answered is not asked.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "samples/plain_table.h"

namespace CLI {
class App;
}

namespace sv::lagbin {

struct Answers {
  std::optional<float> xlmax;        // maximum lag, km
  std::optional<int32_t> nbin;       // number of bins
  std::optional<std::string> ifile;  // culled table
  std::optional<std::string> ofile;  // semivariogram file
  std::optional<bool> detrend;
  // Directional semivariograms: azimuths in degrees clockwise from north,
  // folded into [0, 180), none for the one of every direction.
  std::vector<double> directions;
  std::optional<double> tolerance;  // degrees either side of a direction
  std::optional<std::string> map;   // the semivariogram map's grid
  std::optional<int32_t> map_bins;  // the map's cells each way from its centre
  samples::TableOptions table;      // the column, missing values and transform (no question asks them)
};

inline constexpr double kDefaultTolerance = 22.5;

// Declares `lagbin [TABLE [SVFILE]] --max-lag KM --bins N --detrend|--no-detrend
// --direction LIST --tolerance DEG --map FILE --map-bins N` on app. Values are checked as the dialogue checks the
// answers; a refused one ends the parse.
void declare_options(CLI::App& app, Answers& a);

}  // namespace sv::lagbin
