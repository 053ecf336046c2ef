#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <vector>

#include "../cull.h"
#include "console/format.h"
#include "console/testkit.h"
#include "grid/esrigrid.h"
#include "samples/table.h"

using namespace sv;
namespace fs = std::filesystem;

namespace {

// A grid from its rows as they appear in the file, north row first.
DepthGrid make_grid(double lonmin, double latmin, double llint, int32_t nodata,
                    const std::vector<std::vector<int32_t>>& rows_north_first) {
  DepthGrid g;
  g.rows = static_cast<int64_t>(rows_north_first.size());
  g.cols = static_cast<int64_t>(rows_north_first[0].size());
  g.whole = {g.cols, g.rows, lonmin, latmin, llint, llint};
  g.nodata = nodata;
  for (auto r = rows_north_first.rbegin(); r != rows_north_first.rend(); ++r)
    g.ints.insert(g.ints.end(), r->begin(), r->end());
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

DepthGrid grid_from_text(const std::string& text) {
  std::istringstream in(text);
  EsriReader r(in, "grid.asc");
  const EsriHeader h = r.read_header();
  DepthGrid g;
  g.ints = r.read_body(h);
  g.whole = {h.ncols, h.nrows, h.lonmin, h.latmin, h.llint, h.llint};
  g.cols = h.ncols;
  g.rows = h.nrows;
  g.nodata = h.nodata;
  return g;
}

// A six-line header with the given sizes.
std::string header(const std::string& ncols, const std::string& nrows) {
  return "ncols " + ncols + "\nnrows " + nrows + "\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
}

using testkit::failure_of;

SurfaceSample sample(double lat, double lon, int32_t depth, int32_t g, int32_t s, int32_t m, int32_t c, float gs,
                     float sort) {
  return SurfaceSample{lat, lon, depth, 0.0f, 1.0f, g, s, m, c, gs, sort};
}

std::vector<std::string> culled_lines(const std::vector<SurfaceSample>& v, const DepthGrid& grid) {
  std::vector<samples::CulledRecord> records = group_samples(v);
  fill_depths(records, grid);
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(samples::format_culled(r));
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(CulledTable, MergesConsecutiveSamplesAtOnePosition) {
  const DepthGrid none = make_grid(0, 0, 1, -9999, {{0}});
  // sand 10, -99, 15 -> 25/2; gravel missing throughout; sorting -99 then 1.4;
  // grain sizes 2, 3, 4 -> 3; the depth of the first sample is kept.
  EXPECT_EQ(culled_lines(
                {sample(40, -120, 100, -99, 10, 7, 1, 2.0f, -99.0f), sample(40, -120, 200, -99, -99, 8, 2, 3.0f, 1.4f),
                 sample(40, -120, 300, -99, 15, 9, 3, 4.0f, -99.0f)},
                none),
            Lines{"40.00000, -120.00000,  100, -99,  12,   8,   2,   3.0,   1.4"});
  EXPECT_EQ(
      culled_lines({sample(40, -120, 10, 1, 1, 1, 1, 2.0f, 1.0f), sample(40, -120, 10, 1, 1, 1, 1, 3.0f, 2.0f)}, none),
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
      "42.0, -120.0, 10, 0.0, 1.0\n");                        // cut short by the end: dropped
  FreeReader r(in, "pac_ext.data");
  const auto v = read_surface_samples(r);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].top, 0.49f);
  EXPECT_EQ(v[1].lat, 41.0);
}

TEST(DepthFill, InterpolatesInsideTheGridOnly) {
  const DepthGrid g = grid_from_text(kGridFile);
  const DepthGrid halves = make_grid(0, 0, 1, -9999, {{-3456, -3457}, {-3456, -3457}});
  const DepthGrid land = make_grid(0, 0, 1, -9999, {{10, 11}, {10, 11}});
  struct Case {
    const DepthGrid* grid;
    double lat, lon;
    int32_t depth;
  };
  const Case cases[] = {
      {&g, 36.25, -120.8, 3050},   // south pair -3000, north pair -3100, dy = 0.5
      {&g, 36.0, -121.0, 3000},    // on the first node
      {&g, 36.25, -121.25, 3050},  // west of the first column: extrapolated from cell 1
      {&g, 36.25, -120.0, -99},    // on the last column: no cell east of it
      {&g, 36.25, -119.9, -99},    // east of the grid
      {&g, 37.0, -120.8, -99},     // on the last row
      {&g, 35.4, -120.8, -99},     // more than a cell south
      {&g, 36.75, -120.25, -99},   // a corner of the cell is nodata
      {&g, 36.25, -120.25, 3175},  // the cell next to it has none
      {&halves, 0.5, 0.5, 3457},   // -3456.5: halves away from zero
      {&halves, 0.5, 0.3, 3456},   // -3456.3
      {&land, 0.5, 0.2, -9},       // 10.2 above sea level
  };
  for (const auto& c : cases) EXPECT_EQ(c.grid->depth(c.lat, c.lon), c.depth) << c.lat << " " << c.lon;
  // A grid without spacing fills nothing rather than misbehaving.
  DepthGrid flat = g;
  flat.whole.xinc = flat.whole.yinc = 0;
  EXPECT_EQ(flat.depth(36.25, -120.8), -99);
  // Only a missing depth is filled.
  EXPECT_EQ(culled_lines({sample(36.25, -120.8, -99, 0, 0, 0, 0, 1, 1), sample(36.25, -120.7, 12, 0, 0, 0, 0, 1, 1),
                          sample(36.25, -119.0, -99, 0, 0, 0, 0, 1, 1)},
                         g),
            (Lines{"36.25000, -120.80000, 3050,   0,   0,   0,   0,   1.0,   1.0",
                   "36.25000, -120.70000,   12,   0,   0,   0,   0,   1.0,   1.0",
                   "36.25000, -119.00000,  -99,   0,   0,   0,   0,   1.0,   1.0"}));
}

TEST(GridHeader, KeywordRules) {
  struct Case {
    const char* header;
    int32_t ncols, nrows;
    double lonmin, latmin, llint;
    int32_t nodata;
  };
  const Case cases[] = {
      // Any order, any letter case.
      {"NODATA_VALUE -1\ncellsize 2\nYLLCORNER 3\nxllcorner 4\nNROWS 0\nncols 7\n", 7, 0, 4, 3, 2, -1},
      {"NCols 4\nnRoWs 3\nXllCorner 1\nyllCORNER 2\nCellSize 0.5\nNODATA_value -9999\n", 4, 3, 1, 2, 0.5, -9999},
      // Values cut at character 30; words after the value ignored.
      {"ncols                 123456789\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 9 extra\n",
       12345678, 0, 0, 0, 1, 9},
      // Tabs are blanks, before the keyword too; the centre keywords give the
      // first node as the corner ones do.
      {"\tncols\t5\n  nrows 6\nxllcenter 1.5\nYLLCENTER\t-2\ncellsize 0.5\nnodata_value 9\n", 5, 6, 1.5, -2, 0.5, 9},
      // A byte-order mark starts the file, not the keyword.
      {"\xEF\xBB\xBFncols 2\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 0\n", 2, 3, 0, 0, 1, 0},
      {"ncols 1\t\nnrows 2,\nxllcorner -1.5e1\nyllcorner 1d1\ncellsize 0.25\nnodata_value -32768\r\n", 1, 2, -15, 10,
       0.25, -32768},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.header);
    EsriReader r(in, "grid.asc");
    EsriHeader h;
    ASSERT_EQ(failure_of([&] { h = r.read_header(); }), "") << c.header;
    EXPECT_EQ(h.ncols, c.ncols) << c.header;
    EXPECT_EQ(h.nrows, c.nrows) << c.header;
    EXPECT_EQ(h.lonmin, c.lonmin) << c.header;
    EXPECT_EQ(h.latmin, c.latmin) << c.header;
    EXPECT_EQ(h.llint, c.llint) << c.header;
    EXPECT_EQ(h.nodata, c.nodata) << c.header;
    EXPECT_EQ(r.line_number(), 6);
  }
}

TEST(GridHeader, RefusesWhatItDoesNotKnowOrLacks) {
  const std::string rest = "xllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
  struct Case {
    std::string header, message;
  };
  const Case cases[] = {
      {"ncol 3\nnrows 2\n" + rest, "line 1: unknown grid header keyword \"ncol\""},
      {"ncols=3\nnrows 2\n" + rest, "line 1: unknown grid header keyword \"ncols=3\""},
      {"ncols 3\nnrows0\n" + rest, "line 2: unknown grid header keyword \"nrows0\""},
      {"ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\nfoo bar\nnodata_value 0\n",
       "line 5: unknown grid header keyword \"foo\""},
      {"ncols 3\nNCOLS 2\n" + rest, "line 2: NCOLS repeats line 1"},
      {"ncols 3\nnrows 2\nxllcorner 0\nxllcenter 0\ncellsize 1\nnodata_value 0\n", "line 4: xllcenter repeats line 3"},
      {"ncols 3\n\nnrows 2\n" + rest, "line 2: blank line in the grid header, which lacks nrows"},
      {"\n\n\n\n\n\n", "line 1: blank line in the grid header, which lacks ncols"},
      {"ncols 3\nnrows\n" + rest, "line 2: no value after nrows"},
      // Five header lines: the first row of the body stands where the sixth belongs.
      {"ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n-3000 -3100 -3200\n",
       "line 6: the grid header lacks nodata_value"},
      {"ncols 3\nnrows 2\nxllcorner 0\nnodata_value 0\n1 2 3\n4 5 6\n", "line 5: the grid header lacks yllcorner"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.header);
    EsriReader r(in, "grid.asc");
    EXPECT_EQ(failure_of([&] { r.read_header(); }), "\"grid.asc\", " + c.message) << c.header;
  }
}

TEST(GridBody, RowsInFreeFormat) {
  // A row may span lines, the rest of its last line is ignored, and the
  // unusual spellings of an integer read as the general reader reads them.
  const DepthGrid g = grid_from_text(
      "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
      "1, +2\n\n 3\t-1234567890 ignored 1.5 x\n"
      "-0 999999999 2147483647 -2147483648\n");
  // Stored south row first: the first row of the file is the northernmost.
  EXPECT_EQ(g.ints, (std::vector<int32_t>{0, 999999999, 2147483647, -2147483648, 1, 2, 3, -1234567890}));
}

TEST(GridBody, FastPathReadsAsTheGeneralReader) {
  // Each body, read as a 3 x 2 grid, must give the values, or the error, that
  // row-by-row free-format reads give.
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 0\n";
  const char* const bodies[] = {
      "1 2 3\n4 5 6\n",
      "1,2,,3 junk\n\n4\t5\r\n6\r\n",
      "-999999999 999999999 1000000000\n-0 +0 -1\n",
      "1 2 3\n4 5 -\n",
      "1 2 3\n4 5 6x\n",
      "1 2 3\n4 5 0x10\n",
      "1 2 3\n4 5 1,5\n",
      "1 2 3\n4 5 +-6\n",
      "1 2 3\n4 5 -2147483649\n",
      "1 2 3\n4 5 \xEF\xBC\x91\n",
      "1 2 3\n",
      "1 2 3 4 5 6\n",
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
    DepthGrid g;
    const std::string fast = failure_of([&] { g = grid_from_text(head + body); });
    if (general.find("end of input") != std::string::npos) {
      EXPECT_NE(fast.find("end of input"), std::string::npos) << body;
    } else {
      EXPECT_EQ(fast, general) << body;
      if (general.empty()) {
        EXPECT_EQ(g.ints, expect) << body;
      }
    }
  }
}

TEST(GridBody, BadGridsAreRefused) {
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
  struct Case {
    std::string text;
    std::string message;
  };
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
      {header("-3", "2"), "\"grid.asc\", line 6: ncols -3 is negative"},
      {header("3", "-2"), "\"grid.asc\", line 6: nrows -2 is negative"},
      {header("1000000000", "1000000000") + "1 2 3\n",
       "\"grid.asc\", line 6: 1000000000 x 1000000000 grid has more than 500000000 nodes"},
      {header("100000", "11") + "1 2 3\n",
       "\"grid.asc\", line 6: 100000 x 11 grid cannot fit in the 6 bytes after the header"},
      {header("100000", "10") + "1 2 3\n", "\"grid.asc\", line 7: end of input with 999997 grid values still to read"},
      // The header ends the file without a newline: the size is checked all the same.
      {header("30000000", "6").substr(0, header("30000000", "6").size() - 1),
       "\"grid.asc\", line 6: 30000000 x 6 grid cannot fit in the 0 bytes after the header"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { grid_from_text(c.text); }), c.message) << c.text;
  // A grid without columns is no error, whatever its count of (empty) rows:
  // it has no cells to fill from.
  DepthGrid empty;
  EXPECT_EQ(failure_of([&] { empty = grid_from_text(header("0", "2147483647")); }), "");
  EXPECT_TRUE(empty.ints.empty());
}

// Whole-program runs in a fresh sandbox; run() keeps what the program printed in last_.
class CullProgram : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& args = {}) { return (last_ = box_.run("cull", args)).status; }
  testkit::Sandbox box_{"cull"};
  testkit::Outcome last_;
};

const char* const kTable =
    "\"lat\", \"lon\", \"depth\", \"top\", \"base\", \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n"
    "36.25000, -120.80000,  -99,   0.00,   1.00,   0,  10,  50,  40,   2.0,   1.0\n"
    "36.25000, -120.80000,  -99,   0.00,   1.00,   0, -99,  50,  40,   3.0,   1.0\n"
    "36.50000, -120.50000,  -99,   1.00,   3.00,   0,  10,  50,  40,   2.0,   1.0\n"
    "36.75000, -120.25000,  -99,   0.00,   1.00,   0,  10,  50,  40,   2.0,   1.0\n";

TEST_F(CullProgram, WritesCulledTable) {
  box_.put("pac_bathy.asc", kGridFile);
  box_.put("pac_ext.data", kTable);
  ASSERT_EQ(run(), 0) << last_.err;
  EXPECT_EQ(last_.out, "3 3 -121 36 0.5 -9999\n");
  EXPECT_EQ(last_.err, "");
  EXPECT_EQ(box_.get("pac_ext_sf.txt"), samples::culled_header() + "\n" +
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
      // Tabs are blanks; the centre keywords name the first node as the corner ones do.
      "ncols\t3\nnrows\t\t3\nxllcorner\t-121.0\nyllcorner \t36.0\ncellsize\t0.5\nnodata_value\t-9999\n",
      "ncols 3\nnrows 3\nxllcenter -121.0\nyllcenter 36.0\ncellsize 0.5\nnodata_value -9999\n",
  };
  // Sample 2 lies in the north-east cell, whose corner is nodata.
  box_.put("pac_ext.data", std::string(kTable).substr(0, std::string(kTable).find("36.50000")) +
                               "36.75000, -120.25000,  -99,   0.00,   1.00,   0,  10,  50,  40,   2.0,   1.0\n");
  for (const auto& head : spellings) {
    box_.put("pac_bathy.asc", head + body);
    ASSERT_EQ(run(), 0) << last_.err;
    EXPECT_EQ(last_.out, "3 3 -121 36 0.5 -9999\n") << head;
    EXPECT_EQ(box_.get("pac_ext_sf.txt"), samples::culled_header() + "\n" +
                                              "36.25000, -120.80000, 3050,   0,  10,  50,  40,   2.5,   1.0\n"
                                              "36.75000, -120.25000,  -99,   0,  10,  50,  40,   2.0,   1.0\n")
        << head;
  }
}

TEST_F(CullProgram, HeaderOnlyTable) {
  box_.put("pac_bathy.asc", kGridFile);
  box_.put("pac_ext.data", "\"lat\"\n");
  ASSERT_EQ(run(), 0) << last_.err;
  EXPECT_EQ(box_.get("pac_ext_sf.txt"), samples::culled_header() + "\n");
}

TEST_F(CullProgram, BadInputsLeaveEarlierTableIntact) {
  struct Case {
    std::string grid, table, error;
  };
  const std::string g(kGridFile), t(kTable);
  const Case cases[] = {
      {"", t, "cull: cannot open \"pac_bathy.asc\": No such file or directory\n"},
      {g, "", "cull: cannot open \"pac_ext.data\": No such file or directory\n"},
      {g.substr(0, g.find("-3000")), t,
       "cull: \"pac_bathy.asc\", line 8: end of input with 3 grid values still to read\n"},
      {g.substr(0, g.find("-3300")) + "-3300.0\n-3000 -3000 -3300\n", t,
       "cull: \"pac_bathy.asc\", line 8: \"-3300.0\" is not an integer\n"},
      {"ncol 3\n" + g.substr(g.find("nrows")), t,
       "cull: \"pac_bathy.asc\", line 1: unknown grid header keyword \"ncol\"\n"},
      {g.substr(0, g.find("NODATA")) + g.substr(g.find("-3100")), t,
       "cull: \"pac_bathy.asc\", line 6: the grid header lacks nodata_value\n"},
      {g, t + "36.0, -120.0, -99, 0, 1, O, 1, 1, 1, 1.0, 1.0\n",
       "cull: \"pac_ext.data\", line 6: \"O\" is not an integer\n"},
  };
  for (const auto& c : cases) {
    fs::remove(box_.path("pac_bathy.asc"));
    fs::remove(box_.path("pac_ext.data"));
    if (!c.grid.empty()) box_.put("pac_bathy.asc", c.grid);
    if (!c.table.empty()) box_.put("pac_ext.data", c.table);
    box_.put("pac_ext_sf.txt", "earlier table\n");
    EXPECT_EQ(run(), 1) << c.error;
    EXPECT_EQ(last_.err, c.error);
    EXPECT_EQ(box_.get("pac_ext_sf.txt"), "earlier table\n");
    for (const auto& f : box_.files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
}

TEST_F(CullProgram, OptionsNameTheFiles) {
  box_.put("pac_bathy.asc", kGridFile);
  box_.put("pac_ext.data", kTable);
  ASSERT_EQ(run(), 0) << last_.err;
  const std::string screen = last_.out;
  box_.put("g/bathy.asc", kGridFile);
  box_.put("t/table.data", kTable);
  ASSERT_EQ(run({"--grid", "g/bathy.asc", "--input", "t/table.data", "--output", "culled.txt"}), 0) << last_.err;
  EXPECT_EQ(box_.get("culled.txt"), box_.get("pac_ext_sf.txt"));
  EXPECT_EQ(last_.out, screen);
  EXPECT_EQ(box_.files(), (std::set<std::string>{"pac_bathy.asc", "pac_ext.data", "pac_ext_sf.txt", "g/bathy.asc",
                                                 "t/table.data", "culled.txt"}));
}

TEST_F(CullProgram, NeverWritesOverAnInputHoweverNamed) {
  box_.put("pac_bathy.asc", kGridFile);
  box_.put("pac_ext.data", kTable);
  fs::create_hard_link(box_.path("pac_ext.data"), box_.path("hard.data"));
  const std::vector<std::vector<std::string>> runs = {
      {"--output", "pac_ext.data"},
      {"--output", "./pac_bathy.asc"},
      {"--input", "hard.data", "--output", "pac_ext.data"},
      {"--grid", "hard.data", "--output", "../" + box_.work().filename().string() + "/pac_ext.data"}};
  for (const auto& args : runs) {
    EXPECT_EQ(run(args), 1) << args.back();
    EXPECT_NE(last_.err.find("over the input"), std::string::npos) << last_.err;
    EXPECT_EQ(std::count(last_.err.begin(), last_.err.end(), '\n'), 1) << last_.err;
    EXPECT_EQ(last_.out, "");  // stopped before reading the grid
    EXPECT_EQ(box_.get("pac_bathy.asc"), kGridFile);
    EXPECT_EQ(box_.get("pac_ext.data"), kTable);
    EXPECT_EQ(box_.files(), (std::set<std::string>{"pac_bathy.asc", "pac_ext.data", "hard.data"}));
  }
}

// ------------------------------------------------------------ GMT's grids

// A 40 x 30 grid of integer elevations at 0.025 degrees, two nodes nodata, and
// samples all over it, beside the nodata nodes, on its nodes and outside it;
// the same grid written by GMT in other kinds must give the same table.
class CullGmtGrids : public CullProgram {
 protected:
  static constexpr int kCols = 40, kRows = 30;
  static int32_t elevation(int i, int j) {
    if ((i == 5 && j == 5) || (i == 20 && j == 10)) return -9999;
    return -(1000 + 37 * i + 23 * j + (i * j) % 17);
  }
  static std::string ascii_grid() {
    std::string s = "ncols 40\nnrows 30\nxllcorner -127\nyllcorner 32\ncellsize 0.025\nnodata_value -9999\n";
    for (int j = kRows - 1; j >= 0; --j) {
      for (int i = 0; i < kCols; ++i) {
        if (i) s += ' ';
        s += std::to_string(elevation(i, j));
      }
      s += "\n";
    }
    return s;
  }
  // The nodes as GMT's xyz2grd reads them, longitude, latitude, elevation.
  static std::string node_table() {
    std::string s;
    for (int j = 0; j < kRows; ++j)
      for (int i = 0; i < kCols; ++i)
        s += num(-127 + i * 0.025) + " " + num(32 + j * 0.025) + " " + std::to_string(elevation(i, j)) + "\n";
    return s;
  }
  static std::string table(const std::vector<std::pair<double, double>>& positions) {
    std::string s = R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")"
                    "\n";
    for (const auto& [lat, lon] : positions)
      s += fixed(lat, 8, 5) + ", " + fixed(lon, 10, 5) + ",  -99,   0.00,   1.00,   0,  20,  50,  30,   5.6,   1.2\n";
    return s;
  }
  void gmt(const std::string& args) {
    const std::string cmd = "cd '" + box_.work().string() + "' && gmt " + args + " --GMT_HISTORY=false >gmt.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "gmt " << args << ":\n" << box_.get("gmt.log");
  }
};

TEST_F(CullGmtGrids, SameTableAsTheAsciiGrid) {
  std::vector<std::pair<double, double>> all, corner;
  for (int k = 0; k < 60; ++k) all.emplace_back(31.99 + 0.0127 * k, -127.01 + 0.0171 * k);
  all.emplace_back(32.13, -126.87);  // beside the nodata node (5, 5)
  all.emplace_back(32.25, -126.75);  // on a node
  all.emplace_back(32.725, -126.3);  // on the last row: no cell north of it
  all.emplace_back(40.0, -120.0);    // far outside
  // A corner far from the rest of the grid: only a small part is read.
  for (int k = 0; k < 12; ++k) corner.emplace_back(32.65 + 0.006 * k, -126.2 + 0.013 * k);
  box_.put("pac_bathy.asc", ascii_grid());
  box_.put("nodes.xyz", node_table());
  const std::string grid = "-R-127/-126.025/32/32.725 -I0.025 -di-9999";
  const std::string pixel = "-R-127.0125/-126.0125/31.9875/32.7375 -I0.025 -r -di-9999";
  ASSERT_NO_FATAL_FAILURE(gmt("xyz2grd nodes.xyz " + grid + " -Gfloat.nc"));
  ASSERT_NO_FATAL_FAILURE(gmt("xyz2grd nodes.xyz " + grid + " -Gint.nc=ni"));
  ASSERT_NO_FATAL_FAILURE(gmt("xyz2grd nodes.xyz " + pixel + " -Gpixel.nc"));
  ASSERT_NO_FATAL_FAILURE(gmt("grdconvert float.nc native.grd=bf"));
  for (const auto* positions : {&all, &corner}) {
    box_.put("pac_ext.data", table(*positions));
    ASSERT_EQ(run(), 0) << last_.err;
    ASSERT_EQ(last_.out, "40 30 -127 32 0.025 -9999\n");
    const std::string ascii = box_.get("pac_ext_sf.txt");
    if (positions == &all) {
      // The table shows what it is meant to: a filled depth, and one kept
      // missing beside the nodata node.
      EXPECT_NE(ascii.find("32.13000, -126.87000,  -99"), std::string::npos) << ascii;
      EXPECT_NE(ascii.find("32.25000, -126.75000, 1615"), std::string::npos) << ascii;
    }
    // Float and integer netCDF, pixel registration with the same node
    // positions, GMT's native binary float grid.
    for (const char* g : {"float.nc", "int.nc", "pixel.nc", "native.grd"}) {
      ASSERT_EQ(run({"--grid", g, "--output", "gmt_sf.txt"}), 0) << g << ": " << last_.err;
      EXPECT_EQ(last_.out, "40 30 -127 32 0.025 NaN\n") << g;
      EXPECT_EQ(last_.err, "") << g;
      EXPECT_EQ(box_.get("gmt_sf.txt"), ascii) << g;
    }
  }
}

TEST_F(CullGmtGrids, NonSquareCellsAndFractionalElevations) {
  // Nodes 0.5 degrees apart east-west, 0.25 north-south; elevations that are
  // not whole metres round as the interpolated integer ones do.
  box_.put("nodes.xyz", "0 0 -100.25\n0.5 0 -200.5\n0 0.25 -300.75\n0.5 0.25 -400\n");
  ASSERT_NO_FATAL_FAILURE(gmt("xyz2grd nodes.xyz -R0/0.5/0/0.25 -I0.5/0.25 -Gcell.nc"));
  box_.put("pac_ext.data", table({{0.125, 0.25}, {0.0, 0.0}, {0.25, 0.0}}));
  ASSERT_EQ(run({"--grid", "cell.nc"}), 0) << last_.err;
  EXPECT_EQ(last_.out, "2 2 0 0 0.5 0.25 NaN\n");
  // Centre: the mean 250.375; the first node 100.25; the top edge is no cell's.
  EXPECT_EQ(box_.get("pac_ext_sf.txt"), samples::culled_header() + "\n" +
                                            " 0.12500,    0.25000,  250,   0,  20,  50,  30,   5.6,   1.2\n"
                                            " 0.00000,    0.00000,  100,   0,  20,  50,  30,   5.6,   1.2\n"
                                            " 0.25000,    0.00000,  -99,   0,  20,  50,  30,   5.6,   1.2\n");
}

TEST_F(CullGmtGrids, BadGridsStopTheRunWithOneLine) {
  box_.put("nodes.xyz", node_table());
  ASSERT_NO_FATAL_FAILURE(gmt("xyz2grd nodes.xyz -R-127/-126.025/32/32.725 -I0.025 -Gfloat.nc"));
  // A binary file of no known kind, a netCDF file cut short, a grid far from
  // every sample.
  std::string junk(4096, '\0');
  for (size_t k = 0; k < junk.size(); ++k) junk[k] = static_cast<char>((k * 7919) % 251);
  box_.put("junk.grd", junk);
  box_.put("cut.nc", box_.get("float.nc").substr(0, 400));
  box_.put("pac_ext.data", table({{10.0, 10.0}, {10.5, 10.5}}));
  struct Case {
    std::string grid, says;
  };
  const Case cases[] = {
      {"junk.grd", "cull: \"junk.grd\": not a grid GMT can read: "},
      {"cut.nc", "cull: \"cut.nc\": not a grid GMT can read: "},
      {"float.nc",
       "cull: \"float.nc\": the grid (longitude -127 to -126.025, latitude 32 to 32.725) holds none "
       "of the 2 positions whose depth is missing\n"},
  };
  for (const auto& c : cases) {
    box_.put("pac_ext_sf.txt", "earlier table\n");
    EXPECT_EQ(run({"--grid", c.grid}), 1) << c.grid;
    EXPECT_EQ(last_.err.substr(0, c.says.size()), c.says);
    EXPECT_EQ(std::count(last_.err.begin(), last_.err.end(), '\n'), 1) << last_.err;
    EXPECT_EQ(box_.get("pac_ext_sf.txt"), "earlier table\n");
    for (const auto& f : box_.files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
}
