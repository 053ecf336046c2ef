/*
 * Writes a run of tables that differ only in their seed, then a key-value file describing the
 * model behind them. write_tables builds one seafloor from a fixed seed and lends it, const, to
 * write_table for each table. Every table starts a generator of its own, so no table's numbers
 * depend on how many were written before it.
 */
#include "demo/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/outfile.h"
#include "demo/bathymetry.h"
#include "demo/common.h"
#include "demo/extract.h"
#include "demo/random.h"

namespace demo {

std::string table_path(const std::string& dir, uint64_t seed) {
  return dir + "/aniso_" + std::to_string(seed) + ".txt";
}

namespace {

// The demo's default seafloor, for the depth column only.
constexpr uint64_t kBathymetrySeed = 19740613;

// Draws in a fixed order: positions, then the field, then the noise of each record. An added or
// moved draw changes all the numbers after it, and so the files a seed gives.
void write_table(const TableSet& set, const Bathymetry& bathy, uint64_t seed) {
  // A stream of the table's own, apart from those of the demo's other files.
  Rng rng(seed * 2862933555777941757ull + 3037000493ull);
  std::vector<double> lat, lon;
  std::vector<int> depth;
  std::set<std::pair<long long, long long>> taken;
  while (static_cast<int>(lat.size()) < set.samples) {
    // Rounded to the five decimals the file holds before depth and field are worked out, so that
    // both belong to the position as printed.
    const double la = round_to(rng.uniform(kTableLatMin, kTableLatMax), 1e-5);
    const double lo = round_to(lon_offshore(la, rng.uniform(kTableNearKm, kTableFarKm)), 1e-5);
    const double d = bathy.depth(la, lo);
    if (!(d >= 5)) continue;  // the coast trace is rough: a bay of the model grid, or a hole
    // Compares positions as whole hundred-thousandths of a degree, 36.5 becoming 3650000; a repeat
    // is dropped and another position drawn.
    if (!taken.insert({std::llround(la * 1e5), std::llround(lo * 1e5)}).second) continue;
    lat.push_back(la);
    lon.push_back(lo);
    depth.push_back(static_cast<int>(std::lround(d)));
  }
  // One call for all positions, as the values are correlated with each other; field[k] belongs to
  // lat[k] and lon[k].
  const std::vector<double> field = simulate_field(lat, lon, set.model, rng);
  const double noise_sd = std::sqrt(set.model.n2);
  sv::OutputFile f(table_path(set.out, seed));
  auto& o = f.out();
  o << R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
    << "\n";
  for (size_t k = 0; k < lat.size(); ++k) {
    // Four decimals: the rounding adds nothing to N2 that a fit could see.
    const double gs = round_to(set.mean + field[k] + rng.normal(0, noise_sd), 1e-4);
    // Sorting is poorer the further gs lies from 3.5: at 5.5 it is 0.6 + 0.18 * 2 = 0.96 before
    // its noise.
    const double sort = std::clamp(0.6 + 0.18 * std::abs(gs - 3.5) + rng.normal(0, 0.1), 0.35, 3.5);
    int g, s, m, c;
    fractions(gs, sort, g, s, m, c);
    char line[128];
    std::snprintf(line, sizeof line, "%8.5f, %10.5f, %4d, %3d, %3d, %3d, %3d, %7.4f, %5.2f", lat[k], lon[k], depth[k],
                  g, s, m, c, gs, sort);
    o << line << "\n";
  }
  f.commit();
}

void write_tables_truth(const TableSet& set) {
  sv::OutputFile f(set.out + "/tables_truth.txt");
  auto& o = f.out();
  auto v = [&](const char* key, double value, const char* note) {
    o << key << " " << fmt("%.6g", value) << (note[0] ? "   # " : "") << note << "\n";
  };
  const VonKarman& g = set.model;
  o << "# The model the tables aniso_SEED.txt were drawn from (demo_gen --tables)\n";
  o << "# grain size = mean + von Karman field + white noise, no depth trend\n";
  v("mean", set.mean, "phi");
  v("N2", g.n2, "white-noise variance (gs keeps four decimals)");
  v("H2", g.h2, "variance of the von Karman part");
  v("Ko", g.ko, g.isotropic() ? "1/km" : "1/km, along the major axis");
  v("nu", g.nu, "");
  v("angle", g.angle, g.isotropic() ? "isotropic: no major axis" : "degrees clockwise from north: the major axis");
  v("ratio", g.ratio, g.isotropic() ? "isotropic" : "minor range over major range");
  // With nu 0.5 and Ko 0.15 this is sqrt(2) * 2 / 0.15, about 18.86 km.
  v("lo", std::sqrt((g.nu + 0.5) * 2) * 2 / g.ko, g.isotropic() ? "km" : "km along the major axis");
  v("samples", set.samples, "records in each table");
  v("tables", set.count, "");
  // Bypasses v, whose six significant digits would turn a seed such as 19740613 into 1.97406e+07.
  o << "first_seed " << set.first_seed << "   # tables aniso_SEED.txt for seeds first_seed on\n";
  v("lat_min", kTableLatMin, "the sample region: latitudes,");
  v("lat_max", kTableLatMax, "");
  v("near_km", kTableNearKm, "and km west of the model coast");
  v("far_km", kTableFarKm, "");
  f.commit();
}

}  // namespace

void write_tables(const TableSet& set) {
  // Checked first, so a refused request creates no folder.
  if (set.samples < 10) throw sv::Failure("too few samples asked for");
  std::filesystem::create_directories(set.out);
  Rng rb(kBathymetrySeed);
  const Bathymetry bathy = make_bathymetry(0.025, rb);
  for (int k = 0; k < set.count; ++k) write_table(set, bathy, set.first_seed + static_cast<uint64_t>(k));
  write_tables_truth(set);
}

}  // namespace demo
