// Grids that mapgram draws (krigmap's predictions and their standard errors,
// or any grid GMT reads), told from tables by their content.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "region.h"
#include "table.h"

namespace sv::mapgram {

struct Grid {
  std::string path;
  // The file GMT draws: the grid itself, or the netCDF grid made of an ESRI
  // ASCII grid (see esri_for_gmt).
  std::string drawn;
  Region bounds;       // the grid's own: outer nodes, or outer cell edges when pixel-registered
  std::string z_name;  // as the header names z: "name [units]", "name", or empty
  int64_t cols = 0, rows = 0;
  int64_t blank = 0;  // nodes without a value (NaN)
  Range range;        // of the nodes with a value, widened when the ends are equal
  // A grid of offsets in km (lagbin's semivariogram map: both axes in km)
  // rather than of longitudes and latitudes; its bounds reach the outer
  // cells' edges, and the axes' and the grid's names are the header's.
  bool offsets = false;
  std::string x_name, y_name, title;
};

// The grid in the file, read whole; nullopt when the file is a table (text),
// or binary that GMT cannot read as a grid either (the table's reader says
// what is wrong with it). A file with netCDF's or HDF5's signature, or one
// that opens with an ESRI header keyword, is a grid or a Failure. A grid
// without a single value, or whose bounds are not degrees of longitude and
// latitude, is a Failure too, unless both its axes are in km (an offset
// grid). An ESRI ASCII grid is read by the suite's own reader and handed to
// GMT as a netCDF grid in `scratch`, a private folder.
std::optional<Grid> read_grid_if_any(const std::string& path, const std::string& scratch);

// An ESRI ASCII grid as GMT is to draw it: read by the reader that fills
// cull's depths, so its nodes lie where cull takes them (the first at
// xllcorner/yllcorner, whichever keyword gives it), written to `file` as a
// gridline-registered netCDF grid of elevations, NaN at the nodata value.
// A Failure naming `esri` when it cannot be read or has fewer than two
// nodes either way.
void esri_for_gmt(const std::string& esri, const std::string& file);

// What the colour bar says about z: "name (units)" from the header's
// "name [units]", the header's name as it is, or the file's name when the
// header names nothing (GMT writes "z" then).
std::string grid_label(const Grid& g);
// The header's name without its units, or empty.
std::string grid_quantity(const Grid& g);

// Whether the header's names of the axes make a grid of offsets in km: both
// "name [km]" (or just "km").
bool names_offset_axes(std::string_view x_name, std::string_view y_name);
// An axis's label from the header's name: "name (units)", capitalised.
std::string axis_label(std::string_view name);

// Whether a name of z is a standard error, which gets the sequential palette.
bool names_standard_error(std::string_view z_name);
// Whether z is a probability, as krigmap's --probability names it: a name
// starting "probability" in units of 1. It is drawn on 0 to 1.
bool names_probability(std::string_view z_name);

// Whether any part of the grid lies in the region, whole turns of longitude
// either way included.
bool overlaps(const Region& grid, const Region& r);

}  // namespace sv::mapgram
