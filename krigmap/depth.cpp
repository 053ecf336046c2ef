#include "krigmap/depth.h"

#include "console/failure.h"
#include "console/format.h"

namespace sv::krigmap {

DepthGrid::DepthGrid(const std::string& path, double west, double east, double south, double north) {
  // cull prints the header as it reads; krigmap keeps quiet about it.
  GridFile file(path, nullptr);
  // cull takes a headerless file for an empty grid and fills nothing; a map
  // that needs the depths would come out empty.
  const GridLayout& g = file.layout();
  if (g.ncols < 2 || g.nrows < 2)
    throw Failure(quoted_name(path) + ": a grid of " + num(g.ncols) + " x " + num(g.nrows) +
                  " nodes gives no depth anywhere");
  GridRegion box;
  box.add(south, west);
  box.add(north, east);
  grid_ = file.load(box);
}

int32_t DepthGrid::depth(double lat, double lon) const { return depth_at(grid_, lat, lon); }

}  // namespace sv::krigmap
