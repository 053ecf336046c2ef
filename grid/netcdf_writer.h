// Grids written as netCDF through GMT's C API, so that GMT, GDAL and xarray
// read them.
#pragma once
#include <string>
#include <vector>

#include "console/scratch.h"
#include "grid/nodes.h"

namespace sv {

struct GridText {
  std::string title;      // the data set's name
  std::string long_name;  // the value's name
  std::string units;      // the value's units
  std::string remark;
  // The axes, as "name [units]": degrees unless said otherwise (a grid of
  // offsets in km, say).
  std::string x_units = "longitude [degrees_east]";
  std::string y_units = "latitude [degrees_north]";
};

// A grid written under a temporary name; commit() puts it in place as an
// OutputFile does (through a link, straight into a device). Destroyed
// without commit(), it removes the temporary file.
class PendingGrid {
 public:
  // values: nx*ny, row j = 0 (south) first, NaN where there is none.
  // `program` names the GMT session, which GMT puts before what it says.
  PendingGrid(const std::string& path, const NodeLayout& layout, const std::vector<float>& values, const GridText& text,
              const char* program);
  ~PendingGrid();
  PendingGrid(const PendingGrid&) = delete;
  PendingGrid& operator=(const PendingGrid&) = delete;
  void commit();

 private:
  void discard();
  std::string path_;
  ScratchFolder dir_;
  std::string tmp_;
  bool done_ = false;
};

}  // namespace sv
