// A grid read through GMT's C API: the header first, then only the part of
// the nodes that is asked for, so that a grid far larger than memory costs
// only the part.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "console/scratch.h"
#include "depthgrid.h"

namespace sv {

class GmtGrid {
 public:
  // Reads the header; refuses, in one line naming the file, what GMT cannot
  // read as a grid or a header that places no nodes.
  explicit GmtGrid(const std::string& path);
  ~GmtGrid();
  GmtGrid(const GmtGrid&) = delete;
  GmtGrid& operator=(const GmtGrid&) = delete;

  // The nodes where GMT places them: the cell centres of a pixel-registered
  // grid, the gridlines otherwise.
  const GridLayout& layout() const { return layout_; }
  // The grid's own bounds: the outer nodes, or the outer cell edges of a
  // pixel-registered grid; west, east, south, north.
  double west() const { return west_; }
  double east() const { return east_; }
  double south() const { return south_; }
  double north() const { return north_; }
  // What z is, as the header names it (netCDF's long_name, then the units in
  // brackets when there are any); empty when it names nothing.
  const std::string& z_name() const { return z_name_; }
  // The same for the axes (GMT's "longitude [degrees_east]" for a
  // geographic grid), and the grid's title; empty when the header has none.
  const std::string& x_name() const { return x_name_; }
  const std::string& y_name() const { return y_name_; }
  const std::string& title() const { return title_; }
  bool pixel_registered() const { return pixel_; }

  // Reads columns c0..c1 and rows r0..r1 (from the south-west, inclusive)
  // into `g`, as floats.
  void read(int64_t c0, int64_t c1, int64_t r0, int64_t r1, DepthGrid& g);

 private:
  [[noreturn]] void fail(const std::string& what) const;

  // A name GMT would read as a format ("=") or modifiers ("+") reaches it as
  // a link of a plain name in a private folder, removed with the grid.
  std::optional<ScratchFolder> plain_;
  std::string path_, gmt_name_, z_name_, x_name_, y_name_, title_;
  void* api_ = nullptr;
  void* grid_ = nullptr;
  GridLayout layout_;
  double west_ = 0, south_ = 0, east_ = 0, north_ = 0;  // the grid's own bounds
  bool pixel_ = false;
};

}  // namespace sv
