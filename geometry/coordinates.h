// The coordinates of a run, chosen once, and the one place that turns the
// choice into a distance type. Every engine that measures pairs is a template
// over that type, so the pair loops call it inline.
//
// A distance type D offers, all in km:
//   D::offset(lat_i, lon_i, lat_j, lon_j) -> Offset   east/north offset i to j
//   D::km(lat_i, lon_i, lat_j, lon_j)                  the pair's length, that
//                                                      of offset() to the bit
//   d(lat_i, lon_i, lat_j, lon_j)                      km(), for the index
//   D::floor_offset(dlat, dlon, c), D::floor_sq(...)   a search's lower bound
//                                                      over a cell gap
//   D::row_scale, D::least_scale, D::cell_aspect       the c of those bounds
//                                                      and the cells' shape
//   D::plane(lat, lon) -> Plane                         positions about a centre
// and for the pair engines' strips and vectorised loops:
//   D::reach_deg(km)                                   the latitude reach of km
//   D::lon_band(reach_deg, sep, max_abs_lat)           a strip's longitude band
//   D::search_lon(lon), D::kTurn, D::kWholeBand        the order along a strip
//   D::prepared_ok(lat, lon), D::Prepared,             the prepared form per
//   D::prepare(lat, lon), D::short_way_needed(w, e)    sample, and the pair's
//   D::prepared_sq<kWrap>(lat_i, lon_i, p_i, ...)      squared length from it
//                                                      (relative error < 1e-10)
// FlatEarth (flat_earth.h) documents each. AnisotropicOver<D> (anisotropy.h)
// wraps any of them.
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
