// The warning of samples near the poles, where the flat-earth distance
// (flat_earth.h) misjudges the distances between them: one wording for every
// program that measures distances between samples.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "geometry/flat_earth.h"

namespace sv::geometry {

// How many of the latitudes lie poleward of kPolarLatitude.
inline size_t polar_count(const std::vector<double>& lat) {
  return static_cast<size_t>(
      std::count_if(lat.begin(), lat.end(), [](double a) { return std::fabs(a) > kPolarLatitude; }));
}

// "<program>: warning: N samples lie poleward of 80 degrees, ...", with its
// newline; empty when n is 0.
inline std::string polar_warning(const std::string& program, size_t n) {
  static_assert(kPolarLatitude == 80.0, "the wording names the latitude");
  if (n == 0) return {};
  return program + ": warning: " + std::to_string(n) + (n == 1 ? " sample lies" : " samples lie") +
         " poleward of 80 degrees, where the flat-earth distance misjudges distances\n";
}

}  // namespace sv::geometry
