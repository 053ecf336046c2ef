#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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

namespace sv {
namespace {

// A grid in 0..360 degrees answers for positions west of 0 (and the reverse),
// whichever kind of file holds it, and a box around its seam reads all of it.
TEST(DepthGrid, LongitudesTakeTheGridsConvention) {
  testkit::TempDir dir("depthgrid-360");
  // ESRI: nodes at 200..203 east, elevation -(100 + 10*i + j).
  dir.put("east.asc",
          "ncols 4\nnrows 2\nxllcorner 200\nyllcorner 30\ncellsize 1\nnodata_value -9999\n"
          "-101 -111 -121 -131\n-100 -110 -120 -130\n");
  const DepthGrid esri = DepthGrid::covering((dir / "east.asc").string(), Region{-160, -157, 30, 31});
  EXPECT_EQ(esri.depth(30, -159), 110);
  EXPECT_EQ(esri.depth(30.5, 201.5), esri.depth(30.5, -158.5));
  const NodeLayout nodes = node_layout(Region{200, 210, 30, 35}, Spacing{1, 1});
  std::vector<float> elevation;
  for (int64_t j = 0; j < nodes.ny; ++j)
    for (int64_t i = 0; i < nodes.nx; ++i) elevation.push_back(-static_cast<float>(100 + 10 * i + j));
  PendingGrid g((dir / "east.nc").string(), nodes, elevation, GridText{"test", "elevation", "m", ""}, "grid_tests");
  g.commit();
  const DepthGrid gmt = DepthGrid::covering((dir / "east.nc").string(), Region{-158, -152, 31, 33});
  EXPECT_EQ(gmt.depth(31, -158), 121);
  EXPECT_EQ(gmt.depth(32.5, -153.5), gmt.depth(32.5, 206.5));
  EXPECT_EQ(gmt.depth(32.5, -153.5), 168);  // 100 + 65 + 2.5, halves away from zero
  GridLayout l{11, 6, 200, 30, 1, 1};
  EXPECT_EQ(grid_longitude(l, -155), 205);
  EXPECT_EQ(grid_longitude(l, 205), 205);
  EXPECT_EQ(grid_longitude(l, -100), -100);  // in no convention inside
}

// No sentinel: a land node 100 m high gives a depth of -99, not a want of one.
TEST(DepthGrid, FindDepthTellsNoValueFromMinus99) {
  testkit::TempDir dir("depthgrid-99");
  dir.put("land.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n100 100\n100 100\n");
  const DepthGrid g = DepthGrid::covering((dir / "land.asc").string(), Region{0, 1, 0, 1});
  EXPECT_EQ(g.find_depth(0.5, 0.5), std::optional<int32_t>(-99));
  EXPECT_EQ(g.find_depth(5, 5), std::nullopt);
  EXPECT_EQ(g.depth(5, 5), -99);
}

// A file that opens with an ESRI keyword is read as one, stray binary bytes
// and all, and refused with its line: never handed to another reader.
TEST(DepthGrid, EsriKeywordFirstIsAnEsriGrid) {
  testkit::TempDir dir("depthgrid-esri");
  const struct {
    const char* name;
    std::string text;
    GridKind kind;
  } cases[] = {
      {"stray.asc", std::string("ncols 4\nnrows 2\nxllcorner \x01\x02\x03 0\nyllcorner 0\n", 44), GridKind::esri_ascii},
      {"bom.asc", "\xEF\xBB\xBF  NCOLS 2\n\x7f\n", GridKind::esri_ascii},
      {"binary.bin", std::string("\x01\x02ncols", 7), GridKind::gmt},
  };
  for (const auto& c : cases) {
    dir.put(c.name, c.text);
    EXPECT_EQ(grid_kind((dir / c.name).string()), c.kind) << c.name;
  }
  try {
    DepthGrid::covering((dir / "stray.asc").string(), Region{0, 1, 0, 1});
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("stray.asc"), std::string::npos) << e.what();
  }
}

// Text that is no grid is refused by what it looks like: a table's header
// line is named a table, an unknown word stays an unknown keyword.
TEST(DepthGrid, ATableGivenAsAGridIsNamedATable) {
  testkit::TempDir dir("depthgrid-table");
  const struct {
    std::string text, says;
  } cases[] = {
      {"\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n36.5, -122.3, 1387, 0, 93, 7, 0, "
       "2.9, 0.8\n",
       "t.txt\", line 1: a table, not a grid: an ESRI ASCII grid opens with header lines such as \"ncols 111\""},
      {"lat,lon,depth\n36.5,-122.3,1387\n", "line 1: a table, not a grid"},
      {"ncols 3\n\"lat\", \"lon\"\n", "line 2: unknown grid header keyword"},
      {"hello world\n", "line 1: unknown grid header keyword \"hello\""},
  };
  for (const auto& c : cases) {
    dir.put("t.txt", c.text);
    try {
      DepthGrid::covering((dir / "t.txt").string(), Region{0, 1, 0, 1});
      ADD_FAILURE() << c.text;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sv
