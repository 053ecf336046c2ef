// The map page drawn by GMT's own modules through its C API: coastline and
// land, the samples as coloured dots, the frame, the colour bar and the title.
#pragma once
#include <string>

#include "region.h"
#include "table.h"

namespace mapgram {

struct Style {
  const char* palette;  // GMT's name of the colour palette
  const char* label;    // the colour bar's label, with its unit
};
Style style_of(Value v);

// The fixed colours of the page, as GMT's r/g/b; the tests look for them.
inline constexpr const char* kLand = "221/212/190";
inline constexpr const char* kSea = "226/236/245";
inline constexpr const char* kCoast = "120/60/20";

struct MapPlan {
  Region region;
  Value value = Value::gs;
  Range range;
  std::string title;
};

// Dot diameter in inches: smaller as samples crowd.
double dot_size(size_t samples);

// The coastline resolution for the region: crude for wide regions, else low
// (the two GSHHG resolutions the low-resolution package carries).
char coast_resolution(const Region& r);

// The title as a text record of GMT's: its escape character doubled and
// control characters blanked, so it shows as typed.
std::string gmt_text(std::string_view text);

// Draws the page as PostScript into `page`. `scratch` is a private empty
// folder for GMT's own files (palette, temporary and user folders). Any
// complaint of GMT is a Failure carrying its first line.
void draw_map(const Points& p, const MapPlan& plan, const std::string& page, const std::string& scratch);

}  // namespace mapgram
