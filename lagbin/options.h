// lagbin's command line: every question can be answered by an option, and a
// question so answered is not asked.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
};

// Declares `lagbin [TABLE [SVFILE]] --max-lag KM --bins N --detrend|--no-detrend`
// on app. Values are checked as the dialogue checks the answers; a refused
// one ends the parse.
void declare_options(CLI::App& app, Answers& a);

}  // namespace sv::lagbin
