#include "depth.h"

#include <sstream>

#include "console/failure.h"
#include "console/format.h"
#include "cull/cull.h"

namespace sv::krigmap {

DepthGrid::DepthGrid(const std::string& path) {
  // cull prints the header as it reads; krigmap keeps quiet about it.
  std::ostringstream quiet;
  grid_ = read_bathy(path, quiet);
  // cull takes a headerless file for an empty grid and fills nothing; a map
  // that needs the depths would come out empty.
  if (grid_.h.ncols < 2 || grid_.h.nrows < 2)
    throw Failure(quoted_name(path) + ": a grid of " + num(grid_.h.ncols) + " x " + num(grid_.h.nrows) +
                  " nodes gives no depth anywhere");
}

int32_t DepthGrid::depth(double lat, double lon) const { return grid_depth(grid_, lat, lon); }

}  // namespace sv::krigmap
