// A map node's water depth, as cull fills a sample's missing depth from its
// bathymetry grid: the same grid module and the same rule, so any grid cull
// reads serves here too.
#pragma once
#include <cstdint>
#include <string>

#include "grid/depthgrid.h"

namespace sv::krigmap {

class DepthGrid {
 public:
  // Reads the part of the grid that covers the box W/E/S/N of the map (a
  // Failure naming the file when it cannot).
  DepthGrid(const std::string& path, double west, double east, double south, double north);
  // Depth in m at the position, or -99 where cull would find none.
  int32_t depth(double lat, double lon) const;

 private:
  sv::DepthGrid grid_;
};

}  // namespace sv::krigmap
