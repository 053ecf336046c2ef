// A distance other than the flat earth for the engines' tests: positions read
// as y (the latitude's place) and x in units of kUnitKm km each, no cosine, no
// turn of longitude and no prepared form. Every call the engines take.
#pragma once
#include <array>
#include <cmath>
#include <limits>

#include "geometry/flat_earth.h"

namespace sv::geometry::testing {

template <int kUnitKm>
struct Planar {
  static Offset offset(double y_i, double x_i, double y_j, double x_j) {
    return {(x_j - x_i) * kUnitKm, (y_j - y_i) * kUnitKm};
  }
  static double km(double y_i, double x_i, double y_j, double x_j) {
    const Offset o = offset(y_i, x_i, y_j, x_j);
    return std::sqrt(o.dx * o.dx + o.dy * o.dy);
  }
  double operator()(double y_i, double x_i, double y_j, double x_j) const { return km(y_i, x_i, y_j, x_j); }
  static Offset floor_offset(double dy, double dx, double) { return {dx * kUnitKm, dy * kUnitKm}; }
  static double floor_sq(double dy, double dx, double c) {
    const Offset o = floor_offset(dy, dx, c);
    return o.dx * o.dx + o.dy * o.dy;
  }
  static double row_scale(double, double, double) { return 1.0; }
  static double least_scale(double, double, double) { return 1.0; }
  static double cell_aspect(double, double) { return 1.0; }
  static double reach_deg(double km) { return km / kUnitKm * (1.0 + 1e-9); }
  static double lon_band(double reach, double sep, double /*max_abs_lat*/) {
    sep *= 1.0 - 1e-9;
    if (sep > reach) return -1.0;
    return std::sqrt(std::max(0.0, reach * reach - sep * sep)) + 1e-7 * reach + 1e-9;
  }
  static double search_lon(double x) { return x; }
  static constexpr double kTurn = std::numeric_limits<double>::infinity();
  static constexpr double kWholeBand = std::numeric_limits<double>::infinity();
  static bool prepared_ok(double y, double x) { return std::abs(y) <= 1e9 && std::abs(x) <= 1e9; }
  static bool short_way_needed(double, double) { return false; }
  using Prepared = std::array<double, 0>;
  static Prepared prepare(double, double) { return {}; }
  template <bool>
  static double prepared_sq(double y_i, double x_i, const Prepared&, double y_j, double x_j, const Prepared&) {
    const Offset o = offset(y_i, x_i, y_j, x_j);
    return o.dx * o.dx + o.dy * o.dy;
  }
};

// x and y in km.
using PlanarKm = Planar<1>;

}  // namespace sv::geometry::testing
