#include "geometry/flat_earth.h"

#include <algorithm>

namespace sv::geometry {

Plane FlatEarth::plane(std::span<const double> lat, std::span<const double> lon) {
  const size_t n = lat.size();
  double lat0 = 0.0, lon0 = 0.0;
  double west = n ? lon[0] : 0.0, east = west;
  for (size_t i = 0; i < n; ++i) {
    lat0 += lat[i];
    lon0 += lon[i];
    west = std::min(west, lon[i]);
    east = std::max(east, lon[i]);
  }
  lat0 /= static_cast<double>(n);
  const double pi = kPi;
  const double xscale = std::cos(lat0 * pi / 180.0);
  Plane p;
  p.east.resize(n);
  p.north.resize(n);
  for (size_t i = 0; i < n; ++i) p.north[i] = (lat[i] - lat0) * kKmPerDegree;
  if (east - west <= 180.0) {
    lon0 /= static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) p.east[i] = (lon[i] - lon0) * kKmPerDegree * xscale;
    return p;
  }
  // Longitudes more than 180 degrees apart as written (either side of the
  // date line, or in both conventions): offsets from the first sample taken
  // the short way round, as the distances take them, and their mean.
  double mean = 0.0;
  for (size_t i = 0; i < n; ++i) {
    p.east[i] = lon_difference(lon[0], lon[i]);
    mean += p.east[i];
  }
  mean /= static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) p.east[i] = (p.east[i] - mean) * kKmPerDegree * xscale;
  return p;
}

}  // namespace sv::geometry
