// The map's region and where the map sits on the page.
#pragma once
#include <string>
#include <string_view>

#include "table.h"

namespace sv::mapgram {

// West, east, south and north edges in degrees, longitudes negative west.
struct Region {
  double w = 0, e = 0, s = 0, n = 0;
};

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

// "W/E/S/N" as typed after --region; an empty string when it is good, else
// what is wrong with it, for the option's error line.
std::string check_region(std::string_view text, Region* out = nullptr);
Region parse_region(std::string_view text);  // the Region of good text
std::string region_text(const Region& r);    // "W/E/S/N", shortest numbers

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

}  // namespace sv::mapgram
