// A small culled table drawn from a known model, for the tests.
#pragma once
#include <sstream>
#include <string>

#include "bootgram/bootstrap.h"
#include "console/format.h"
#include "simulation/random.h"

namespace sv::bootgram::testing {

struct TableShape {
  int samples = 150;
  double box_deg = 0.35;  // side of the square the samples fall in (about 39 km of latitude)
  FieldModel model{{0.2, 0.8, 0.15, 0.5}, 2.5};
  double trend = 0.0011;  // grain size per metre of depth
  int missing_depth = 0;  // samples whose depth is written as -99
  uint64_t seed = 7;
};

// Header, then lat, lon, depth, four percentages, grain size and sorting per line.
inline std::string culled_table(const TableShape& t) {
  Stream rng(t.seed);
  std::vector<double> lat(t.samples), lon(t.samples);
  std::vector<int> depth(t.samples);
  for (int i = 0; i < t.samples; ++i) {
    lat[i] = 36.0 + t.box_deg * rng.uniform();
    lon[i] = -122.5 + t.box_deg * rng.uniform();
    depth[i] = 100 + static_cast<int>(900 * rng.uniform());
  }
  const Simulator sim(lat, lon, t.model, Method::kExact);
  std::vector<float> f;
  sim.draw(rng, f);
  std::ostringstream out;
  out << "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  for (int i = 0; i < t.samples; ++i) {
    const float gs = static_cast<float>(f[i] + t.trend * depth[i]);
    const int d = i < t.missing_depth ? -99 : depth[i];
    out << num(lat[i]) << ", " << num(lon[i]) << ", " << d << ", 0, 50, 40, 10, " << num(gs) << ", 1.0\n";
  }
  return out.str();
}

}  // namespace sv::bootgram::testing
