// lagbin: the empirical semivariogram of mean grain size from a culled table.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "options.h"
#include "samples/pairs.h"
#include "samples/table.h"

namespace sv::lagbin {

// Writes dg.out, runs trend1d on it and replaces depth and gs by what it
// writes back in dg_dt.out.
void detrend(samples::Samples& s);

// Whether some pair of samples that falls in the bins has a sample poleward
// of geometry::kPolarLatitude, where the flat-earth distance misjudges the lag.
bool polar_pairs(const samples::Samples& s, float xbi, int nbin, int threads = 1);

// A direction folded into [0, 180) as the files and lines name it.
double folded_direction(double direction_deg);

// The file of one of several directional semivariograms: the semivariogram
// file's name with "_dir" and the folded direction (shortest text) before
// its extension, in the same folder ("gs.var" -> "gs_dir45.var").
std::string direction_file(const std::string& ofile, double direction_deg);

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
