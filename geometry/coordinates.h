// The coordinates of a run, chosen once, and the one place that turns the
// choice into a distance type. Every engine that measures pairs is a template
// over that type, so the pair loops call it inline.
//
// A distance type D offers, all in km:
//   D::offset(lat_i, lon_i, lat_j, lon_j) -> Offset   east/north offset i to j
//   D::km(lat_i, lon_i, lat_j, lon_j)                  the pair's length
//   d(lat_i, lon_i, lat_j, lon_j)                      km(), for the index
//   D::floor_offset(dlat, dlon, c), D::floor_sq(...)   a search's lower bound
//                                                      over a cell gap
//   D::plane(lat, lon) -> Plane                         positions about a centre
// AnisotropicOver<D> (anisotropy.h) wraps any of them.
#pragma once

#include "geometry/flat_earth.h"

namespace sv::geometry {

enum class Coordinates { kFlatEarth };

// fn(D{}) for the distance type D of the coordinates.
template <class Fn>
decltype(auto) with_distance(Coordinates c, Fn&& fn) {
  switch (c) {
    case Coordinates::kFlatEarth:
    default:
      return fn(FlatEarth{});
  }
}

}  // namespace sv::geometry
