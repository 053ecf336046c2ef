#include "region.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "console/format.h"

namespace sv::mapgram {

namespace {

struct Span {
  double lo, hi;
};

// The narrowest run of longitudes that holds them all. The samples' own span
// stands unless going round the other way (across 180°, or across 0° for
// longitudes written 0 to 360) is narrower; then the run starts west of 180°
// and may end beyond it.
Span longitude_span(const std::vector<double>& lon) {
  const auto [a, b] = std::minmax_element(lon.begin(), lon.end());
  const Span own{*a, *b};
  if (own.hi - own.lo <= 180) return own;
  std::vector<double> u;
  u.reserve(lon.size());
  for (double x : lon) u.push_back(x - 360 * std::floor(x / 360));
  std::sort(u.begin(), u.end());
  // The widest gap between neighbours round the circle is what the map leaves out.
  double gap = u.front() + 360 - u.back();
  size_t first = 0;
  for (size_t i = 1; i < u.size(); ++i)
    if (u[i] - u[i - 1] > gap) {
      gap = u[i] - u[i - 1];
      first = i;
    }
  if (!(360 - gap < own.hi - own.lo)) return own;
  // From the sample after the gap round to the one before it.
  const double turn = u[first] >= 180 ? 360 : 0;
  const double last = first == 0 ? u.back() : u[first - 1] + 360;
  return {u[first] - turn, last - turn};
}

}  // namespace

Projection projection_of(const Region& r) {
  const bool north = r.n > kMaxLat, south = r.s < -kMaxLat;
  if (!north && !south) return Projection::mercator;
  // A polar map of a region reaching the other hemisphere would blow up its far edge.
  if (north && r.s >= 0) return Projection::north_polar;
  if (south && r.n <= 0) return Projection::south_polar;
  return Projection::cylindrical;
}

bool beyond_mercator(const Region& r) { return projection_of(r) != Projection::mercator; }

std::string projection_option(const Region& r, double width) {
  const std::string w = sv::num(width) + "i";
  const std::string centre = sv::num((r.w + r.e) / 2);
  switch (projection_of(r)) {
    case Projection::mercator:
      return "-JM" + w;
    case Projection::north_polar:
      return "-JS" + centre + "/90/" + w;
    case Projection::south_polar:
      return "-JS" + centre + "/-90/" + w;
    case Projection::cylindrical:
      return "-JQ" + w;
  }
  return "";
}

FrameSides frame_sides(const Region& r) {
  // Above a frame without labels on top, and above the labels of one.
  constexpr double kPlain = 0.3, kOverLabels = 0.6;
  switch (projection_of(r)) {
    case Projection::north_polar:
      // The outer arc is the bottom, centred on the middle meridian; beyond
      // a quarter turn each way its ends climb to the top.
      return {"WSne", r.e - r.w >= 180 ? kOverLabels : kPlain};
    case Projection::south_polar:
      return {"WsNe", kOverLabels};
    default:
      return {"WSne", kPlain};
  }
}

Region data_region(const Points& p) {
  if (p.lon.empty()) return {0, 1, 0, 1};
  const Span lon = longitude_span(p.lon);
  const auto [lat0, lat1] = std::minmax_element(p.lat.begin(), p.lat.end());
  // A margin keeps the outermost points off the frame; a tenth of a degree
  // keeps the frame's corners round numbers.
  const double mx = std::max(0.05, 0.05 * (lon.hi - lon.lo));
  const double my = std::max(0.05, 0.05 * (*lat1 - *lat0));
  const bool polar = *lat0 < -kMaxLat || *lat1 > kMaxLat;
  const double cap = polar ? 90.0 : kMaxLat;
  Region r;
  r.w = std::floor((lon.lo - mx) * 10) / 10;
  r.e = std::ceil((lon.hi + mx) * 10) / 10;
  r.s = std::max(-cap, std::floor((*lat0 - my) * 10) / 10);
  r.n = std::min(cap, std::ceil((*lat1 + my) * 10) / 10);
  if (!polar) {
    // Samples near 85° keep a region at least a degree high.
    r.s = std::min(r.s, kMaxLat - 1);
    r.n = std::max(r.n, -kMaxLat + 1);
  }
  // Samples all round the globe, or round a pole more than half way: a whole
  // turn centred on them (a disc round the pole).
  if (r.e - r.w > 360 || (polar && r.e - r.w > 180)) {
    const double mid = (lon.lo + lon.hi) / 2;
    r.w = mid - 180;
    r.e = mid + 180;
  }
  return r;
}

namespace {
// The longitude moved by whole turns to lie at or east of the west edge, so a
// region typed as 230/245 holds samples written as -130 to -115.
double unwrap(double lon, double west) { return lon - 360 * std::floor((lon - west) / 360); }
}  // namespace

bool contains(const Region& r, double lon, double lat) { return lat >= r.s && lat <= r.n && unwrap(lon, r.w) <= r.e; }

long keep_inside(Points& p, const Region& r) {
  size_t k = 0;
  for (size_t i = 0; i < p.lon.size(); ++i) {
    if (!contains(r, p.lon[i], p.lat[i])) continue;
    p.lon[k] = unwrap(p.lon[i], r.w);
    p.lat[k] = p.lat[i];
    p.value[k] = p.value[i];
    ++k;
  }
  const long out = static_cast<long>(p.lon.size() - k);
  p.lon.resize(k);
  p.lat.resize(k);
  p.value.resize(k);
  return out;
}

namespace {
double mercator(double lat) { return std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)); }
constexpr double kMaxWidth = 6.5, kMaxHeight = 7.0;
// Room below the frame for its annotations and the colour bar, above it for the title.
constexpr double kBelow = 1.3, kAbove = 0.7;

// Height over width of the box round a polar stereographic map of the region:
// a sector between two circles, the outer one at the parallel nearer the
// equator, as wide as the meridians at its edges are apart.
double polar_ratio(const Region& r, bool north) {
  const double deg = std::numbers::pi / 180;
  auto radius = [&](double lat) { return std::tan((90 - (north ? lat : -lat)) * deg / 2); };
  const double outer = radius(north ? r.s : r.n), inner = radius(north ? r.n : r.s);
  const double half = std::min(180.0, (r.e - r.w) / 2) * deg;  // from the centre meridian to an edge
  const double width = 2 * outer * (half >= std::numbers::pi / 2 ? 1 : std::sin(half));
  // From the outer circle at the centre meridian to the highest corner.
  const double height = outer - std::cos(half) * (std::cos(half) >= 0 ? inner : outer);
  return height / width;
}

}  // namespace

Layout layout(const Region& r) {
  double ratio = 0;
  switch (projection_of(r)) {
    case Projection::mercator:
      ratio = (mercator(r.n) - mercator(r.s)) / ((r.e - r.w) * std::numbers::pi / 180);
      break;
    case Projection::north_polar:
      ratio = polar_ratio(r, true);
      break;
    case Projection::south_polar:
      ratio = polar_ratio(r, false);
      break;
    case Projection::cylindrical:
      ratio = (r.n - r.s) / (r.e - r.w);
      break;
  }
  return layout_of_ratio(ratio);
}

Layout layout_of_ratio(double ratio) {
  Layout l;
  l.width = std::min(kMaxWidth, kMaxHeight / ratio);
  l.height = l.width * ratio;
  l.x = (kPageWidth - l.width) / 2;
  l.y = (kPageHeight - (kBelow + l.height + kAbove)) / 2 + kBelow;
  return l;
}

}  // namespace sv::mapgram
