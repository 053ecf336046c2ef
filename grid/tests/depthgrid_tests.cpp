#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "console/failure.h"
#include "console/testkit.h"
#include "grid/depthgrid.h"
#include "grid/netcdf_writer.h"

namespace sv {
namespace {

// The depths of a map's box, from either kind of grid: positions are
// (lat, lon) while the box is W/E/S/N, and the window read must be the box's.
TEST(DepthGrid, CoveringReadsTheBoxOfEitherKind) {
  testkit::TempDir dir("depthgrid");
  dir.put("g.asc",
          "ncols 3\nnrows 3\nxllcorner -121\nyllcorner 36\ncellsize 0.5\nNODATA_VALUE -9999\n"
          "-3100 -3100 -9999\n"
          "-3100 -3100 -3300\n"
          "-3000 -3000 -3300\n");
  const DepthGrid esri = DepthGrid::covering((dir / "g.asc").string(), Region{-121, -120, 36, 37});
  EXPECT_EQ(esri.depth(36, -121), 3000);
  EXPECT_EQ(esri.depth(36.25, -120.75), 3050);
  EXPECT_EQ(esri.depth(36.75, -120.25), -99);  // a nodata corner

  // Elevation -(1000 + 10*lon + lat) on whole degrees, 0 to 10 each way,
  // read back for a box east of 6 and south of 3.
  const NodeLayout nodes = node_layout(Region{0, 10, 0, 10}, Spacing{1, 1});
  std::vector<float> elevation;
  for (int64_t j = 0; j < nodes.ny; ++j)
    for (int64_t i = 0; i < nodes.nx; ++i) elevation.push_back(-static_cast<float>(1000 + 10 * i + j));
  const std::string nc = (dir / "g.nc").string();
  PendingGrid written(nc, nodes, elevation, GridText{"test", "elevation", "m", ""}, "grid_tests");
  written.commit();
  const DepthGrid gmt = DepthGrid::covering(nc, Region{6, 7, 2, 3});
  EXPECT_EQ(gmt.depth(2, 6), 1062);
  EXPECT_EQ(gmt.depth(3, 7), 1073);
  EXPECT_EQ(gmt.depth(2.5, 6.25), 1065);
  EXPECT_EQ(gmt.depth(6, 2), -99);  // in the grid, not in the window

  // A name GMT would read as a format ("=") or modifiers ("+") is written
  // and read as named, and touches no other file; a link is written through.
  dir.put("notes", "keep\n");
  namespace fs = std::filesystem;
  fs::create_symlink("real.nc", dir / "link.nc");
  for (const char* name : {"notes=nb.nc", "a+s2.nc", "link.nc"}) {
    PendingGrid g((dir / name).string(), nodes, elevation, GridText{"test", "elevation", "m", ""}, "grid_tests");
    g.commit();
    EXPECT_EQ(DepthGrid::covering((dir / name).string(), Region{6, 7, 2, 3}).depth(2, 6), 1062) << name;
  }
  EXPECT_EQ(dir.get("notes"), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.nc"));
  EXPECT_TRUE(fs::is_regular_file(dir / "real.nc"));
}

TEST(DepthGrid, CoveringRefusesWhatGivesNoDepth) {
  testkit::TempDir dir("depthgrid");
  dir.put("row.asc", "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n-1 -2 -3 -4\n");
  const struct {
    const char *file, *says;
  } cases[] = {
      {"row.asc", "row.asc\": a grid of 4 x 1 nodes gives no depth anywhere"},
      {"none.asc", "none.asc"},
  };
  for (const auto& c : cases) {
    try {
      DepthGrid::covering((dir / c.file).string(), Region{0, 3, 0, 1});
      ADD_FAILURE() << c.file;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sv
