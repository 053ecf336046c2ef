// The map's region and where the map sits on the page.
#pragma once
#include <string>

#include "grid/region.h"
#include "table.h"

namespace sv::mapgram {

// The region and its reading are the grid room's, shared with krigmap.
using sv::check_region;
using sv::parse_region;
using sv::Region;
using sv::region_text;

// Mercator cannot reach the poles: a region within these latitudes is drawn
// in Mercator; one that reaches beyond them within one hemisphere in polar
// stereographic, centred on that pole; any other on a cylindrical
// equidistant map.
constexpr double kMaxLat = 85.0;
enum class Projection { mercator, north_polar, south_polar, cylindrical };
Projection projection_of(const Region& r);
bool beyond_mercator(const Region& r);
// GMT's -J option for the region at this width in inches.
std::string projection_option(const Region& r, double width);

// The frame's sides as GMT's -B names them (capitals annotated), and how far
// above the box round the map the title's baseline sits, in inches. A polar
// map annotates its outer arc, the parallel nearer the equator (the north
// side of a south-polar map), never the short inner one; when the outer arc
// reaches the top of the box, its labels stand above it and the title
// rises over them.
struct FrameSides {
  std::string sides;
  double title_lift = 0;
};
FrameSides frame_sides(const Region& r);

// The samples' extent with a margin, rounded outwards to a tenth of a degree.
// Longitudes take the narrower way round: samples on both sides of 180° give
// a region across it (east edge beyond 180), not one around the globe.
// Latitudes stop at 85° unless samples lie beyond, then at the poles.
Region data_region(const Points& p);

bool contains(const Region& r, double lon, double lat);

// Keeps the points inside the region; returns how many were left out.
long keep_inside(Points& p, const Region& r);

// The map on a portrait letter page, in inches: the lower left corner of the
// box round the map and its size. The map is as wide as fits beside the margins and
// no taller than leaves room for the title above and the colour bar below.
struct Layout {
  double x = 0, y = 0, width = 0, height = 0;
};
constexpr double kPageWidth = 8.5, kPageHeight = 11.0;
Layout layout(const Region& r);
// The same for a map of this height over its width.
Layout layout_of_ratio(double ratio);

}  // namespace sv::mapgram
