// The bathymetry grid that depths are filled from: an ESRI ASCII grid, or any
// grid GMT reads (netCDF, GMT's own formats, GDAL's where GMT has GDAL). Both
// come out as the same plain data, and one rule turns them into depths.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/region.h"

namespace sv {

enum class GridKind { esri_ascii, gmt };

// Where the nodes of the whole grid lie: column i = 0..ncols-1 west to east,
// row j = 0..nrows-1 south to north, node (i, j) at
// (lonmin + i * xinc, latmin + j * yinc).
struct GridLayout {
  int64_t ncols = 0, nrows = 0;
  double lonmin = 0, latmin = 0;  // the first (south-west) node
  double xinc = 0, yinc = 0;
};

// A window of a grid's nodes, as read, and the depths they give.
struct DepthGrid {
  // The part of the grid file that covers the box (its corners the first and
  // last nodes of a map), read without a word on the screen; a Failure naming
  // the file when it cannot be read or is too small to give any depth.
  static DepthGrid covering(const std::string& path, const Region& box);

  // Depth in m at (lat, lon), interpolated bilinearly in the cell around it
  // and rounded to the metre (elevation to depth, halves away from zero), or
  // -99 when the cell is not wholly inside the grid, touches a nodata node,
  // or lies outside the window read.
  int32_t depth(double lat, double lon) const;
  // The same without a sentinel: no value where depth() gives -99 for want
  // of one (a land node 99 m high is a depth of -99 here).
  std::optional<int32_t> find_depth(double lat, double lon) const;

  GridLayout whole;
  // The window: the column and row of its south-west node, and its size.
  int64_t col0 = 0, row0 = 0, cols = 0, rows = 0;
  // One of the two holds the window's nodes, south row first: integer
  // elevations with their nodata marker (ESRI ASCII), or single-precision
  // elevations where NaN is nodata (the GMT kinds).
  std::vector<int32_t> ints;
  int32_t nodata = 0;
  std::vector<float> floats;
};

// A box of positions, degrees; empty when south > north or west > east.
struct GridRegion {
  double south = 1, north = 0, west = 1, east = 0;
  bool empty() const { return !(south <= north && west <= east); }
  void add(double lat, double lon);
};

// lon moved by a whole turn into the grid's span of longitudes when it lies
// outside it and the turn brings it inside (a grid in 0..360 degrees asked
// at -150); as it is otherwise.
double grid_longitude(const GridLayout& g, double lon);

// The cell holding (lat, lon), by its south-west node (kx, ky); false when
// the cell is not wholly inside the grid (or a value is not a number). The
// longitude is taken by grid_longitude().
bool grid_cell(const GridLayout& g, double lat, double lon, int64_t& kx, int64_t& ky);

// The kind of grid in the file, from its first bytes: a file that opens with
// an ESRI header keyword, or any text, is an ESRI ASCII grid (whose reader
// names the line of any fault); anything else is left to GMT.
GridKind grid_kind(const std::string& path);
// Whether a file's first bytes open with an ESRI header keyword (after a
// byte-order mark and blanks), in any letter case.
bool esri_keyword_first(std::string_view first_bytes);
// Whether a file's first bytes are those of netCDF (classic, 64-bit offset,
// CDF-5) or of HDF5, which netCDF-4 is.
bool netcdf_signature(std::string_view first_bytes);

// A grid file, opened. Opening prints the header line on `screen` (when
// given): ncols nrows xllcorner yllcorner cellsize nodata_value, the spacing
// as "xinc yinc" when the two differ and the nodata value NaN for the GMT
// kinds. An ESRI ASCII grid is read whole on opening; a GMT one only by
// load(), for the region it is asked for.
class GridFile {
 public:
  GridFile(const std::string& path, std::ostream* screen);
  ~GridFile();
  GridFile(const GridFile&) = delete;
  GridFile& operator=(const GridFile&) = delete;

  GridKind kind() const { return kind_; }
  const GridLayout& layout() const { return layout_; }
  // The nodes around `region`: every cell holding a position of it, and one
  // node more each way. A GMT grid reads only that part of the file; the
  // ESRI grid hands over all it read. Call once.
  DepthGrid load(const GridRegion& region);

 private:
  struct Gmt;
  std::string path_;
  GridKind kind_;
  GridLayout layout_;
  DepthGrid esri_;
  std::unique_ptr<Gmt> gmt_;
};

}  // namespace sv
