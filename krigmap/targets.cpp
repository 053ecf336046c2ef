#include "krigmap/targets.h"

#include <algorithm>
#include <cmath>

#include "console/failure.h"
#include "console/format.h"
#include "geometry/anisotropy.h"
#include "krigmap/stages.h"

namespace sv::krigmap {

namespace {

// Whether the map's nodes are walked column by column rather than row by
// row. From one node to the next along a line the neighbourhood loses and
// gains the samples at its edges across the line, and each sample gained
// costs its distances to all the others: about the neighbourhood's extent
// across the line times the step. An anisotropic neighbourhood is an
// ellipse; when it reaches farther north-south (times the east-west step)
// than east-west (times the north-south step), columns keep more of it.
// The results do not depend on the walk; an isotropic model keeps the rows.
bool walk_columns(const Model& m, const NodeLayout& layout) {
  if (m.isotropic()) return false;
  const double t = m.angle * geometry::kDegree, r = m.ratio;
  const double ex = std::hypot(std::sin(t), r * std::cos(t)), ey = std::hypot(std::cos(t), r * std::sin(t));
  const double mid = (layout.region.s + layout.region.n) / 2 * geometry::kDegree;
  const double step_x = layout.spacing.dx * std::cos(mid), step_y = layout.spacing.dy;  // in degrees of latitude
  return ex * step_y < ey * step_x;
}

}  // namespace

Region bounding_box(std::span<const double> lat, std::span<const double> lon_) {
  Region r{lon_[0], lon_[0], lat[0], lat[0]};
  for (size_t i = 1; i < lat.size(); ++i) {
    r.w = std::min(r.w, lon_[i]);
    r.e = std::max(r.e, lon_[i]);
    r.s = std::min(r.s, lat[i]);
    r.n = std::max(r.n, lat[i]);
  }
  // Samples on both sides of 180 degrees: the narrower way round, east of 0.
  if (r.e - r.w > 180.0) {
    double w = HUGE_VAL, e = -HUGE_VAL;
    for (double lon : lon_) {
      w = std::min(w, lon < 0.0 ? lon + 360.0 : lon);
      e = std::max(e, lon < 0.0 ? lon + 360.0 : lon);
    }
    if (e - w < r.e - r.w) {
      r.w = w;
      r.e = e;
    }
  }
  return r;
}

Region default_region(std::span<const double> lat, std::span<const double> lon, const Spacing& sp) {
  const Region box = bounding_box(lat, lon);
  // Whole multiples of the spacing, an edge within 1e-4 of a spacing of one
  // (the tolerance node_layout takes) counting as on it.
  const auto outward = [](double v, double inc, bool up) {
    const double q = v / inc, m = std::nearbyint(q);
    const double k = std::fabs(q - m) <= 1e-4 ? m : (up ? std::ceil(q) : std::floor(q));
    return tidy(k * inc);
  };
  Region r{outward(box.w, sp.dx, false), outward(box.e, sp.dx, true), outward(box.s, sp.dy, false),
           outward(box.n, sp.dy, true)};
  r.s = std::max(r.s, -90.0);
  r.n = std::min(r.n, 90.0);
  if (r.e - r.w > 360.0) r.e = r.w + 360.0;
  return r;
}

NodeLayout map_layout(const Settings& s, const Data& d) {
  if (!s.region) {
    const Region box = bounding_box(d.lat, d.lon);
    if (!(box.w < box.e && box.s < box.n))
      throw Failure(quoted_name(s.table) + ": the samples span no area (" + region_words(box) + "); give --region");
  }
  return node_layout(s.region ? *s.region : default_region(d.lat, d.lon, *s.spacing), *s.spacing);
}

Targets map_targets(const Model& m, const NodeLayout& layout) {
  Targets t;
  t.layout = layout;
  // Under mpirun this rank's band of rows; rank 0, whose band comes first,
  // keeps room for the whole map and gathers the other bands.
  t.band = cluster::my_share(layout.ny);
  t.mine = t.band.size() * layout.nx;
  t.slots = cluster::leader() ? layout.nodes() : t.mine;
  // Lines of nodes, a few hundred nodes of a line at most per chunk.
  t.by_column = walk_columns(m, layout);
  t.along = t.by_column ? t.band.size() : layout.nx;
  t.lines = t.by_column ? layout.nx : t.band.size();
  t.chunk = std::min<int64_t>(t.along, 256);
  t.per_line = t.along > 0 ? (t.along + t.chunk - 1) / t.chunk : 0;
  return t;
}

void Targets::chunk_points(int64_t c, std::vector<Target>& points) const {
  points.clear();
  const int64_t line = c / per_line, a0 = (c % per_line) * chunk, a1 = std::min(along, a0 + chunk);
  for (int64_t a = a0; a < a1; ++a) {
    // i, j: the node in the band; the row of the whole map is band.begin + j.
    const int64_t i = by_column ? line : a, j = by_column ? a : line;
    const double lat = layout.lat(band.begin + j);
    // A pole is one point: its row takes the value at its first node.
    const double lon = std::fabs(lat) == 90.0 ? layout.lon(0) : layout.lon(i);
    points.push_back({static_cast<size_t>(j * layout.nx + i), lat, lon});
  }
}

int64_t Targets::done_after(int64_t chunks) const { return std::min(chunks * chunk, mine); }

}  // namespace sv::krigmap
