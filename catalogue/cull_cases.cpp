// cull: the bathymetry grid pac_bathy.asc and the sample table pac_ext.data.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kHead = "ncols 3\nnrows 2\nxllcorner -121.5\nyllcorner 36.0\ncellsize 0.5\nnodata_value -9999\n";
const std::string kGrid = kHead + "-3000 -3100 -3200\n-2900 -3000 -3100\n";
const std::string kTableHeader = R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")"
                                 "\n";
const std::string kSample = "36.25000, -121.25000,  -99,   0.00,   1.00,   0,  20,  50,  30,   5.6,   1.2\n";
const std::string kTable = kTableHeader + kSample;
// The sample lies in the middle of the south-west cell: its depth is the
// mean of the four nodes.
const std::string kCulled = "36.25000, -121.25000, 3000,   0,  20,  50,  30,   5.6,   1.2\n";

std::string without_last_newline(std::string s) {
  s.pop_back();
  return s;
}

// The grid and the table; an empty text leaves its file missing.
Files inputs(const std::string& grid, const std::string& table) {
  Files f;
  if (!grid.empty()) f.emplace_back("pac_bathy.asc", grid);
  if (!table.empty()) f.emplace_back("pac_ext.data", table);
  return f;
}

Case normal(std::string what, const std::string& grid, const std::string& table, std::string culled) {
  return {std::move(what),
          {{"pac_bathy.asc", grid}, {"pac_ext.data", table}},
          "",
          "",
          "",
          [culled](const Sandbox& box, const Outcome&) { EXPECT_EQ(box.get("pac_ext_sf.txt"), culled); }};
}

}  // namespace

TEST(Catalogue, Cull) {
  run_cases(
      "cull", {"pac_ext_sf.txt"},
      {
          normal("the good pair, for reference", kGrid, kTable, kCulledHeader + kCulled),
          refused("missing grid", inputs("", kTable), "", "cannot open \"pac_bathy.asc\"", "No such file"),
          refused("missing table", inputs(kGrid, ""), "", "cannot open \"pac_ext.data\"", "No such file"),
          refused("empty grid", {{"pac_bathy.asc", ""}, {"pac_ext.data", kTable}}, "", "\"pac_bathy.asc\": empty, ",
                  "grid header, 0 of 6 lines"),
          refused("empty table", {{"pac_bathy.asc", kGrid}, {"pac_ext.data", ""}}, "", "\"pac_ext.data\": empty",
                  "header line"),
          refused("grid header cut short", inputs("ncols 3\nnrows 2\nxllcorner -121.5\n", kTable), "",
                  "\"pac_bathy.asc\", line 3: ", "end of input in the grid header, 3 of 6 lines read"),
          refused("grid header only", inputs(kHead, kTable), "",
                  "\"pac_bathy.asc\", line 6: ", "end of input with 6 grid values still to read"),
          refused("grid cut short", inputs(kGrid.substr(0, 100), kTable), "",
                  "\"pac_bathy.asc\", line 8: ", "end of input with 2 grid values still to read"),
          normal("table header only", kGrid, kTableHeader, kCulledHeader),
          normal("table record cut short", kGrid, kTable + kSample.substr(0, 40), kCulledHeader + kCulled),
          refused("letter in a grid value", inputs(replaced(kGrid, "-3100\n", "-31o0\n"), kTable), "",
                  "\"pac_bathy.asc\", line 8: ", "\"-31o0\" is not an integer"),
          refused("decimal point in a grid value", inputs(replaced(kGrid, "-3100\n", "-3100.0\n"), kTable), "",
                  "\"pac_bathy.asc\", line 8: ", "\"-3100.0\" is not an integer"),
          refused("letter in a table value", inputs(kGrid, replaced(kTable, "  -99", "  9g9")), "",
                  "\"pac_ext.data\", line 2: ", "\"9g9\" is not an integer"),
          refused("grid value beyond 32 bits", inputs(replaced(kGrid, "-3100\n", "99999999999\n"), kTable), "",
                  "\"pac_bathy.asc\", line 8: ", "\"99999999999\" is not an integer"),
          refused("ncols beyond 32 bits", inputs(replaced(kGrid, "ncols 3", "ncols 3000000000"), kTable), "",
                  "\"pac_bathy.asc\", line 1: ", "ncols \"3000000000\" is not an integer"),
          refused("table real beyond single precision", inputs(kGrid, replaced(kTable, "   5.6", "  1e39")), "",
                  "\"pac_ext.data\", line 2: ", "\"1e39\" is not a number"),
          // Sizes the file cannot back are refused before any storage is taken.
          refused("a billion columns", inputs(replaced(kGrid, "ncols 3", "ncols 1000000000"), kTable), "",
                  "\"pac_bathy.asc\", line 6: ", "1000000000 x 2 grid has more than 500000000 nodes"),
          refused("a grid far larger than its file",
                  inputs(replaced(replaced(kGrid, "ncols 3", "ncols 100000"), "nrows 2", "nrows 1000"), kTable), "",
                  "\"pac_bathy.asc\", line 6: ", "100000 x 1000 grid cannot fit in the"),
          // A grid without columns has nothing to read in its rows.
          normal("no columns and two billion rows",
                 replaced(replaced(kHead, "ncols 3", "ncols 0"), "nrows 2", "nrows 2000000000"), kTable,
                 kCulledHeader + replaced(kCulled, " 3000", "  -99")),
          refused(
              "a large grid whose header ends the file, without a newline",
              inputs(without_last_newline(replaced(replaced(kHead, "ncols 3", "ncols 30000000"), "nrows 2", "nrows 6")),
                     kTable),
              "", "\"pac_bathy.asc\", line 6: ", "30000000 x 6 grid cannot fit in the 0 bytes after the header"),
          refused("NaN as a grid value", inputs(replaced(kGrid, "-3100\n", "NaN\n"), kTable), "",
                  "\"pac_bathy.asc\", line 8: ", "\"NaN\" is not an integer"),
          // A position that is not a number is a group of its own and gets no depth.
          normal("NaN and infinity in the table", kGrid,
                 kTableHeader + replaced(kSample, "36.25000", "     NaN") + replaced(kSample, "   5.6", "   inf"),
                 kCulledHeader + "     NaN, -121.25000,  -99,   0,  20,  50,  30,   5.6,   1.2\n" +
                     "36.25000, -121.25000, 3000,   0,  20,  50,  30,   Inf,   1.2\n"),
          // With no usable spacing no cell holds the sample: the depth stays missing.
          normal("NaN cell size", replaced(kGrid, "cellsize 0.5", "cellsize NaN"), kTable,
                 kCulledHeader + replaced(kCulled, " 3000", "  -99")),
          normal("zero cell size", replaced(kGrid, "cellsize 0.5", "cellsize 0"), kTable,
                 kCulledHeader + replaced(kCulled, " 3000", "  -99")),
          // Only the first 30 characters of a header line count; the rest of a
          // table record's line is ignored.
          normal("lines of 10,000 characters",
                 replaced(kGrid, "ncols 3", "ncols 3" + long_text(30, ' ') + long_text(10000, 'x')),
                 kTable.substr(0, kTable.size() - 1) + long_text(10000, ' ') + "\n", kCulledHeader + kCulled),
          // A binary file goes to GMT, which knows no grid in it; nor in a
          // netCDF file cut short after its signature.
          refused("binary grid", inputs(binary_bytes(4096), kTable), "",
                  "\"pac_bathy.asc\": ", "not a grid GMT can read: "),
          refused("netCDF grid cut short", inputs(std::string("CDF\x01\0\0\0\0", 8) + binary_bytes(100), kTable), "",
                  "\"pac_bathy.asc\": ", "not a grid GMT can read: "),
          // Header keywords: what cull does not know is refused with its line.
          refused("misspelt header keyword", inputs(replaced(kGrid, "ncols 3", "ncol 3"), kTable), "",
                  "\"pac_bathy.asc\", line 1: ", "unknown grid header keyword \"ncol\""),
          refused("header keyword=value", inputs(replaced(kGrid, "nrows 2", "nrows=2"), kTable), "",
                  "\"pac_bathy.asc\", line 2: ", "unknown grid header keyword \"nrows=2\""),
          refused("header value missing", inputs(replaced(kGrid, "cellsize 0.5", "cellsize"), kTable), "",
                  "\"pac_bathy.asc\", line 5: ", "no value after cellsize"),
          refused("header line missing", inputs(replaced(kGrid, "nodata_value -9999\n", ""), kTable), "",
                  "\"pac_bathy.asc\", line 6: ", "the grid header lacks nodata_value"),
          refused("header keyword twice", inputs(replaced(kGrid, "nrows 2", "NCOLS 2"), kTable), "",
                  "\"pac_bathy.asc\", line 2: ", "NCOLS repeats line 1"),
          normal("tab-separated header",
                 replaced(replaced(kGrid, "ncols 3", "ncols\t3"), "cellsize 0.5", "cellsize\t\t0.5"), kTable,
                 kCulledHeader + kCulled),
          normal("xllcenter and yllcenter",
                 replaced(replaced(kGrid, "xllcorner", "xllcenter"), "yllcorner", "yllcenter"), kTable,
                 kCulledHeader + kCulled),
          refused("binary table", inputs(kGrid, binary_bytes(4096)), "",
                  "\"pac_ext.data\", line 2: ", "is not a number"),
          // Files as other tools write them: keywords in their own spelling, a
          // byte-order mark, CRLF line ends.
          normal("keywords in mixed case",
                 replaced(replaced(replaced(replaced(replaced(replaced(kGrid, "ncols", "NCols"), "nrows", "NRows"),
                                                     "xllcorner", "XllCorner"),
                                            "yllcorner", "YllCorner"),
                                   "cellsize", "CellSize"),
                          "nodata_value", "NoData_Value"),
                 kTable, kCulledHeader + kCulled),
          // The marker must not be interpolated into a depth of thousands of metres.
          normal("nodata keyword spelled NODATA_value, beside the sample",
                 replaced(replaced(kGrid, "nodata_value", "NODATA_value"), "-2900", "-9999"), kTable,
                 kCulledHeader + replaced(kCulled, " 3000", "  -99")),
          normal("byte-order mark and CRLF line ends in the grid", windows_text(kGrid), kTable,
                 kCulledHeader + kCulled),
          normal("byte-order mark and CRLF line ends in the table", kGrid, windows_text(kTable),
                 kCulledHeader + kCulled),
      });
}
