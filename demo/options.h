// What a run of the generator is asked for, and the truth it drew the data
// from.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "demo/field.h"

namespace demo {

struct Options {
  std::string out = ".";
  std::string krig_path;  // default: <out>/../atl.dir/li_map.dir/lishelf_rc.xyzgr
  uint64_t seed = 19740613;
  int samples = 3000;       // data lines of PAC_EXT.TXT
  int krig_samples = 3000;  // lines of the gridkrig input
  double cell = 0.025;      // bathymetry node spacing, degrees
  bool small = false;
  // The grain-size model; the demo's default when not set. isotropic takes
  // the model's ratio to 1 (and its angle to 0).
  bool model_set = false;
  VonKarman model{0, 0, 0, 0};
  bool isotropic = false;
  // Positions (lon, lat) at which to write the true mean grain size, and
  // the file for it; nothing when the file is empty.
  std::vector<std::pair<double, double>> field_at;
  std::string field_out;
};

// The true models and what was written, for the demo's comparison.
struct Truth {
  // The grain-size field is anisotropic, its longest range along the shelf:
  // 160 degrees is the trend of the model coast from Baja California to
  // Vancouver Island (the principal axis of its trace in km lies at 161.6,
  // its end points at 160.1), and the range across the shelf is half that
  // along it.
  VonKarman grain{0.20, 0.80, 0.15, 0.50, 160, 0.5};
  double trend_a = 1.8, trend_b = 0.0011;  // gs = a + b*depth + field + noise
  double rounding = 0.1 * 0.1 / 12;        // the sample table keeps one decimal of gs
  VonKarman krig{0, 0.5625, 0.22, 0.5};    // gridkrig's own model; s is per sample
  int lines = 0, outside = 0, key_zero = 0, gs_missing = 0, deeper = 0, repeats = 0, depth_missing = 0, positions = 0;
  int krig_lines = 0, krig_duplicates = 0;
};

}  // namespace demo
