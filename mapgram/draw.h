// The map page drawn by GMT's own modules through its C API: coastline and
// land, the samples as coloured dots, the frame, the colour bar and the title.
#pragma once
#include <string>
#include <string_view>

#include "region.h"
#include "table.h"

namespace sv::mapgram {

// What gridkrig's z is when no name is given: the demo's and the usual case.
inline constexpr const char* kZName = "grain size (@~f@~)";

struct Style {
  const char* palette;  // GMT's name of the colour palette
  std::string label;    // the colour bar's label, with its unit, as GMT text
};
// `z_name` names gridkrig's z (Latin-1 text as typed); empty: grain size in phi.
Style style_of(Value v, const std::string& z_name = "");

// The fixed colours of the page, as GMT's r/g/b; the tests look for them.
inline constexpr const char* kLand = "221/212/190";
inline constexpr const char* kSea = "226/236/245";
inline constexpr const char* kCoast = "120/60/20";
// The samples over a grid: one colour, ringed so that they show on dark and
// light parts of the palette alike.
inline constexpr const char* kSampleDot = "0/0/0";
inline constexpr const char* kSampleRing = "255/255/255";

// The palettes of a grid: the grain size's own, or a sequential one (for
// standard errors).
enum class GridPalette { grain, sequential };
const char* palette_name(GridPalette p);

struct MapPlan {
  Region region;
  Value value = Value::gs;
  Range range;
  std::string title;   // Latin-1
  std::string z_name;  // Latin-1; empty: grain size in phi
};

struct GridPlan {
  Region region;
  std::string grid;  // the file, as named
  GridPalette palette = GridPalette::grain;
  Range range;
  std::string label;  // the colour bar's, Latin-1
  std::string title;  // Latin-1
  // The axes' labels of an offset grid (Latin-1), drawn by draw_offset_map.
  std::string x_label, y_label;
};

// Dot diameter in inches: smaller as samples crowd, so that many thousands
// of them still leave the coast in sight.
double dot_size(size_t samples);

// Text typed as UTF-8 in the page's Latin-1 encoding (ISOLatin1), one byte a
// character. A Failure saying which byte is not UTF-8 or which character
// Latin-1 lacks (Greek letters, for one).
std::string latin1(std::string_view utf8);
// The same for text nobody typed (a file's name): what does not convert
// becomes "?".
std::string latin1_or_marks(std::string_view utf8);

// Latin-1 text as a text record of GMT's: its escape character doubled,
// backslashes kept from PostScript, control characters blanked, so it shows
// as typed.
std::string gmt_text(std::string_view text);
// The same for an axis label, where a "+" would start a modifier.
std::string gmt_label(std::string_view text);

// Draws the page as PostScript into `page`. `scratch` is a private empty
// folder for GMT's own files (palette, temporary and user folders). Any
// complaint of GMT is a Failure carrying its first line.
void draw_map(const Points& p, const MapPlan& plan, const std::string& page, const std::string& scratch);

// The same for a grid: its nodes as an image (those without a value left
// white), land and coastline over it, then the samples as small dots of one
// colour when there are any.
void draw_grid_map(const GridPlan& plan, const Points& samples, const std::string& page, const std::string& scratch);

// A grid of offsets in km (lagbin's semivariogram map) on a plain linear
// frame, one unit as long each way, its cells as they are (no
// interpolation, those without a value white), the axes labelled, thin lines
// through the zero offset, the colour bar and the title; no coastline.
void draw_offset_map(const GridPlan& plan, const std::string& page, const std::string& scratch);

}  // namespace sv::mapgram
