// Geometric anisotropy: the distance of a pair in the metric of a major axis
// (angle, degrees clockwise from north) and a ratio of the minor range over
// the major one, and the direction of a pair for directional semivariograms.
//
//   along  = dx sin(angle) + dy cos(angle)
//   across = dx cos(angle) - dy sin(angle)
//   h      = sqrt(along^2 + (across / ratio)^2)
//
// dx, dy the east and north offset in km of any distance (FlatEarth::offset). With ratio 1 the
// metric is the plain length of the offset, to the bit, at any angle.
#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/flat_earth.h"

namespace sv::geometry {

inline constexpr double kDegree = std::numbers::pi / 180.0;

// The azimuth of an offset, atan2(dx, dy) in degrees clockwise from north,
// folded into [0, 180): a pair has no sense, only a direction. 0 for a zero
// offset, which has no direction (see in_direction).
inline double azimuth_deg(Offset o) {
  double a = std::atan2(o.dx, o.dy) / kDegree;
  if (a < 0.0) a += 180.0;
  if (a >= 180.0) a -= 180.0;
  return a;
}

// An angle in degrees folded into [0, 180).
inline double fold_deg(double a) {
  a = std::fmod(a, 180.0);
  if (a < 0.0) a += 180.0;
  return a >= 180.0 ? 0.0 : a;
}

// The smaller angle between two directions folded into [0, 180), 0..90.
inline double direction_gap_deg(double a, double b) {
  const double d = std::fabs(a - b);
  return d > 90.0 ? 180.0 - d : d;
}

// Whether the pair's offset lies within tolerance degrees of the direction
// (folded; the bound inclusive). A zero offset lies in every direction.
inline bool in_direction(Offset o, double direction_deg, double tolerance_deg) {
  if (o.dx == 0.0 && o.dy == 0.0) return true;
  return direction_gap_deg(azimuth_deg(o), fold_deg(direction_deg)) <= tolerance_deg;
}

// A lag in the anisotropic metric with its derivatives: dh/dangle per
// degree and dh/dratio.
struct AnisotropicLag {
  double h, dh_dangle, dh_dratio;
};

class AnisotropicMetric {
 public:
  AnisotropicMetric() = default;
  AnisotropicMetric(double angle_deg, double ratio)
      : angle_(angle_deg),
        ratio_(ratio),
        sin_(std::sin(angle_deg * kDegree)),
        cos_(std::cos(angle_deg * kDegree)),
        inv_(1.0 / ratio) {
    // h^2 = qa dx^2 + 2 qb dx dy + qc dy^2, its determinant 1/ratio^2.
    const double k = inv_ * inv_;
    qa_ = sin_ * sin_ + cos_ * cos_ * k;
    qc_ = cos_ * cos_ + sin_ * sin_ * k;
    qb_ = std::fabs(sin_ * cos_ * (k - 1.0));
    edge_x_ = k / qc_;
    edge_y_ = k / qa_;
  }

  double angle() const { return angle_; }
  double ratio() const { return ratio_; }
  bool isotropic() const { return ratio_ == 1.0; }

  double along(Offset o) const { return o.dx * sin_ + o.dy * cos_; }
  double across(Offset o) const { return o.dx * cos_ - o.dy * sin_; }

  // The length of the offset in the metric, km along the major axis.
  double km(Offset o) const {
    if (isotropic()) return std::sqrt(o.dx * o.dx + o.dy * o.dy);
    return std::sqrt(sq_km(o));
  }

  // The least h^2 of an offset with |dx| >= x and |dy| >= y (x, y >= 0, km):
  // on each edge of the region the quadratic's own least value when it lies
  // beyond the corner, else the corner. A search's bound: never above the
  // metric's length, and up to 1/ratio^2 times the plain x^2 + y^2.
  double floor_sq(double x, double y) const {
    if (isotropic()) return x * x + y * y;
    const bool free_x = qb_ * y >= qa_ * x, free_y = qb_ * x >= qc_ * y;
    if (free_x || free_y) return std::min(free_y ? x * x * edge_x_ : HUGE_VAL, free_x ? y * y * edge_y_ : HUGE_VAL);
    // Else both edges are least at a corner, the nearer of (x, y) and (x, -y).
    return std::min(sq_km({x, y}), sq_km({x, -y}));
  }

  // h and its derivatives (0 at a zero offset). d(h^2)/d(angle) =
  // 2 along across (1 - 1/ratio^2) per radian; d(h^2)/d(ratio) =
  // -2 across^2 / ratio^3.
  AnisotropicLag lag(Offset o) const {
    const double a = along(o), c = across(o);
    const double cr = c * inv_;
    const double h = std::sqrt(a * a + cr * cr);
    if (h == 0.0) return {0.0, 0.0, 0.0};
    return {h, a * c * (1.0 - inv_ * inv_) / h * kDegree, -cr * cr * inv_ / h};
  }

  // The factor by which a lag at the azimuth dir_deg (degrees) is lengthened:
  // h = x * stretch(dir) for an offset of length x in that direction.
  double stretch(double dir_deg) const {
    if (isotropic()) return 1.0;
    const double t = (dir_deg - angle_) * kDegree;
    const double c = std::cos(t), s = std::sin(t) * inv_;
    return std::sqrt(c * c + s * s);
  }

 private:
  double sq_km(Offset o) const {
    const double a = along(o), c = across(o) * inv_;
    return a * a + c * c;
  }
  double angle_ = 0, ratio_ = 1, sin_ = 0, cos_ = 1, inv_ = 1;
  double qa_ = 1, qb_ = 0, qc_ = 1, edge_x_ = 1, edge_y_ = 1;  // of floor_sq
};

// The anisotropic distance over any distance Base: the metric's length of
// Base's offset, Base's own length when the metric is isotropic. The bound is
// the metric's over the least offsets the gaps leave (Base's when isotropic):
// with Base's alone a search would scan a circle 1/ratio times the width of
// the ellipse it needs.
template <class Base>
struct AnisotropicOver {
  AnisotropicMetric metric;
  Base base{};
  double operator()(double lat_i, double lon_i, double lat_j, double lon_j) const {
    if (metric.isotropic()) return base.km(lat_i, lon_i, lat_j, lon_j);
    return metric.km(base.offset(lat_i, lon_i, lat_j, lon_j));
  }
  double floor_sq(double dlat, double dlon, double c) const {
    if (metric.isotropic()) return base.floor_sq(dlat, dlon, c);
    const Offset o = base.floor_offset(dlat, dlon, c);
    return metric.floor_sq(o.dx, o.dy);
  }
};
using Anisotropic = AnisotropicOver<FlatEarth>;

}  // namespace sv::geometry
