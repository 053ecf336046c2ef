#include "region.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"

namespace mapgram {

std::string check_region(std::string_view text, Region* out) {
  const std::string_view shape = "expected W/E/S/N in degrees, e.g. -127/-116/32/49";
  double v[4];
  size_t field = 0, start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    const std::string_view tok = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (field == 4) return std::string(shape);
    if (!sv::parse_value(tok, v[field]) || !std::isfinite(v[field]))
      return sv::quote(tok) + " is not a number; " + std::string(shape);
    ++field;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (field != 4) return std::string(shape);
  const Region r{v[0], v[1], v[2], v[3]};
  if (!(r.w < r.e)) return "west " + sv::num(r.w) + " must lie west of east " + sv::num(r.e);
  if (r.e - r.w > 360) return "the region spans more than 360 degrees of longitude";
  if (!(r.s < r.n)) return "south " + sv::num(r.s) + " must lie south of north " + sv::num(r.n);
  if (r.s < -kMaxLat || r.n > kMaxLat)
    return "latitudes must lie within -85 and 85 (a Mercator map cannot reach the poles)";
  if (out) *out = r;
  return "";
}

Region parse_region(std::string_view text) {
  Region r;
  const std::string why = check_region(text, &r);
  if (!why.empty()) throw sv::Failure("--region " + sv::quote(text) + ": " + why);
  return r;
}

std::string region_text(const Region& r) {
  return sv::num(r.w) + "/" + sv::num(r.e) + "/" + sv::num(r.s) + "/" + sv::num(r.n);
}

Region data_region(const Points& p) {
  if (p.lon.empty()) return {0, 1, 0, 1};
  const auto [lon0, lon1] = std::minmax_element(p.lon.begin(), p.lon.end());
  const auto [lat0, lat1] = std::minmax_element(p.lat.begin(), p.lat.end());
  // A margin keeps the outermost points off the frame; a tenth of a degree
  // keeps the frame's corners round numbers.
  const double mx = std::max(0.05, 0.05 * (*lon1 - *lon0));
  const double my = std::max(0.05, 0.05 * (*lat1 - *lat0));
  Region r;
  r.w = std::floor((*lon0 - mx) * 10) / 10;
  r.e = std::ceil((*lon1 + mx) * 10) / 10;
  r.s = std::max(-kMaxLat, std::floor((*lat0 - my) * 10) / 10);
  r.n = std::min(kMaxLat, std::ceil((*lat1 + my) * 10) / 10);
  // Samples all beyond the map's reach near a pole still get a region, one
  // that holds none of them.
  r.s = std::min(r.s, kMaxLat - 1);
  r.n = std::max(r.n, -kMaxLat + 1);
  if (r.e - r.w > 360) {
    // Samples all round the globe: a whole turn centred on them.
    const double mid = (*lon0 + *lon1) / 2;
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

bool contains(const Region& r, double lon, double lat) {
  return lat >= r.s && lat <= r.n && unwrap(lon, r.w) <= r.e;
}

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
}  // namespace

Layout layout(const Region& r) {
  const double ratio = (mercator(r.n) - mercator(r.s)) / ((r.e - r.w) * std::numbers::pi / 180);
  Layout l;
  l.width = std::min(kMaxWidth, kMaxHeight / ratio);
  l.height = l.width * ratio;
  l.x = (kPageWidth - l.width) / 2;
  l.y = (kPageHeight - (kBelow + l.height + kAbove)) / 2 + kBelow;
  return l;
}

}  // namespace mapgram
