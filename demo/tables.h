// Culled tables for coverage studies: each an exact draw of one known field
// at scattered positions off central California, in the layout cull writes,
// so that lagbin, fitgram (through lagbin), mlfit and krigmap read them as
// they read cull's. No depth trend: grain size = mean + field + noise.
#pragma once
#include <cstdint>
#include <string>

#include "demo/field.h"
#include "demo/options.h"

namespace demo {

struct TableSet {
  std::string out = ".";
  int count = 0;       // tables, one per seed
  int samples = 1500;  // records in each
  uint64_t first_seed = 1;
  VonKarman model = Truth{}.grain;  // the demo's field unless set
  double mean = 3.0;                // phi
};

// The sample region: latitudes kTableLatMin to kTableLatMax, from
// kTableNearKm to kTableFarKm west of the model coast (about 120 km by 122 km).
inline constexpr double kTableLatMin = 36.0, kTableLatMax = 37.1, kTableNearKm = 10, kTableFarKm = 130;

// The table of a seed: DIR/aniso_SEED.txt. Its records depend on the seed,
// the model, the mean and the sample count only, not on the other tables.
std::string table_path(const std::string& dir, uint64_t seed);

// Writes the tables for seeds first_seed .. first_seed + count - 1 and
// tables_truth.txt (the model, as truth.txt holds it) into out.
void write_tables(const TableSet& set);

}  // namespace demo
