// The model seafloor off the west coast: a coastline, shelf, slope and
// abyssal plain with a few seamounts, as the ESRI ASCII grid cull reads.
#pragma once
#include <string>
#include <vector>

#include "demo/random.h"

namespace demo {

// ESRI ASCII grid of integer elevations (negative below sea level).
struct Bathymetry {
  int ncols = 0, nrows = 0;
  double lonmin = 0, latmin = 0, cell = 0;
  int nodata = -9999;
  std::vector<int> z;  // row j (south to north) times ncols plus column i, 0-based
  int at(int i, int j) const { return z[static_cast<size_t>(j) * ncols + i]; }
  // Water depth in m by bilinear interpolation in the cell holding the point;
  // NaN outside the grid or next to a nodata node.
  double depth(double lat, double lon) const;
};

// Longitude of the coastline at a latitude inside the box.
double coast_lon(double lat);
// Longitude d_km offshore of the coast at a latitude.
double lon_offshore(double lat, double d_km);
Bathymetry make_bathymetry(double cell, Rng& rng);

// The grid as an ESRI ASCII file, north row first.
void write_bathymetry(const Bathymetry& b, const std::string& path);

}  // namespace demo
