#include "depth.h"

#include <sstream>

#include "cull/cull.h"

namespace sv::krigmap {

DepthGrid::DepthGrid(const std::string& path) {
  // cull prints the header as it reads; krigmap keeps quiet about it.
  std::ostringstream quiet;
  grid_ = read_bathy(path, quiet);
}

int32_t DepthGrid::depth(double lat, double lon) const { return grid_depth(grid_, lat, lon); }

}  // namespace sv::krigmap
