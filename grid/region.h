// A region of the earth in degrees, as typed after --region: the one reading
// every program shares, so that a region one program takes the next takes too.
#pragma once
#include <string>
#include <string_view>

namespace sv {

// West, east, south and north edges in degrees, longitudes negative west.
// East may lie beyond 180 (a region across it), but no more than a whole turn
// east of west.
struct Region {
  double w = 0, e = 0, s = 0, n = 0;
};

// What can be wrong with a region's text, in the order it is looked for.
enum class RegionFault {
  none,
  shape,           // not four fields
  not_a_number,    // a field that is not a finite number
  west_of_east,    // west not below east
  too_wide,        // more than 360 degrees of longitude
  south_of_north,  // south not below north
  beyond_poles,    // a latitude beyond -90 or 90
};

struct RegionReading {
  RegionFault fault = RegionFault::none;
  Region region;      // the edges, once all four are numbers
  std::string field;  // with not_a_number: the field as typed
};

// "W/E/S/N", each a finite number. Fields are read in turn, so a field that
// is not a number is named before a count that is wrong.
RegionReading read_region(std::string_view text);

// What is wrong with the text as a clause for an option's error line, or ""
// when it is a region (then stored in *out when given).
std::string check_region(std::string_view text, Region* out = nullptr);
// The region of the text, or a Failure: OPTION "TEXT": why.
Region parse_region(std::string_view text, std::string_view option = "--region");

// "W/E/S/N", shortest numbers.
std::string region_text(const Region& r);

}  // namespace sv
