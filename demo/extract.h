// The raw extract of the sediment database that sampletab reads: cruises of
// stations off the west coast, with the mess of a real extract.
#pragma once
#include <string>
#include <vector>

#include "demo/bathymetry.h"
#include "demo/options.h"
#include "demo/random.h"

namespace demo {

struct ExtractLine {
  double lat, lon;
  int depth;  // -99 when missing
  double top, base;
  int datakey;
  int gravel, sand, mud, clay;
  double gs, sort;  // -99 when missing
};
std::string extract_line(const ExtractLine& e, const std::string& id, const std::string& device,
                         const std::string& cruise, const std::string& date, const std::string& lab,
                         const std::string& description);

// Gravel, sand, mud and clay percentages of a normal grain-size distribution
// in phi with the given mean and sorting, summing to 100.
void fractions(double gs, double sort, int& g, int& s, int& m, int& c);

// The grain-size field drawn at the stations, for the truth elsewhere.
struct StationField {
  std::vector<double> lat, lon, field;
};

// Writes PAC_EXT.TXT into opt.out: stations at sea on the bathymetry, grain
// size from the depth trend, the field and noise of t.grain; counts what it
// wrote into t and the field drawn at the stations into sf.
void write_extract(const Options& opt, Truth& t, const Bathymetry& bathy, Rng& rng, StationField& sf);

}  // namespace demo
