/*
 * Turns a typed spacing into degrees and lays regular nodes over a region. The text is cut at its
 * slash and each field scaled to degrees; the node counts then come from range over spacing, and
 * the east and north edges are moved onto the last nodes. Input that gives no usable grid ends in
 * a Failure naming --spacing.
 */
#include "grid/nodes.h"

#include <cmath>
#include <vector>

#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"

namespace sv {

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  // An empty text gives one empty part and "1/" gives a second, empty one, so a missing number
  // reaches parse_increment and is refused there.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t c = text.find(sep, start);
    parts.push_back(text.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) return parts;
    start = c + 1;
  }
}

// The GMT increment forms that mean angles: a number, optionally followed
// by d, m or s.
bool parse_increment(std::string t, double& v) {
  double unit = 1;
  if (!t.empty()) {
    switch (t.back()) {
      case 'd':
        t.pop_back();
        break;
      case 'm':
        unit = 1.0 / 60;
        t.pop_back();
        break;
      case 's':
        unit = 1.0 / 3600;
        t.pop_back();
        break;
      default:
        break;
    }
  }
  // A bare unit such as "m" is empty once its letter is gone, and is refused here.
  double x;
  if (t.empty() || !parse_value(t, x)) return false;
  v = x * unit;
  return true;
}

}  // namespace

Spacing parse_spacing(const std::string& text) {
  const std::vector<std::string> p = split(text, '/');
  if (p.size() > 2) throw Failure("--spacing " + quote(text) + ": wants DX or DX/DY");
  double v[2] = {0, 0};
  for (size_t k = 0; k < p.size(); ++k)
    if (!parse_increment(p[k], v[k]) || !std::isfinite(v[k]) || !(v[k] > 0))
      // The text's one field is quoted once.
      throw Failure("--spacing " + quote(text) + ": " + (p.size() == 1 ? std::string("not") : quote(p[k]) + " is not") +
                    " a positive spacing (degrees, or m or s)");
  return {v[0], p.size() == 2 ? v[1] : v[0]};
}

NodeLayout node_layout(const Region& r, const Spacing& sp) {
  // Counted in double first: a tiny spacing must not overflow the count.
  const auto count = [](double range, double inc) {
    // Range 1 at spacing 0.33333 gives q = 3.00003, within 1e-4 of 3, so 4 nodes; at 0.3, q = 3.33
    // rounds down to 3, again 4 nodes.
    const double q = range / inc;
    const double m = std::nearbyint(q);
    return (std::fabs(q - m) <= 1e-4 ? m : std::floor(q)) + 1;
  };
  const double nx = count(r.e - r.w, sp.dx), ny = count(r.n - r.s, sp.dy);
  // The negated comparison also refuses a NaN product, and it bounds both counts before they are
  // cast to integers below.
  if (!(nx * ny <= kMaxNodes))
    throw Failure("--spacing " + num(sp.dx) + "/" + num(sp.dy) + " over " + region_text(r) + " gives " + num(nx) +
                  " x " + num(ny) + " nodes; at most 1e+08 are allowed");
  if (nx < 2 || ny < 2)
    throw Failure("--spacing " + num(sp.dx) + "/" + num(sp.dy) + " is wider than the region " + region_text(r) +
                  "; a map needs two nodes each way");
  NodeLayout l;
  l.spacing = sp;
  l.nx = static_cast<int64_t>(nx);
  l.ny = static_cast<int64_t>(ny);
  l.region = r;
  // lon() and lat() read the region's west and south and the spacing, so those must be set first.
  // The new edge can pass the requested one slightly: range 1 at 0.33334 ends at 1.00002.
  l.region.e = l.lon(l.nx - 1);
  l.region.n = l.lat(l.ny - 1);
  return l;
}

}  // namespace sv
