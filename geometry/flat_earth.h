// The suite's first distance of two samples: a flat earth with the longitude
// difference taken the short way round. Every distance of geometry/ offers
// the calls FlatEarth offers (see coordinates.h).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace sv::geometry {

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

// lon_difference() of two longitudes within +-360 from their difference d
// (up to the sign of +-180), free of branches for the vectorised loops:
// each step of 360 is exact.
[[gnu::always_inline]] inline double short_way_within_720(double d) {
  d = d > 180.0 ? d - 360.0 : d;
  d = d > 180.0 ? d - 360.0 : d;
  d = d < -180.0 ? d + 360.0 : d;
  d = d < -180.0 ? d + 360.0 : d;
  return d;
}

// The offset from sample i to sample j in km: dx east, dy north.
struct Offset {
  double dx, dy;
};

// Positions in a plane about a centre: east and north km.
struct Plane {
  std::vector<double> east, north;
};

// kKmPerDegree km per degree, the longitude shortened by the cosine of the
// pair's mean latitude, in double precision before any rounding. Near the
// poles the flat earth fails: the cosine of the mean latitude no longer
// describes the pair. Inline: the pair loops spend their time here.
struct FlatEarth {
  static Offset offset(double lat_i, double lon_i, double lat_j, double lon_j) {
    const double pi = kPi;
    const double latmid = (lat_j + lat_i) / 2.0;
    const double xscale = std::cos(latmid * pi / 180.0);
    const double ydif = (lat_j - lat_i) * kKmPerDegree;
    const double xdif = lon_difference(lon_i, lon_j) * kKmPerDegree * xscale;
    return {xdif, ydif};
  }
  // The length of offset(), to the bit.
  static double km(double lat_i, double lon_i, double lat_j, double lon_j) {
    const Offset o = offset(lat_i, lon_i, lat_j, lon_j);
    return std::sqrt(o.dx * o.dx + o.dy * o.dy);
  }
  // The neighbour index measures with the call itself.
  double operator()(double lat_i, double lon_i, double lat_j, double lon_j) const {
    return km(lat_i, lon_i, lat_j, lon_j);
  }

  // The least east and north offsets (km, >= 0) of two points whose
  // latitudes differ by at least dlat degrees and whose longitudes, the
  // short way round, by at least dlon, the cosine of their mean latitude
  // being at least c; floor_sq() is the square of the bound they give.
  static Offset floor_offset(double dlat, double dlon, double c) {
    return {dlon * kKmPerDegree * c, dlat * kKmPerDegree};
  }
  static double floor_sq(double dlat, double dlon, double c) {
    const Offset o = floor_offset(dlat, dlon, c);
    return o.dx * o.dx + o.dy * o.dy;
  }
  // The c of those bounds over the neighbour index's cells: the least
  // cosine of the mean latitude of a point at lat and any latitude in
  // [ya, yb] (at one of its ends, the cosine being concave there), and of a
  // point at lat and any sample within [latmin, latmax]. cell_aspect(): the
  // cosine at the middle of the samples' latitudes, which shapes cells about
  // square on the ground.
  static double row_scale(double lat, double ya, double yb) {
    return std::max(0.0, std::min(std::cos(0.5 * (lat + ya) * kDegToRad), std::cos(0.5 * (lat + yb) * kDegToRad)));
  }
  static double least_scale(double lat, double latmin, double latmax) {
    const double far = std::max({std::fabs(lat), std::fabs(latmin), std::fabs(latmax)});
    return std::max(0.0, std::cos(0.5 * (std::fabs(lat) + far) * kDegToRad));
  }
  static double cell_aspect(double latmin, double latmax) {
    return std::max(0.01, std::cos(0.5 * (latmin + latmax) * kDegToRad));
  }
  static constexpr double kDegToRad = static_cast<double>(kPi) / 180.0;

  // The prepared form for the vectorised pair loops: per sample the cosine
  // and sine of half its latitude in radians, so that the pair's scale
  // cos(a_i + a_j) = ca_i ca_j - sa_i sa_j needs no cosine per pair. It is
  // within 1e-13 of offset()'s scale, not equal to it: the loops decide
  // doubtful pairs with offset() itself.
  struct Half {
    double ca, sa;
  };
  static Half half_latitude(double lat) {
    const double pi = kPi;
    const double a = lat * pi / 360.0;
    return {std::cos(a), std::sin(a)};
  }
  // The same with the factor pi/360 taken first (a division fewer per
  // sample; it may differ from half_latitude() in the last bit).
  static Half half_latitude_by_factor(double lat) {
    const double half = static_cast<double>(kPi) / 360.0;
    return {std::cos(lat * half), std::sin(lat * half)};
  }
  [[gnu::always_inline]] static double north_km(double lat_i, double lat_j) { return (lat_j - lat_i) * kKmPerDegree; }
  // dlon: the short-way longitude difference in degrees.
  [[gnu::always_inline]] static double east_km(double dlon, double ca_i, double sa_i, double ca_j, double sa_j) {
    return dlon * kKmPerDegree * (ca_i * ca_j - sa_i * sa_j);
  }

  // The pair engines' searches. A pair further apart in latitude than
  // reach_deg(km) degrees lies beyond km on its north offset alone.
  static double reach_deg(double km) { return km / kKmPerDegree * (1.0 + 1e-9); }
  // Half-width, in degrees of longitude, beyond which a pair between latitudes
  // up to max_abs_lat, at least sep degrees apart in latitude, surely lies at
  // or beyond reach_deg; infinite near a pole, negative when the latitudes
  // alone part them. The scale is at least the cosine of the largest
  // latitude (less its rounding); the root is widened by far more than its
  // rounding, which the cancellation near sep = reach magnifies. The
  // windows compare search_lon()s, whose differences round otherwise than
  // those of the longitudes as given (by some 1e-13 degree): a further 1e-9
  // degree covers that.
  static double lon_band(double reach_deg, double sep, double max_abs_lat) {
    const double pi = kPi;
    sep *= 1.0 - 1e-9;
    if (sep > reach_deg) return -1.0;
    const double cmin = std::cos(max_abs_lat * pi / 180.0) - 1e-12;
    if (!(cmin > 1e-6)) return std::numeric_limits<double>::infinity();
    return (std::sqrt(std::max(0.0, reach_deg * reach_deg - sep * sep)) + 1e-7 * reach_deg) / cmin + 1e-9;
  }
  // The longitude as the searches sort it, in [-180, 180), exactly
  // (|lon| <= 360); kTurn later it comes round again, and a window at least
  // kWholeBand wide takes its whole strip, so that no pair is met twice.
  static double search_lon(double lon) { return lon >= 180.0 ? lon - 360.0 : lon < -180.0 ? lon + 360.0 : lon; }
  static constexpr double kTurn = 360.0;
  static constexpr double kWholeBand = 170.0;

  // The samples the prepared form below takes: with both latitudes within
  // 89 degrees of the equator the scale is at least 0.017, so that the
  // prepared squared distance is within a relative 1e-10 of offset()'s.
  // Longitudes within +-360 differ by at most 720 degrees, which
  // short_way_within_720 brings within +-180 by exact steps.
  static bool prepared_ok(double lat, double lon) {
    return std::isfinite(lat) && std::abs(lat) <= 89.0 && std::isfinite(lon) && std::abs(lon) <= 360.0;
  }
  // Whether samples between these longitudes need the short way round.
  static bool short_way_needed(double west, double east) { return east - west > 180.0; }
  // The prepared form per sample: half_latitude().
  using Prepared = std::array<double, 2>;
  static Prepared prepare(double lat, double /*lon*/) {
    const Half h = half_latitude(lat);
    return {h.ca, h.sa};
  }
  // The squared length of the pair's offset from the prepared form; kWrap
  // when the longitudes may differ by more than 180 degrees.
  template <bool kWrap>
  [[gnu::always_inline]] static double prepared_sq(double lat_i, double lon_i, const Prepared& p_i, double lat_j,
                                                   double lon_j, const Prepared& p_j) {
    const double y = north_km(lat_i, lat_j);
    double dlon = lon_j - lon_i;
    if constexpr (kWrap) dlon = short_way_within_720(dlon);
    const double x = east_km(dlon, p_i[0], p_i[1], p_j[0], p_j[1]);
    return x * x + y * y;
  }

  // The samples on a plane about their mean position, for the spectral
  // simulator: its distances are km()'s to within the change of the cosine
  // over the area.
  static Plane plane(std::span<const double> lat, std::span<const double> lon);
};

// The flat-earth distance and offset by their names of old.
inline Offset pair_offset_km(double lat_i, double lon_i, double lat_j, double lon_j) {
  return FlatEarth::offset(lat_i, lon_i, lat_j, lon_j);
}
inline double pair_km(double lat_i, double lon_i, double lat_j, double lon_j) {
  return FlatEarth::km(lat_i, lon_i, lat_j, lon_j);
}

}  // namespace sv::geometry
