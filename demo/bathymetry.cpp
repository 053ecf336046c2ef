/*
 * Builds a synthetic seafloor grid, looks depths up in it and writes it out as text. A polyline of
 * the coast drives the model: the signed distance from a node to it picks the land, shelf, slope
 * or plain profile, and the elevation is rounded to whole metres. Seamounts are drawn before the
 * nodes are filled because each sea node subtracts them all, and holes are punched last so that
 * filling cannot overwrite them.
 */
#include "demo/bathymetry.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "console/outfile.h"
#include "demo/common.h"
#include "demo/field.h"

namespace demo {

namespace {
// A rough trace of the coast from northern Baja California to Vancouver Island.
const std::vector<std::pair<double, double>>& coast() {
  // Latitudes must rise strictly from node to node: interp searches them in order and divides by
  // their differences.
  static const std::vector<std::pair<double, double>> c = {
      {32.0, -116.85}, {32.7, -117.25}, {33.5, -117.75}, {34.0, -118.45}, {34.4, -119.6},  {34.45, -120.45},
      {35.0, -120.65}, {35.7, -121.3},  {36.6, -121.9},  {37.2, -122.4},  {37.8, -122.55}, {38.3, -123.05},
      {39.0, -123.7},  {39.8, -123.85}, {40.4, -124.4},  {41.0, -124.15}, {42.0, -124.25}, {42.8, -124.55},
      {43.5, -124.25}, {44.5, -124.1},  {45.5, -123.95}, {46.3, -124.05}, {47.0, -124.2},  {47.9, -124.65},
      {48.4, -124.72}, {49.0, -125.8}};
  return c;
}
}  // namespace

double coast_lon(double lat) { return interp(coast(), lat); }

namespace {
// Distance in km to the coast trace (extended north and south along its end
// segments), negative on land.
double offshore_km(double lat, double lon) {
  const auto& c = coast();
  double best = 1e300;
  const double k = kKmPerDegree * std::cos(lat * kPi / 180);
  for (size_t s = 0; s + 1 < c.size(); ++s) {
    // Local km coordinates with the point at the origin.
    double ax = (c[s].second - lon) * k, ay = (c[s].first - lat) * kKmPerDegree;
    double bx = (c[s + 1].second - lon) * k, by = (c[s + 1].first - lat) * kKmPerDegree;
    double ex = bx - ax, ey = by - ay;
    // t places the foot of the perpendicular from the point, 0 at the segment's start and 1 at its
    // end. Clamping holds it on the segment, but the first segment stays open to the south and the
    // last to the north.
    double t = -(ax * ex + ay * ey) / (ex * ex + ey * ey);
    if (s > 0) t = std::max(t, 0.0);
    if (s + 2 < c.size()) t = std::min(t, 1.0);
    double px = ax + t * ex, py = ay + t * ey;
    best = std::min(best, std::sqrt(px * px + py * py));
  }
  // The distance has no sign of its own; a point west of the coast at its latitude counts as sea.
  return lon < coast_lon(lat) ? best : -best;
}
}  // namespace

double lon_offshore(double lat, double d_km) {
  // d_km runs along the parallel, so the shortest distance to a slanting coast is smaller. At 45
  // degrees, 100 km is about 1.27 degrees of longitude.
  return coast_lon(lat) - d_km / (kKmPerDegree * std::cos(lat * kPi / 180));
}

namespace {
struct Seamount {
  double lat, lon, height, radius_km;
};

// Elevation in m of the model seafloor: shelf, slope and abyssal plain, with
// some texture and a few seamounts; land rises gently behind the coast.
double model_elevation(double lat, double lon, const std::vector<Seamount>& mounts) {
  double d = offshore_km(lat, lon);
  if (d < 0) return std::min(1800.0, 30 - 12 * d) + 150 * std::sin(lat * 3) * std::cos(lon * 4);
  double shelf = std::max(8.0, 25 + 20 * std::sin((lat - 32) * 0.9));
  double slope = 50 + 20 * std::cos(lat);
  double depth;
  if (d < shelf) {
    depth = 5 + 145 * std::pow(d / shelf, 1.2);
  } else if (d < shelf + slope) {
    double t = (d - shelf) / slope;
    // Smoothstep from 150 m to 2800 m, meeting the neighbouring profiles at both depths; halfway
    // down, t = 0.5 gives 1475 m.
    depth = 150 + 2650 * t * t * (3 - 2 * t);
  } else {
    depth = 2800 + 1500 * (1 - std::exp(-(d - shelf - slope) / 250));
  }
  if (depth > 200) depth += 60 * std::sin(lat * 5.1 + lon * 1.7) * std::cos(lon * 6.3);
  // Kept before the seamounts are taken off, so that the 400 m limit below depends on the
  // surrounding floor and not on the summit.
  double plain = depth;
  for (const auto& m : mounts) {
    double h = flat_km(lat, lon, m.lat, m.lon) / m.radius_km;
    depth -= m.height * std::exp(-h * h);
  }
  // Seamounts stand on the plain and stay well below the sea surface.
  if (plain > 2000) depth = std::max(depth, 400.0);
  return -depth;
}
}  // namespace

Bathymetry make_bathymetry(double cell, Rng& rng) {
  Bathymetry b;
  b.cell = cell;
  b.lonmin = kLonMin;
  b.latmin = kLatMin;
  // Both edges carry nodes, hence the extra one: 11 degrees at a cell of 0.1 make 111 columns.
  // Rounding absorbs a quotient just under a whole number.
  b.ncols = static_cast<int>(std::lround((kLonMax - kLonMin) / cell)) + 1;
  b.nrows = static_cast<int>(std::lround((kLatMax - kLatMin) / cell)) + 1;
  std::vector<Seamount> mounts;
  for (int k = 0; k < 5; ++k) {
    double lat = rng.uniform(33, 48);
    mounts.push_back({lat, lon_offshore(lat, rng.uniform(200, 400)), rng.uniform(1000, 2200), rng.uniform(8, 20)});
  }
  b.z.resize(static_cast<size_t>(b.ncols) * b.nrows);
  for (int j = 0; j < b.nrows; ++j)
    for (int i = 0; i < b.ncols; ++i)
      b.z[static_cast<size_t>(j) * b.ncols + i] =
          static_cast<int>(std::lround(model_elevation(b.latmin + j * cell, b.lonmin + i * cell, mounts)));
  // Holes in the survey: a small patch and a few single nodes in deep water.
  auto hole = [&](double lat, double lon) {
    int i = static_cast<int>(std::lround((lon - b.lonmin) / cell));
    int j = static_cast<int>(std::lround((lat - b.latmin) / cell));
    if (i >= 0 && i < b.ncols && j >= 0 && j < b.nrows) b.z[static_cast<size_t>(j) * b.ncols + i] = b.nodata;
  };
  for (int di = 0; di < 3; ++di)
    for (int dj = 0; dj < 2; ++dj) hole(44.0 + dj * cell, -126.4 + di * cell);
  for (int k = 0; k < 4; ++k) {
    double lat = rng.uniform(33, 48);
    hole(lat, lon_offshore(lat, rng.uniform(250, 500)));
  }
  return b;
}

double Bathymetry::depth(double lat, double lon) const {
  double fx = (lon - lonmin) / cell, fy = (lat - latmin) / cell;
  // Tested before the cast, which truncates toward zero and would turn -0.3 into column 0.
  if (fx < 0 || fy < 0) return NAN;
  int i = static_cast<int>(fx), j = static_cast<int>(fy);
  // Interpolation needs a node to the east and north, so a point exactly on the last column or row
  // also gives NaN.
  if (i > ncols - 2 || j > nrows - 2) return NAN;
  int b1 = at(i, j), b2 = at(i + 1, j), b3 = at(i, j + 1), b4 = at(i + 1, j + 1);
  if (b1 == nodata || b2 == nodata || b3 == nodata || b4 == nodata) return NAN;
  double dx = fx - i, dy = fy - j;
  double z = (1 - dx) * (1 - dy) * b1 + dx * (1 - dy) * b2 + (1 - dx) * dy * b3 + dx * dy * b4;
  return -z;
}

void write_bathymetry(const Bathymetry& b, const std::string& path) {
  sv::OutputFile f(path);
  auto& o = f.out();
  o << "ncols " << b.ncols << "\nnrows " << b.nrows << "\nxllcorner " << fmt("%.3f", b.lonmin) << "\nyllcorner "
    << fmt("%.3f", b.latmin) << "\ncellsize " << fmt("%.4f", b.cell) << "\nnodata_value " << b.nodata << "\n";
  for (int j = b.nrows - 1; j >= 0; --j) {
    for (int i = 0; i < b.ncols; ++i) o << (i ? " " : "") << b.at(i, j);
    o << "\n";
  }
  f.commit();
}

}  // namespace demo
