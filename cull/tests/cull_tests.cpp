#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <sstream>
#include <vector>

#include "../cull.h"
#include "console/testkit.h"

using namespace sv;
namespace fs = std::filesystem;

namespace {

// A grid from its rows as they appear in the file, north row first.
BathyGrid make_grid(double lonmin, double latmin, double llint, int32_t nodata,
                    const std::vector<std::vector<int32_t>>& rows_north_first) {
  BathyGrid g;
  g.h.nrows = static_cast<int32_t>(rows_north_first.size());
  g.h.ncols = static_cast<int32_t>(rows_north_first[0].size());
  g.h.lonmin = lonmin;
  g.h.latmin = latmin;
  g.h.llint = llint;
  g.h.nodata = nodata;
  for (auto r = rows_north_first.rbegin(); r != rows_north_first.rend(); ++r)
    g.bgrid.insert(g.bgrid.end(), r->begin(), r->end());
  return g;
}

// The 3 x 3 grid of the fixture file grid.asc below, at 0.5 degree spacing.
const char* const kGridFile =
    "ncols 3\n"
    "nrows 3\n"
    "xllcorner -121.0\n"
    "yllcorner 36.0\n"
    "cellsize 0.5\n"
    "NODATA_VALUE -9999\n"
    "-3100 -3100 -9999\n"
    "-3100 -3100 -3300\n"
    "-3000 -3000 -3300\n";

BathyGrid grid_from_text(const std::string& text) {
  std::istringstream in(text);
  EsriReader r(in, "grid.asc");
  BathyGrid g;
  g.h = r.read_header();
  g.bgrid = r.read_body(g.h);
  return g;
}

std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

SurfaceSample sample(double lat, double lon, int32_t depth, int32_t g, int32_t s, int32_t m, int32_t c, float gs,
                     float sort) {
  return SurfaceSample{lat, lon, depth, 0.0f, 1.0f, g, s, m, c, gs, sort};
}

std::vector<std::string> culled_lines(const std::vector<SurfaceSample>& v, const BathyGrid& grid) {
  std::vector<std::string> out;
  for (const auto& r : group_samples(v, grid)) out.push_back(format_culled(r));
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(CulledTable, HeaderAndRecordAreByteExact) {
  EXPECT_EQ(culled_header(), R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")");
  EXPECT_EQ(culled_header().size(), 56u);
  CulledRecord r{36.5, -121.25, 1234, 0, 20, 50, 30, 5.6f, 1.2f};
  EXPECT_EQ(format_culled(r), "36.50000, -121.25000, 1234,   0,  20,  50,  30,   5.6,   1.2");
  EXPECT_EQ(format_culled(r).size(), 60u);
  CulledRecord m{40.0, -120.0, -99, -99, 100, 1000, 12, -99.0f, 2.25f};
  EXPECT_EQ(format_culled(m), "40.00000, -120.00000,  -99, -99, 100, ***,  12, -99.0,   2.2");
}

TEST(CulledTable, MergesConsecutiveSamplesAtOnePosition) {
  const BathyGrid none = make_grid(0, 0, 1, -9999, {{0}});
  // sand 10, -99, 15 -> 25/2; gravel missing throughout; sorting -99 then 1.4;
  // grain sizes 2, 3, 4 -> 3; the depth of the first sample is kept.
  EXPECT_EQ(culled_lines({sample(40, -120, 100, -99, 10, 7, 1, 2.0f, -99.0f),
                          sample(40, -120, 200, -99, -99, 8, 2, 3.0f, 1.4f),
                          sample(40, -120, 300, -99, 15, 9, 3, 4.0f, -99.0f)},
                         none),
            Lines{"40.00000, -120.00000,  100, -99,  12,   8,   2,   3.0,   1.4"});
  EXPECT_EQ(culled_lines({sample(40, -120, 10, 1, 1, 1, 1, 2.0f, 1.0f), sample(40, -120, 10, 1, 1, 1, 1, 3.0f, 2.0f)},
                         none),
            Lines{"40.00000, -120.00000,   10,   1,   1,   1,   1,   2.5,   1.5"});
  // Only neighbours merge: the same position with another between gives two records.
  const auto a = sample(40, -120, 10, 1, 2, 3, 4, 2.0f, 1.0f);
  const auto b = sample(40.00001, -120, 11, 5, 6, 7, 8, 3.0f, 1.0f);
  EXPECT_EQ(culled_lines({a, b, a}, none).size(), 3u);
  // A lone sample is written; no samples, no records.
  EXPECT_EQ(culled_lines({a}, none), Lines{"40.00000, -120.00000,   10,   1,   2,   3,   4,   2.0,   1.0"});
  EXPECT_TRUE(culled_lines({}, none).empty());
}

TEST(CulledTable, SurfaceSamplesOnly) {
  std::istringstream in(
      "\"lat\", \"lon\"\n"
      "40.0, -120.0, 10, 0.49, 1.99, 1, 2, 3, 4, 2.0, 1.0\n"
      "40.0, -120.0, 10, 0.5, 1.0, 1, 2, 3, 4, 2.0, 1.0\n"
      "40.0, -120.0, 10, 0.0, 2.0, 1, 2, 3, 4, 2.0, 1.0\n"
      "41.0, -120.0, 10, 0.0,\n 1.0, 1, 2, 3, 4, 2.0, 1.0\n"  // a record may span lines
      "42.0, -120.0, 10, 0.0, 1.0\n");                         // cut short by the end: dropped
  FreeReader r(in, "pac_ext.data");
  const auto v = read_surface_samples(r);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].top, 0.49f);
  EXPECT_EQ(v[1].lat, 41.0);
}

TEST(DepthFill, InterpolatesInsideTheGridOnly) {
  const BathyGrid g = grid_from_text(kGridFile);
  const BathyGrid halves = make_grid(0, 0, 1, -9999, {{-3456, -3457}, {-3456, -3457}});
  const BathyGrid land = make_grid(0, 0, 1, -9999, {{10, 11}, {10, 11}});
  struct Case { const BathyGrid* grid; double lat, lon; int32_t depth; };
  const Case cases[] = {
      {&g, 36.25, -120.8, 3050},    // south pair -3000, north pair -3100, dy = 0.5
      {&g, 36.0, -121.0, 3000},     // on the first node
      {&g, 36.25, -121.25, 3050},   // west of the first column: extrapolated from cell 1
      {&g, 36.25, -120.0, -99},     // on the last column: no cell east of it
      {&g, 36.25, -119.9, -99},     // east of the grid
      {&g, 37.0, -120.8, -99},      // on the last row
      {&g, 35.4, -120.8, -99},      // more than a cell south
      {&g, 36.75, -120.25, -99},    // a corner of the cell is nodata
      {&g, 36.25, -120.25, 3175},   // the cell next to it has none
      {&halves, 0.5, 0.5, 3457},    // -3456.5: halves away from zero
      {&halves, 0.5, 0.3, 3456},    // -3456.3
      {&land, 0.5, 0.2, -9},        // 10.2 above sea level
  };
  for (const auto& c : cases) EXPECT_EQ(grid_depth(*c.grid, c.lat, c.lon), c.depth) << c.lat << " " << c.lon;
  // A grid without spacing fills nothing rather than misbehaving.
  BathyGrid flat = g;
  flat.h.llint = 0;
  EXPECT_EQ(grid_depth(flat, 36.25, -120.8), -99);
  // Only a missing depth is filled.
  EXPECT_EQ(culled_lines({sample(36.25, -120.8, -99, 0, 0, 0, 0, 1, 1), sample(36.25, -120.7, 12, 0, 0, 0, 0, 1, 1),
                          sample(36.25, -119.0, -99, 0, 0, 0, 0, 1, 1)},
                         g),
            (Lines{"36.25000, -120.80000, 3050,   0,   0,   0,   0,   1.0,   1.0",
                   "36.25000, -120.70000,   12,   0,   0,   0,   0,   1.0,   1.0",
                   "36.25000, -119.00000,  -99,   0,   0,   0,   0,   1.0,   1.0"}));
}

TEST(GridHeader, KeywordRules) {
  struct Case { const char* header; int32_t ncols, nrows; double lonmin, latmin, llint; int32_t nodata; };
  const Case cases[] = {
      // Any order, any letter case, values cut at character 30.
      {"NODATA_VALUE -1\ncellsize 2\nYLLCORNER 3\nxllcorner 4\nNROWS 0\nncols 7\n", 7, 0, 4, 3, 2, -1},
      {"NCols 4\nnRoWs 3\nXllCorner 1\nyllCORNER 2\nCellSize 0.5\nNODATA_value -9999\n", 4, 3, 1, 2, 0.5, -9999},
      {"ncols                 123456789\nnrows 0\n\n\n\n\n", 12345678, 0, 0, 0, 0, 0},
      // A leading blank, no blank at all, unknown words: skipped.
      {"Ncols 5\n ncols 6\nncols\nnrows0\nfoo bar\nnodata_value 9 extra\n", 5, 0, 0, 0, 0, 9},
      // A byte-order mark starts the file, not the keyword; later it is part of one.
      {"\xEF\xBB\xBFncols 2\n\xEF\xBB\xBFnrows 3\n\n\n\n\n", 2, 0, 0, 0, 0, 0},
      {"ncols 1\t\nnrows 2,\nxllcorner -1.5e1\nyllcorner 1d1\ncellsize 0.25\nnodata_value -32768\r\n", 1, 2, -15, 10,
       0.25, -32768},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.header);
    EsriReader r(in, "grid.asc");
    const EsriHeader h = r.read_header();
    EXPECT_EQ(h.ncols, c.ncols) << c.header;
    EXPECT_EQ(h.nrows, c.nrows) << c.header;
    EXPECT_EQ(h.lonmin, c.lonmin) << c.header;
    EXPECT_EQ(h.latmin, c.latmin) << c.header;
    EXPECT_EQ(h.llint, c.llint) << c.header;
    EXPECT_EQ(h.nodata, c.nodata) << c.header;
    EXPECT_EQ(r.line_number(), 6);
  }
}

TEST(GridBody, RowsInFreeFormat) {
  // A row may span lines, the rest of its last line is ignored, and the
  // unusual spellings of an integer read as the general reader reads them.
  const BathyGrid g = grid_from_text(
      "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
      "1, +2\n\n 3\t-1234567890 ignored 1.5 x\n"
      "-0 999999999 2147483647 -2147483648\n");
  EXPECT_EQ(g.bgrid, (std::vector<int32_t>{0, 999999999, 2147483647, -2147483648, 1, 2, 3, -1234567890}));
  EXPECT_EQ(g.node(1, 2), 1);  // the first row of the file is the northernmost
  EXPECT_EQ(g.node(4, 1), -2147483648);
}

TEST(GridBody, FastPathReadsAsTheGeneralReader) {
  // Each body, read as a 3 x 2 grid, must give the values, or the error, that
  // row-by-row free-format reads give.
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 0\n";
  const char* const bodies[] = {
      "1 2 3\n4 5 6\n",        "1,2,,3 junk\n\n4\t5\r\n6\r\n", "-999999999 999999999 1000000000\n-0 +0 -1\n",
      "1 2 3\n4 5 -\n",        "1 2 3\n4 5 6x\n",              "1 2 3\n4 5 0x10\n",
      "1 2 3\n4 5 1,5\n",      "1 2 3\n4 5 +-6\n",             "1 2 3\n4 5 -2147483649\n",
      "1 2 3\n4 5 \xEF\xBC\x91\n", "1 2 3\n",                   "1 2 3 4 5 6\n",
  };
  for (const char* body : bodies) {
    std::vector<int32_t> expect(6);
    const std::string general = failure_of([&] {
      std::istringstream in(head + body);
      FreeReader r(in, "grid.asc");
      for (int i = 0; i < 6; ++i) r.line();
      r.read_array(std::span<int32_t>(expect.data() + 3, 3));
      r.read_array(std::span<int32_t>(expect.data(), 3));
    });
    BathyGrid g;
    const std::string fast = failure_of([&] { g = grid_from_text(head + body); });
    if (general.find("end of input") != std::string::npos) {
      EXPECT_NE(fast.find("end of input"), std::string::npos) << body;
    } else {
      EXPECT_EQ(fast, general) << body;
      if (general.empty()) {
        EXPECT_EQ(g.bgrid, expect) << body;
      }
    }
  }
}

TEST(GridBody, BadGridsAreRefused) {
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
  struct Case { std::string text; std::string message; };
  const Case cases[] = {
      {head + "1 2 3\n4 5.0 6\n", "\"grid.asc\", line 8: \"5.0\" is not an integer"},
      {head + "1 2 3\n4 5 6e2\n", "\"grid.asc\", line 8: \"6e2\" is not an integer"},
      {head + "1 2 3\n4 2147483648 6\n", "\"grid.asc\", line 8: \"2147483648\" is not an integer"},
      {head + "1 2 3\n4 -- 6\n", "\"grid.asc\", line 8: \"--\" is not an integer"},
      {head + "1 2 3\n4\n", "\"grid.asc\", line 8: end of input with 2 grid values still to read"},
      {head + "1 2\n", "\"grid.asc\", line 7: end of input with 4 grid values still to read"},
      {"ncols 3\nnrows 2\n", "\"grid.asc\", line 2: end of input in the grid header, 2 of 6 lines read"},
      {"ncols 3.5\n", "\"grid.asc\", line 1: ncols \"3.5\" is not an integer"},
      {"NROWS x\n", "\"grid.asc\", line 1: NROWS \"x\" is not an integer"},
      {"cellsize \n", "\"grid.asc\", line 1: no value after cellsize"},
      {"ncols -3\nnrows 2\n\n\n\n\n", "\"grid.asc\", line 6: ncols -3 is negative"},
      {"ncols 3\nnrows -2\n\n\n\n\n", "\"grid.asc\", line 6: nrows -2 is negative"},
      {"ncols 1000000000\nnrows 1000000000\n\n\n\n\n1 2 3\n",
       "\"grid.asc\", line 6: 1000000000 x 1000000000 grid has more than 500000000 nodes"},
      {"ncols 100000\nnrows 11\n\n\n\n\n1 2 3\n",
       "\"grid.asc\", line 6: 100000 x 11 grid cannot fit in the 6 bytes after the header"},
      {"ncols 100000\nnrows 10\n\n\n\n\n1 2 3\n", "\"grid.asc\", line 7: end of input with 999997 grid values still to read"},
      // The header ends the file without a newline: the size is checked all the same.
      {"ncols 30000000\nnrows 6\n\n\n\nx", "\"grid.asc\", line 6: 30000000 x 6 grid cannot fit in the 0 bytes after the header"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { grid_from_text(c.text); }), c.message) << c.text;
  // An empty grid (no keywords) is no error: it has no cells to fill from.
  EXPECT_EQ(failure_of([&] { grid_from_text("\n\n\n\n\n\n"); }), "");
  // Nor is one without columns, whatever its count of (empty) rows.
  BathyGrid empty;
  EXPECT_EQ(failure_of([&] { empty = grid_from_text("ncols 0\nnrows 2147483647\n\n\n\n\n"); }), "");
  EXPECT_TRUE(empty.bgrid.empty());
}

// Whole-program runs in a fresh folder.
class CullProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(testkit::bin_dir().empty()) << "SEDVARIO_BIN is not set"; }

  void put(const std::string& name, const std::string& text) { dir_.put(name, text); }
  std::string get(const std::string& name) { return dir_.get(name); }
  // Runs the program on no answers; what it printed is in last_.
  int run(const std::vector<std::string>& args = {}) {
    testkit::RunOptions options;
    options.args = args;
    last_ = testkit::run("cull", dir_.path(), "", options);
    return last_.status;
  }

  testkit::TempDir dir_{"cull"};
  testkit::Outcome last_;
};

const char* const kTable =
    "\"lat\", \"lon\", \"depth\", \"top\", \"base\", \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n"
    "36.25000, -120.80000,  -99,   0.00,   1.00,   0,  10,  50,  40,   2.0,   1.0\n"
    "36.25000, -120.80000,  -99,   0.00,   1.00,   0, -99,  50,  40,   3.0,   1.0\n"
    "36.50000, -120.50000,  -99,   1.00,   3.00,   0,  10,  50,  40,   2.0,   1.0\n"
    "36.75000, -120.25000,  -99,   0.00,   1.00,   0,  10,  50,  40,   2.0,   1.0\n";

TEST_F(CullProgram, WritesCulledTable) {
  put("pac_bathy.asc", kGridFile);
  put("pac_ext.data", kTable);
  ASSERT_EQ(run(), 0) << last_.err;
  EXPECT_EQ(last_.out, "3 3 -121 36 0.5 -9999\n");
  EXPECT_EQ(last_.err, "");
  EXPECT_EQ(get("pac_ext_sf.txt"), culled_header() + "\n" +
                                       "36.25000, -120.80000, 3050,   0,  10,  50,  40,   2.5,   1.0\n"
                                       "36.75000, -120.25000,  -99,   0,  10,  50,  40,   2.0,   1.0\n");
}

TEST_F(CullProgram, GridKeywordsInAnySpelling) {
  // The same grid as other tools write its header: the table and the screen
  // line are those of the lower-case header, and the sample next to the
  // nodata node keeps -99 rather than a depth made from the marker.
  const std::string body = std::string(kGridFile).substr(std::string(kGridFile).find("-3100"));
  const std::string spellings[] = {
      "ncols 3\nnrows 3\nxllcorner -121.0\nyllcorner 36.0\ncellsize 0.5\nnodata_value -9999\n",
      "ncols 3\nnrows 3\nxllcorner -121.0\nyllcorner 36.0\ncellsize 0.5\nNODATA_value -9999\n",
      "NCols 3\nNRows 3\nXLLCorner -121.0\nYLLCorner 36.0\nCellSize 0.5\nNoData_Value -9999\n",
      "\xEF\xBB\xBFncols 3\r\nnrows 3\r\nxllcorner -121.0\r\nyllcorner 36.0\r\ncellsize 0.5\r\nnodata_value -9999\r\n",
  };
  // Sample 2 lies in the north-east cell, whose corner is nodata.
  put("pac_ext.data", std::string(kTable).substr(0, std::string(kTable).find("36.50000")) +
                          "36.75000, -120.25000,  -99,   0.00,   1.00,   0,  10,  50,  40,   2.0,   1.0\n");
  for (const auto& head : spellings) {
    put("pac_bathy.asc", head + body);
    ASSERT_EQ(run(), 0) << last_.err;
    EXPECT_EQ(last_.out, "3 3 -121 36 0.5 -9999\n") << head;
    EXPECT_EQ(get("pac_ext_sf.txt"), culled_header() + "\n" +
                                         "36.25000, -120.80000, 3050,   0,  10,  50,  40,   2.5,   1.0\n"
                                         "36.75000, -120.25000,  -99,   0,  10,  50,  40,   2.0,   1.0\n")
        << head;
  }
}

TEST_F(CullProgram, HeaderOnlyTable) {
  put("pac_bathy.asc", kGridFile);
  put("pac_ext.data", "\"lat\"\n");
  ASSERT_EQ(run(), 0) << last_.err;
  EXPECT_EQ(get("pac_ext_sf.txt"), culled_header() + "\n");
}

TEST_F(CullProgram, BadInputsLeaveEarlierTableIntact) {
  struct Case { std::string grid, table, error; };
  const std::string g(kGridFile), t(kTable);
  const Case cases[] = {
      {"", t, "cull: cannot open \"pac_bathy.asc\": No such file or directory\n"},
      {g, "", "cull: cannot open \"pac_ext.data\": No such file or directory\n"},
      {g.substr(0, g.find("-3000")), t, "cull: \"pac_bathy.asc\", line 8: end of input with 3 grid values still to read\n"},
      {g.substr(0, g.find("-3300")) + "-3300.0\n-3000 -3000 -3300\n", t,
       "cull: \"pac_bathy.asc\", line 8: \"-3300.0\" is not an integer\n"},
      {g, t + "36.0, -120.0, -99, 0, 1, O, 1, 1, 1, 1.0, 1.0\n",
       "cull: \"pac_ext.data\", line 6: \"O\" is not an integer\n"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "pac_bathy.asc");
    fs::remove(dir_ / "pac_ext.data");
    if (!c.grid.empty()) put("pac_bathy.asc", c.grid);
    if (!c.table.empty()) put("pac_ext.data", c.table);
    put("pac_ext_sf.txt", "earlier table\n");
    EXPECT_EQ(run(), 1) << c.error;
    EXPECT_EQ(last_.err, c.error);
    EXPECT_EQ(get("pac_ext_sf.txt"), "earlier table\n");
    for (const auto& f : dir_.files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
}

TEST_F(CullProgram, OptionsNameTheFiles) {
  put("pac_bathy.asc", kGridFile);
  put("pac_ext.data", kTable);
  ASSERT_EQ(run(), 0) << last_.err;
  const std::string screen = last_.out;
  put("g/bathy.asc", kGridFile);
  put("t/table.data", kTable);
  ASSERT_EQ(run({"--grid", "g/bathy.asc", "--input", "t/table.data", "--output", "culled.txt"}), 0) << last_.err;
  EXPECT_EQ(get("culled.txt"), get("pac_ext_sf.txt"));
  EXPECT_EQ(last_.out, screen);
  EXPECT_EQ(dir_.files(), (std::set<std::string>{"pac_bathy.asc", "pac_ext.data", "pac_ext_sf.txt", "g/bathy.asc",
                                                 "t/table.data", "culled.txt"}));
}

TEST_F(CullProgram, NeverWritesOverAnInputHoweverNamed) {
  put("pac_bathy.asc", kGridFile);
  put("pac_ext.data", kTable);
  fs::create_hard_link(dir_ / "pac_ext.data", dir_ / "hard.data");
  const std::vector<std::vector<std::string>> runs = {{"--output", "pac_ext.data"},
                                                      {"--output", "./pac_bathy.asc"},
                                                      {"--input", "hard.data", "--output", "pac_ext.data"},
                                                      {"--grid", "hard.data", "--output", "../" +
                                                       dir_.path().filename().string() + "/pac_ext.data"}};
  for (const auto& args : runs) {
    EXPECT_EQ(run(args), 1) << args.back();
    EXPECT_NE(last_.err.find("over the input"), std::string::npos) << last_.err;
    EXPECT_EQ(std::count(last_.err.begin(), last_.err.end(), '\n'), 1) << last_.err;
    EXPECT_EQ(last_.out, "");  // stopped before reading the grid
    EXPECT_EQ(get("pac_bathy.asc"), kGridFile);
    EXPECT_EQ(get("pac_ext.data"), kTable);
    EXPECT_EQ(dir_.files(), (std::set<std::string>{"pac_bathy.asc", "pac_ext.data", "hard.data"}));
  }
}
