// lagbin: the empirical semivariogram of mean grain size from a culled table.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "options.h"
#include "pairs.h"

namespace sv::lagbin {

inline constexpr int kMaxBins = 500;

// The columns of the culled table that the semivariogram uses.
struct Samples {
  std::vector<double> lat, lon;
  std::vector<int32_t> depth;
  std::vector<float> gs;
  size_t size() const { return lat.size(); }
};

// Reads the culled table: a header line, then records of nine free-format
// values until the end of the file (a record cut short there is dropped).
// A record whose position or grain size is not finite, whose latitude lies
// beyond the poles or whose longitude outside -360 to 360 is a Failure
// naming the file and line.
Samples read_table(const std::string& path);

// Removes the records whose depth is -99 (no water depth) and returns how
// many there were: a fit against depth would take -99 for a real depth.
size_t drop_missing_depths(Samples& s);

// Writes dg.out, runs trend1d on it and replaces depth and gs by what it
// writes back in dg_dt.out.
void detrend(Samples& s);

// Mean and variance (divided by n) in single precision, summed in order.
struct Stats {
  float sum, sum2;
};
Stats grain_stats(const std::vector<float>& gs);

// One line of the semivariogram file.
struct Entry {
  float x;    // bin centre, km
  float y;    // mean half squared difference
  int64_t n;  // pairs in the bin
};
// Bins with at least 5 pairs, in increasing order of distance.
std::vector<Entry> select_bins(const BinTotals& bins, float xbi);

// Whether some pair of samples that falls in the bins has a sample poleward
// of kPolarLatitude, where the flat-earth distance misjudges the lag.
inline constexpr double kPolarLatitude = 80.0;
bool polar_pairs(const Samples& s, float xbi, int nbin, int threads = 1);

struct RunOptions {
  Answers given;  // questions answered on the command line
  int threads = 1;
  std::function<void(double)> progress;  // fraction of the pairs done
  // Where a warning about the data goes (the polar pairs), outside the
  // dialogue; none when null.
  std::ostream* warnings = nullptr;
};

// The whole dialogue and run. Refuses, before reading, an output that would
// replace the input table.
void run(Dialogue& dlg, const RunOptions& opt);

}  // namespace sv::lagbin
