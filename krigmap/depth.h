// A map node's water depth, as cull fills a sample's missing depth from its
// bathymetry grid. Kept behind this one class so that the grid reading can
// change without touching the kriging.
#pragma once
#include <cstdint>
#include <string>

#include "cull/esrigrid.h"

namespace sv::krigmap {

class DepthGrid {
 public:
  // Reads the grid (a Failure naming the file and line when it cannot).
  explicit DepthGrid(const std::string& path);
  // Depth in m at the position, or -99 where cull would find none.
  int32_t depth(double lat, double lon) const;

 private:
  BathyGrid grid_;
};

}  // namespace sv::krigmap
