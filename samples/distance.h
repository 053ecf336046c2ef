// The suite's distance of two samples: a flat earth with the longitude
// difference taken the short way round.
#pragma once
#include <cmath>

namespace sv::samples {

// The programs' pi, widened where the distances are taken in double.
inline constexpr float kPi = 3.1415926f;
inline constexpr double kKmPerDegree = 111.1111111;
// Poleward of this latitude the flat-earth distance misjudges lags; the
// programs warn of samples (or pairs) there.
inline constexpr double kPolarLatitude = 80.0;

// The difference of two longitudes taken the short way round, within +-180
// degrees: samples either side of the date line (179.95 and -179.95, or
// 180.05 in the 0..360 convention) are neighbours. A difference already
// within +-180 is returned as it is, to the bit; the reduction of a larger
// one is exact.
inline double lon_difference(double lon_i, double lon_j) {
  const double d = lon_j - lon_i;
  return std::abs(d) > 180.0 ? std::remainder(d, 360.0) : d;
}

// The distance of two samples in km (flat earth, kKmPerDegree km per degree,
// longitude shortened by the cosine of the pair's mean latitude), in double
// precision before any rounding. Near the poles the flat earth fails: the
// cosine of the mean latitude no longer describes the pair. Inline: the
// pair loops spend their time here.
// The offset from sample i to sample j in km: dx east, dy north, the
// terms of pair_km (which is their length, to the bit).
struct Offset {
  double dx, dy;
};
inline Offset pair_offset_km(double lat_i, double lon_i, double lat_j, double lon_j) {
  const double pi = kPi;
  const double latmid = (lat_j + lat_i) / 2.0;
  const double xscale = std::cos(latmid * pi / 180.0);
  const double ydif = (lat_j - lat_i) * kKmPerDegree;
  const double xdif = lon_difference(lon_i, lon_j) * kKmPerDegree * xscale;
  return {xdif, ydif};
}

inline double pair_km(double lat_i, double lon_i, double lat_j, double lon_j) {
  const Offset o = pair_offset_km(lat_i, lon_i, lat_j, lon_j);
  return std::sqrt(o.dx * o.dx + o.dy * o.dy);
}

}  // namespace sv::samples
