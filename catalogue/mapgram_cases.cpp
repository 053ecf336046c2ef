// mapgram: a culled table or gridkrig's output, a grid, and the options
// that name text and files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kTable = kCulledHeader +
                           "36.51329, -122.31864, 1387,   0,  93,   7,   0,   2.9,   0.8\n"
                           "36.56065, -122.30037, 1115,   0,  97,   3,   0,   2.4,   0.9\n"
                           "37.10000, -122.90000,  900,   0,  40,  40,  20,   5.1,   1.2\n";
// Unlike the culled table, this one has no header line. Only the case that gives --z-name a Greek
// letter uses it.
const std::string kKriged = "-72.5 40.5 1 0.3 0.2\n-72.51 40.52 8 1.7 0.1\n";

// Samples at two positions, as culled-table lines.
std::string two_samples(const std::string& a, const std::string& b) {
  // Each argument is a latitude and a longitude joined by a comma, as the first two fields of a
  // record. The grain sizes are fixed at 2.0 and 6.0, which is where "gs from 2 to 6" in the
  // expected output comes from.
  return kCulledHeader + a + ", 1000, 0, 50, 50, 0, 2.0, 1\n" + b + ", 1000, 0, 50, 50, 0, 6.0, 1\n";
}

// A normal run whose screen holds `says`.
Case drawn(std::string what, const std::string& table, std::vector<std::string> args, std::string says) {
  // The check runs after this function has returned, so the lambda holds its own copy of `says`; a
  // reference would dangle.
  return {std::move(what),
          {{"t.txt", table}},
          "",
          "",
          "",
          [says](const Sandbox& box, const Outcome& r) {
            // This looks for a part of the output, so a short `says` such as "map.ps: 3 samples"
            // leaves the rest of the line open. The cases that state a region end in a newline to
            // pin its last number too.
            EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
            EXPECT_TRUE(box.get("map.ps").starts_with("%!PS"));
          },
          std::move(args)};
}

// A grid of 0.1 degrees made by GMT's grdmath: its bytes. netCDF, or the
// format GMT's suffix names ("=bf": GMT's own binary floats, which carry no
// signature).
std::string grid_bytes(const std::string& region, const std::string& expression, const std::string& format = "") {
  // The grid comes back as bytes and not as a path, so that a case can put it in its own sandbox
  // and also cut it short.
  sv::testkit::TempDir dir("catalogue-grid");
  // The expression is left unquoted so that the shell splits it into the separate operands and
  // operators grdmath takes. The format follows the name without a space: "=bf" gives "g.nc=bf",
  // which tells GMT the format while the file on disk is still g.nc.
  const std::string cmd = "cd '" + dir.path().string() + "' && gmt grdmath -R" + region + " -I0.1 " + expression +
                          " = g.nc" + format + " 2>/dev/null";
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // returns a string. After a failure the run goes on, with an empty grid if no file was made.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return dir.exists("g.nc") ? dir.get("g.nc") : "";
}

// A run on the grid g.nc with these other files.
Case on_grid(std::string what, const std::string& grid, std::vector<std::pair<std::string, std::string>> others,
             std::vector<std::string> args, std::string where, std::string says) {
  // The list is taken by value because the grid is added to it here; callers name only the files
  // besides g.nc.
  others.insert(others.begin(), {"g.nc", grid});
  // The check for a normal run is left empty. A case that should look at the output sets `normal`
  // on the result, as the two reference grids do.
  return {std::move(what), std::move(others), "", std::move(where), std::move(says), {}, std::move(args)};
}

}  // namespace

TEST(Catalogue, MapgramGrids) {
  // One degree by half a degree at a spacing of 0.1 gives 11 x 6 nodes, the 66 that the case
  // without a value counts. Each node holds longitude plus latitude, from -32.5 to -31, so the
  // grid has a range of values to draw.
  const std::string good = grid_bytes("-72.5/-71.5/40/40.5", "X Y ADD");
  const std::string samples = "\"s.txt\", line ";
  // From here to the end of this test the variable hides the helper function `drawn`, which
  // therefore can't be called here.
  Case drawn =
      on_grid("a grid with samples, for reference", good, {{"s.txt", kTable}}, {"g.nc", "--samples", "s.txt"}, "", "");
  drawn.normal = [](const Sandbox& box, const Outcome& r) {
    EXPECT_NE(r.out.find("map.ps: grid of 11 x 6 nodes"), std::string::npos) << r.out;
    EXPECT_TRUE(box.get("map.ps").starts_with("%!PS"));
  };
  // An ESRI ASCII grid is text, but a grid all the same.
  const std::string esri = "NCOLS 3\nnrows 2\nxllcorner -72.5\nyllcorner 40\ncellsize 0.1\nnodata_value -9999\n";
  // One of the six cells equals nodata_value, so it counts as a node without a value and stays out
  // of the range, which would otherwise start at -9999. NCOLS is in capitals and the other
  // keywords are not, so both spellings are read.
  Case esri_drawn = on_grid("an ESRI ASCII grid", esri + "1 2 3\n4 -9999 6\n", {}, {"g.nc"}, "", "");
  esri_drawn.normal = [](const Sandbox&, const Outcome& r) {
    EXPECT_NE(r.out.find("map.ps: grid of 3 x 2 nodes, 1 without a value, from 1 to 6"), std::string::npos) << r.out;
  };
  // Byte strings with a NUL inside need their length given: the stray-byte header would otherwise
  // end at its NUL, after 16 bytes. The cases with a bare signature or a cut header begin as real
  // grids do, so it is GMT's reading that has to fail. "./g.nc" spells the grid's name
  // differently, so comparing names as text would not find the clash.
  run_cases(
      "mapgram", {"map.ps"},
      {
          drawn,
          esri_drawn,
          on_grid("GMT's own binary grid", grid_bytes("-72.5/-71.5/40/40.5", "X", "=bf"), {}, {"g.nc"}, "", ""),
          on_grid("GMT's own binary grid without a value", grid_bytes("-72.5/-71.5/40/40.5", "0 0 NAN", "=bf"), {},
                  {"g.nc"}, "\"g.nc\": ", "no node of the grid has a value"),
          on_grid("an ESRI ASCII grid without its spacing", "ncols 3\nnrows 2\nxllcorner 0\n", {}, {"g.nc"},
                  "\"g.nc\", line 3: ", "end of input in the grid header, 3 of 6 lines read"),
          on_grid("an ESRI ASCII grid with stray bytes in its header",
                  std::string("ncols 3\nnrows \x01\x02\0\xff\n", 18), {}, {"g.nc"}, "\"g.nc\", line 2: ", "nrows"),
          on_grid("netCDF's signature, then nothing GMT reads", std::string("CDF\x01", 4) + binary_bytes(300), {},
                  {"g.nc"}, "\"g.nc\": ", "not a grid GMT can read"),
          on_grid("HDF5's signature, then nothing GMT reads", std::string("\x89HDF\r\n\x1a\n") + binary_bytes(300), {},
                  {"g.nc"}, "\"g.nc\": ", "not a grid GMT can read"),
          on_grid("a grid cut off in its header", good.substr(0, 300), {}, {"g.nc"},
                  "\"g.nc\": ", "not a grid GMT can read"),
          on_grid("a grid without a value", grid_bytes("-72.5/-71.5/40/40.5", "0 0 NAN"), {}, {"g.nc"},
                  "\"g.nc\": ", "no node of the grid has a value (all 66 are NaN)"),
          on_grid("a grid in metres", grid_bytes("500000/500001/4400000/4400000.5", "X"), {}, {"g.nc"},
                  "\"g.nc\": ", "are not a region of longitudes and latitudes in degrees"),
          on_grid("samples that are not a table", good, {{"s.txt", "hello\n"}}, {"g.nc", "--samples", "s.txt"},
                  samples + "1: ", "is neither the header"),
          on_grid("samples with a bad latitude", good, {{"s.txt", replaced(kTable, "36.56065", "91")}},
                  {"g.nc", "--samples", "s.txt"}, samples + "3: ", "latitude 91 lies beyond the poles"),
          on_grid("missing samples", good, {}, {"g.nc", "--samples", "s.txt"}, "cannot open \"s.txt\"", "No such file"),
          on_grid("page over the samples", good, {{"s.txt", kTable}},
                  {"g.nc", "--samples", "s.txt", "--output", "s.txt"}, "will not write \"s.txt\"", "over the input"),
          on_grid("PNG over the grid", good, {}, {"g.nc", "--png", "./g.nc"}, "will not write", "over the input"),
          on_grid("region without a node", good, {}, {"g.nc", "--region", "0/10/0/10"}, "no node of \"g.nc\"",
                  "lies in the region 0/10/0/10; nothing written"),
          on_grid("a table's column for a grid", good, {}, {"g.nc", "--value", "gs"},
                  "--value chooses a table's column", "\"g.nc\" is a grid"),
          on_grid("samples over a table", good, {{"t.txt", kTable}}, {"t.txt", "--samples", "t.txt"},
                  "--samples puts samples over a grid", "\"t.txt\" is a table"),
          on_grid("a grid's palette for a table", good, {{"t.txt", kTable}}, {"t.txt", "--palette", "sequential"},
                  "--palette chooses a grid's palette", "\"t.txt\" is a table"),
      });
}

// The regions can be checked by hand. Longitudes 179.95 and -179.95 (180.05) lie 0.1 degrees
// apart, and a margin of 0.15 on each side gives 179.8/180.2; the shared latitude -17 still gets a
// height of 0.2. Near the pole, longitudes 10 and 40 get 1.5 on each side, and the northern edge
// stops at 90.
TEST(Catalogue, Mapgram) {
  const std::string line = "\"t.txt\", line ";
  // A title is read as UTF-8 and then has to fit Latin-1. The bytes C2 B5 are U+00B5, which fits;
  // CF 86 are U+03C6, which does not. In "Caf\xE9" the bad byte is the fourth, as positions count
  // from 1. A record cut short is dropped, so that case still reports 3 samples.
  run_cases(
      "mapgram", {"map.ps"},
      {
          drawn("the good table, for reference", kTable, {"t.txt"}, "map.ps: 3 samples"),
          refused("missing table", {}, "", "cannot open \"t.txt\"", "No such file", {"t.txt"}),
          refused("empty table", {{"t.txt", ""}}, "", "\"t.txt\": empty", "no samples", {"t.txt"}),
          refused("latitude that is not a number", {{"t.txt", replaced(kTable, "36.56065", "nan")}}, "",
                  line + "3: ", "is not finite", {"t.txt"}),
          refused("latitude beyond the pole", {{"t.txt", replaced(kTable, "36.56065", "91")}}, "",
                  line + "3: ", "latitude 91 lies beyond the poles", {"t.txt"}),
          refused("binary file", {{"t.txt", binary_bytes(4096)}}, "", line + "1: ", "neither the header", {"t.txt"}),
          drawn("last record cut short", kTable + "38.5, -123.9, 3300, 0, 20", {"t.txt"}, "map.ps: 3 samples"),
          drawn("samples on both sides of 180 degrees", two_samples("-17, 179.95", "-17, -179.95"), {"t.txt"},
                "map.ps: 2 samples, gs from 2 to 6, region 179.8/180.2/-17.1/-16.9\n"),
          drawn("samples near the north pole", two_samples("88, 10", "89.9, 40"), {"t.txt"},
                "map.ps: 2 samples, gs from 2 to 6, region 8.5/41.5/87.9/90\n"),
          drawn("title in Latin-1 letters", kTable, {"t.txt", "--title", "Grain size in \xC2\xB5m \xC2\xB1 2\xC2\xB0"},
                "map.ps: 3 samples"),
          refused("title with a Greek letter", {{"t.txt", kTable}}, "",
                  "--title: ", "\"\xCF\x86\" (U+03C6) is not in the page's Latin-1 character set",
                  {"t.txt", "--title", "Grain size, \xCF\x86"}),
          refused("title that is not UTF-8", {{"t.txt", kTable}}, "",
                  "--title: ", "byte 0xE9 at position 4 is not UTF-8", {"t.txt", "--title", "Caf\xE9"}),
          refused("z name with a Greek letter", {{"t.txt", kKriged}}, "", "--z-name: ", "U+03C6",
                  {"t.txt", "--z-name", "\xCF\x86"}),
          refused("PNG over the page, spelled another way", {{"t.txt", kTable}}, "", "--png and --output both name",
                  "nothing written", {"t.txt", "--output", "x.ps", "--png", "./x.ps"}),
          refused("PNG over the table", {{"t.txt", kTable}}, "", "will not write \"./t.txt\"", "over the input",
                  {"t.txt", "--png", "./t.txt"}),
          refused("page over the table", {{"t.txt", kTable}}, "", "will not write", "over the input",
                  {"t.txt", "--output", "../work/t.txt"}),
      });
}
