/*
 * Runs the mapgram program on small tables and grids in sandbox folders, then checks its exit
 * status, its messages and the files it leaves. Where the drawing itself matters, the page is
 * rendered to pixels and the frame is located with the same layout functions the map code
 * declares, so colours can be counted or sampled at known places. A few tests call functions such
 * as shell_word, overlaps and esri_for_gmt directly. The grid tests also need the gmt command, and
 * rendering needs Ghostscript.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../draw.h"
#include "../gridmap.h"
#include "../mapgram.h"
#include "../region.h"
#include "../render.h"
#include "../table.h"
#include "console/format.h"
#include "console/testkit.h"
#include "grid/gmtgrid.h"
#include "grid/netcdf_writer.h"

namespace fs = std::filesystem;
using sv::testkit::Outcome;
using sv::testkit::Sandbox;
using sv::testkit::slurp;
using sv::testkit::TempDir;
using namespace sv::mapgram;

namespace {

// Must stay above kCulled, which is built from it: both are initialised at run time, in the order
// they are defined.
const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")";

// Five samples off central California, one without a grain size, one without a depth.
const std::string kCulled = kHeader + "\n" +
                            "36.51329, -122.31864, 1387,   0,  93,   7,   0,   2.9,   0.8\n"
                            "36.56065, -122.30037, 1115,   0,  97,   3,   0,   2.4,   0.9\n"
                            "37.10000, -122.90000,  -99,   0,  40,  40,  20,   5.1,   1.2\n"
                            "37.60000, -123.20000, 2500,   0,  10,  50,  40,   7.0,   1.5\n"
                            "38.00000, -123.50000, 3100,   0,  20,  50,  30, -99.0,   1.5\n";

// Seconds a run may take: GMT takes its time, the more so in a sanitizer build.
constexpr int kLimit = 60;

// Counts line ends, not lines: a last line without its newline adds nothing. A test that wants
// exactly 1 therefore also demands that the message ends with a newline.
long lines_in(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// A page rendered without smoothing, so every pixel has one of the page's own
// colours (or with it, as --png renders).
struct Image {
  // Three bytes a pixel, row after row from the top of the page. On an image 850 wide, pixel (10,
  // 2) starts at byte 3 * (2 * 850 + 10) = 5130. at() checks no bounds, so x and y must lie within
  // width and height.
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::tuple<int, int, int> at(int x, int y) const {
    const size_t i = 3 * (static_cast<size_t>(y) * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Turns a layout's inches into pixels: the 8.5 by 11 inch page becomes 850 by 1100.
constexpr int kDpi = 100;

// The .ppm is written into `dir` and stays there, so a test that lists the sandbox's files has to
// do so before it renders. The checks are EXPECT because ASSERT needs a function that returns
// void.
Image rendered(const fs::path& page, const fs::path& dir, bool smooth = false) {
  const fs::path ppm = dir / (page.stem().string() + ".ppm");
  render(page.string(), ppm.string(), Raster{"ppmraw", kDpi, smooth}, dir.string());
  const std::string b = slurp(ppm);
  Image img;
  // "P6 <width> <height> <max>" and one blank, then the pixels; "#" starts a
  // comment line in the header.
  size_t pos = 2;
  // Reads the next header number and moves `pos` past it, so the calls must follow the header's
  // order: width, height, maximum. After a comment, `pos` rests on the newline, which the next
  // round skips as a blank.
  auto number = [&] {
    for (;;) {
      while (pos < b.size() && std::isspace(static_cast<unsigned char>(b[pos]))) ++pos;
      if (pos >= b.size() || b[pos] != '#') break;
      pos = b.find('\n', pos);
    }
    size_t end = pos;
    while (end < b.size() && std::isdigit(static_cast<unsigned char>(b[end]))) ++end;
    const int v = std::stoi(b.substr(pos, end - pos));
    pos = end;
    return v;
  };
  EXPECT_EQ(b.substr(0, 2), "P6");
  img.width = number();
  img.height = number();
  EXPECT_EQ(number(), 255);
  // Exactly one byte is skipped: a pixel's byte may itself have the value of a blank, and skipping
  // a run of them would shift the whole image.
  ++pos;
  img.rgb.assign(b.begin() + static_cast<long>(pos), b.end());
  // at() relies on this size; a page at 100 dpi holds 3 * 850 * 1100 = 2,805,000 bytes.
  EXPECT_EQ(img.rgb.size(), 3u * img.width * img.height);
  return img;
}

// Reads a colour in the form the map code hands to GMT, such as 10/20/30, so the tests follow when
// kLand, kSea or kCoast change.
std::tuple<int, int, int> rgb_of(const char* gmt_colour) {
  int r, g, b;
  EXPECT_EQ(std::sscanf(gmt_colour, "%d/%d/%d", &r, &g, &b), 3);
  return {r, g, b};
}

// What lies inside the map frame: pixels of the coastline's colour, and the
// colours of the dots (all that is neither land, sea, coast nor grey) with
// their pixel counts.
struct Inside {
  // Pixels exactly of the coastline's colour; blends made by smoothing would not be counted.
  long coast = 0;
  std::map<std::tuple<int, int, int>, long> dots;
};

// Colours are compared exactly, which needs a page rendered without smoothing: blended edges would
// otherwise count as dot colours of their own. The size checks come first because the frame's
// position is worked out in pixels at kDpi.
Inside inside_frame(const Image& img, const Layout& l) {
  EXPECT_EQ(img.width, static_cast<int>(kPageWidth * kDpi));
  EXPECT_EQ(img.height, static_cast<int>(kPageHeight * kDpi));
  const auto land = rgb_of(kLand), sea = rgb_of(kSea), coast = rgb_of(kCoast);
  const int inset = 3;  // clear of the frame's own line
  const int x0 = static_cast<int>(l.x * kDpi) + inset, x1 = static_cast<int>((l.x + l.width) * kDpi) - inset;
  // A layout measures up from the foot of the page, image rows count down from its top. A box at y
  // = 3 with height 6 spans rows (11 - 3 - 6) * 100 = 200 to 800, and 203 to 797 after the inset.
  const int y0 = static_cast<int>((kPageHeight - l.y - l.height) * kDpi) + inset;
  const int y1 = static_cast<int>((kPageHeight - l.y) * kDpi) - inset;
  Inside in;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto c = img.at(x, y);
      // Black, white and grey have three equal channels and are dropped below, so outlines and
      // lettering do not pass for dots.
      const auto [r, g, b] = c;
      if (c == coast)
        ++in.coast;
      else if (c != land && c != sea && !(r == g && g == b))
        ++in.dots[c];
    }
  return in;
}

// Counts colours, not pixels: the comparison adds 1 for each colour that reaches the threshold.
// Colours with only a few pixels are thus ignored.
int colours_with_at_least(const Inside& in, long pixels) {
  int n = 0;
  for (const auto& [c, count] : in.dots) n += count >= pixels;
  return n;
}

}  // namespace

// Of the five samples, the one whose grain size is -99 is dropped before the region is chosen:
// latitudes 36.51329 to 37.6 give 36.4/37.7, and the dropped sample at 38 does not stretch the
// map.
TEST(Program, DrawsThePageWholeAndLeavesNothingElseBehind) {
  Sandbox box("mapgram");
  box.put("t.txt", kCulled);
  const Outcome r = box.run("mapgram", {"t.txt", "--png", "t.png"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "1 samples without a value (-99) left out\n"
            "map.ps: 4 samples, gs from 2.4 to 7, region -123.3/-122.2/36.4/37.7\n"
            "t.png\n");
  // No temporary file, no GMT history or settings in the working folder.
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "map.ps", "t.png"}));
  const std::string page = box.get("map.ps");
  // rfind with position 0 tests for a prefix. Together with the end mark below it shows that the
  // page was written from its start through to its end.
  EXPECT_EQ(page.rfind("%!PS", 0), 0u);
  EXPECT_NE(page.find("%%EOF"), std::string::npos);
  EXPECT_EQ(box.get("t.png").substr(0, 4), "\x89PNG");

  // By depth a different sample is missing, the one at 37.1, and the one without a grain size
  // counts again. That one lies exactly on the region's north edge, 38, and is among the 4
  // samples, so the edge belongs to the region.
  const Outcome d = box.run(
      "mapgram",
      {"t.txt", "--value", "depth", "--output", "depth.ps", "--region", "-124/-122/36/38", "--title", "Depth @ 100%"},
      "", {}, kLimit);
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out,
            "1 samples without a value (-99) left out\n"
            "depth.ps: 4 samples, depth from 1115 to 3100, region -124/-122/36/38\n");
  EXPECT_NE(box.get("depth.ps").find(R"((Depth \100 100%))"), std::string::npos);  // "@" shown as typed
}

// Status 2 is expected for a region that does not parse or is upside down, an unknown value name
// and a missing table argument; the other cases expect 1. In each case the message must be a
// single line and the folder must stay as it was.
TEST(Program, BadInputIsOneLineAndLeavesTheEarlierPage) {
  const struct {
    const char* name;
    std::string table;  // content of t.txt; absent when empty and name says missing
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"missing table", "", {"nosuch.txt"}, 1, "mapgram: cannot open \"nosuch.txt\""},
      {"empty table", "", {"t.txt"}, 1, "mapgram: \"t.txt\": empty, no samples"},
      {"header only", kHeader + "\n", {"t.txt"}, 1, "mapgram: \"t.txt\": no samples after the header line"},
      {"not a table", "hello\n", {"t.txt"}, 1, "mapgram: \"t.txt\", line 1: \"hello\" is neither"},
      {"bad number", kCulled + "39, -124, 100, 0, 0, 0, 0, 3.x, 1\n", {"t.txt"}, 1, "\"t.txt\", line 7: \"3.x\""},
      {"region without samples",
       kCulled,
       {"t.txt", "--region", "0/10/0/10"},
       1,
       "mapgram: no sample of \"t.txt\" lies in the region 0/10/0/10; nothing written"},
      {"malformed region", kCulled, {"t.txt", "--region", "-124/-122/36"}, 2, "--region"},
      {"region upside down", kCulled, {"t.txt", "--region", "-124/-122/38/36"}, 2, "must lie south of north"},
      {"value of the other kind",
       kCulled,
       {"t.txt", "--value", "filtered"},
       1,
       "--value filtered does not fit \"t.txt\", which is a culled table (choose gs or depth)"},
      {"value of the other kind",
       "1 40 0 0.5 0.6\n",
       {"t.txt", "--value", "depth"},
       1,
       "which is gridkrig's output (choose filtered or measured)"},
      {"unknown value", kCulled, {"t.txt", "--value", "grain"}, 2, "--value"},
      {"nothing but -99", "1 40 0 -99 0.6\n", {"t.txt"}, 1, "mapgram: \"t.txt\": every sample's filtered value is -99"},
      {"output over the table", kCulled, {"t.txt", "--output", "./t.txt"}, 1, "will not write"},
      {"png over the page", kCulled, {"t.txt", "--png", "map.ps"}, 1, "--png and --output both name"},
      {"png over a page not yet written, spelled another way",
       kCulled,
       {"t.txt", "--output", "x.ps", "--png", "./x.ps"},
       1,
       "--png and --output both name \"x.ps\"; nothing written"},
      {"title with a Greek letter",
       kCulled,
       {"t.txt", "--title", "Grain size, \xCF\x86"},
       1,
       "mapgram: --title: \"\xCF\x86\" (U+03C6) is not in the page's Latin-1 character set; nothing written"},
      {"title that is not UTF-8",
       kCulled,
       {"t.txt", "--title", "Caf\xE9"},
       1,
       "mapgram: --title: byte 0xE9 at position 4 is not UTF-8 text; nothing written"},
      {"z name with a Greek letter", "1 40 0 0.5 0.6\n", {"t.txt", "--z-name", "\xCF\x86"}, 1, "--z-name: "},
      {"z name for a culled table",
       kCulled,
       {"t.txt", "--z-name", "carbonate (%)"},
       1,
       "--z-name names gridkrig's z, but \"t.txt\" is a culled table; nothing written"},
      {"palette for a table",
       kCulled,
       {"t.txt", "--palette", "grain"},
       1,
       "mapgram: --palette chooses a grid's palette, but \"t.txt\" is a table; nothing written"},
      {"samples over a table",
       kCulled,
       {"t.txt", "--samples", "t.txt"},
       1,
       "mapgram: --samples puts samples over a grid, but \"t.txt\" is a table; nothing written"},
      {"no table named", kCulled, {}, 2, "TABLE"},
      {"binary bytes",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18) + "\n",
       {"t.txt"},
       1,
       "\"t.txt\", line 1: "},
      {"a line of 10,000 characters", std::string(10000, '7') + "\n", {"t.txt"}, 1, "\"t.txt\", line 1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box("mapgram");
    // The case's name alone decides whether t.txt exists, so renaming this case would change what
    // it tests. An empty table string in another case gives an empty file.
    if (std::string(c.name) != "missing table") box.put("t.txt", c.table);
    // Planted under the default output name, so that a run which truncates or replaces the page
    // before it has finished checking its input is caught below.
    box.put("map.ps", "earlier page\n");
    const auto before = box.files();
    const Outcome r = box.run("mapgram", c.args, "", {}, kLimit);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(box.get("map.ps"), "earlier page\n");
    EXPECT_EQ(box.files(), before);
  }
}

// The title goes in as UTF-8 and must come out as one byte a character: C3 B6 becomes F6. The
// string literals are split before the letter e because it is a hex digit and would be taken into
// the escape in front of it.
TEST(Program, TitleAndColourBarReachThePageInLatin1) {
  Sandbox box("mapgram");
  box.put("k.txt", "-72.5 40.5 1 0.3 0.2\n-72.51 40.52 8 1.7 0.1\n");
  const Outcome r = box.run("mapgram",
                            {"k.txt", "--title",
                             "Gr\xC3\xB6\xC3\x9F"
                             "e in \xC2\xB5m \xC2\xB1 2\xC2\xB0"},
                            "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = box.get("map.ps");
  EXPECT_NE(page.find("(Gr\xF6\xDF"
                      "e in \xB5m \xB1 2\xB0)"),
            std::string::npos);
  EXPECT_NE(page.find("(Filtered grain size"), std::string::npos);
  EXPECT_EQ(page.find("unit of z"), std::string::npos);

  // Writes map.ps again, so the page has to be read anew. The name given for z follows the word
  // Measured, and its parentheses are escaped as a PostScript string requires.
  const Outcome m =
      box.run("mapgram", {"k.txt", "--value", "measured", "--z-name", "carbonate+clay (%)"}, "", {}, kLimit);
  ASSERT_EQ(m.status, 0) << m.err;
  // A "+" would end GMT's label; PostScript reads the octal code back.
  EXPECT_NE(box.get("map.ps").find("(Measured carbonate\\053clay \\(%\\))"), std::string::npos);
}

// Two samples, one at each end of the palette, both drawn inside the frame
// of the region mapgram picks for them.
TEST(Program, SamplesAcrossTheDatelineAndNearThePoleAreDrawnWhereTheyLie) {
  // East longitudes beyond 180 are how a region crosses the dateline: -179.95 becomes 180.05, and
  // the map is a fraction of a degree wide instead of nearly 360. In the last case -150 becomes
  // 210, so the region runs the 110 degrees from 100 to 210 and not the 250 the other way, with
  // 5.5 degrees added at each end.
  const struct {
    const char* name;
    std::string a, b;  // "lat, lon" of each
    const char* region;
  } cases[] = {
      {"across 180 degrees", "-17, 179.95", "-17, -179.95", "179.8/180.2/-17.1/-16.9"},
      {"near the north pole", "88, 10", "89.5, 100", "5.5/104.5/87.9/89.6"},
      {"near the south pole, over land", "-89.5, 10", "-88, 100", "5.5/104.5/-89.6/-87.9"},
      {"near the north pole, across 180 degrees", "88, -150", "88.5, 100", "94.5/215.5/87.9/88.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box("mapgram");
    // Both records have a depth and a size, so neither is dropped. 2.4 and 7.0 are the ends of the
    // colour range, which gives the two dots clearly different colours.
    box.put("t.txt", kHeader + "\n" + c.a + ", 1000, 0, 50, 50, 0, 2.4, 1\n" + c.b + ", 1000, 0, 50, 50, 0, 7.0, 1\n");
    const Outcome r = box.run("mapgram", {"t.txt"}, "", {}, kLimit);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("map.ps: 2 samples, gs from 2.4 to 7, region ") + c.region + "\n");
    // The frame is found from the expected region, so dots drawn outside it, or a frame set
    // elsewhere on the page, lower the count of colours.
    const Inside in = inside_frame(rendered(box.path("map.ps"), box.work()), layout(parse_region(c.region)));
    // Two colours with at least 20 pixels each mean that both dots are visible; one hidden or
    // clipped away would leave a single colour.
    EXPECT_EQ(colours_with_at_least(in, 20), 2) << in.dots.size() << " colours";
  }
}

TEST(Program, RunsSideBySideInOneFolderDoNotMeet) {
  Sandbox box("mapgram");
  box.put("t.txt", kCulled);
  const std::vector<std::vector<std::string>> runs = {
      {"t.txt", "--output", "a.ps"}, {"t.txt", "--value", "depth", "--output", "b.ps"}, {"t.txt", "--output", "c.ps"}};
  // Sized before the threads start: each thread writes only its own element, so no lock is needed,
  // and the vector must not grow meanwhile.
  std::vector<Outcome> outcomes(runs.size());
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < runs.size(); ++i)
    threads.emplace_back([&, i] { outcomes[i] = box.run("mapgram", runs[i], "", {}, kLimit); });
  // All threads must have ended before the outcomes and the folder are looked at.
  for (auto& t : threads) t.join();
  for (const auto& r : outcomes) EXPECT_EQ(r.status, 0) << r.err;
  // Any temporary or history file left in the shared folder would show up here.
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "a.ps", "b.ps", "c.ps"}));
  EXPECT_EQ(box.get("a.ps").size(), box.get("c.ps").size());  // the same map, whole both times
  EXPECT_NE(box.get("a.ps"), box.get("b.ps"));
}

// GMT reads "=" and "+" in a file name as a format or modifiers: its files
// keep out of such a TMPDIR, and none is left anywhere.
TEST(Program, ATmpdirHoldingGmtsNameSyntaxIsNoObstacle) {
  Sandbox box("mapgram");
  box.put("t.txt", kCulled);
  for (const char* folder : {"tmp=x", "tmp+y"}) {
    SCOPED_TRACE(folder);
    // A real folder with the awkward character in its name, outside the sandbox. It is removed at
    // the end of each round, so it has to be inspected inside the loop.
    const TempDir tmp(std::string("mapgram-") + folder);
    const Outcome r = box.run("mapgram", {"t.txt", "--png", "t.png"}, "", {{"TMPDIR", tmp.path().string()}}, kLimit);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1 samples without a value (-99) left out\n"
              "map.ps: 4 samples, gs from 2.4 to 7, region -123.3/-122.2/36.4/37.7\n"
              "t.png\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
  // The second round writes the same two names again, so the list is the same as after a single
  // run.
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "map.ps", "t.png"}));
}

// The added record has five of its nine fields and no line end. It is passed over without an error
// and the count stays at 4, whereas a complete record with an unreadable number, as in the bad
// input cases, stops the run.
TEST(Program, ARecordCutShortAtTheEndIsDropped) {
  Sandbox box("mapgram");
  box.put("t.txt", kCulled + "38.5, -123.9, 3300, 0, 20");
  const Outcome r = box.run("mapgram", {"t.txt"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("map.ps: 4 samples"), std::string::npos) << r.out;
}

// With PATH pointing nowhere Ghostscript cannot be started, yet the page must still come out
// whole, so drawing it may not depend on finding a program through PATH. Status 1 reports the
// missing image, and no partial t.png may remain.
TEST(Program, APngThatCannotBeRenderedLeavesTheFinishedPage) {
  Sandbox box("mapgram");
  box.put("t.txt", kCulled);
  const Outcome r = box.run("mapgram", {"t.txt", "--png", "t.png"}, "", {{"PATH", "/nonexistent"}}, kLimit);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_in(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("--png \"t.png\": cannot start Ghostscript"), std::string::npos) << r.err;
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "map.ps"}));
  EXPECT_EQ(box.get("map.ps").rfind("%!PS", 0), 0u);
}

// A copy command stands for the viewer and leaves evidence the test can read. The copy can equal
// a.ps only if the page is complete under its final name before the viewer starts, and the viewer
// must be done when the run returns.
TEST(Program, ShowsThePageWithTheViewerCommand) {
  Sandbox box("mapgram");
  box.put("t.txt", kCulled);
  const Outcome r =
      box.run("mapgram", {"t.txt", "--output", "a.ps"}, "", {{"VARPLOT_VIEWER", "cp a.ps shown.ps"}}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.get("shown.ps"), box.get("a.ps"));
}

// Sends each name through a real shell and reads back what printf received. Spaces, quotes, $HOME,
// backquotes and semicolons would be split or expanded if left bare.
TEST(Program, PageNamesReachTheViewersShellAsOneWord) {
  TempDir dir("mapgram");
  for (const std::string name : {"map.ps", "my map.ps", "it's $HOME `x`.ps", "-dSAFER.ps", "a\"b\\c;d|e.ps"}) {
    SCOPED_TRACE(name);
    const std::string word = shell_word(name);
    const std::string cmd = "printf '%s' " + word + " > '" + (dir / "word.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // A leading dash gains ./ in front, so a program that receives the word takes it for a file
    // and not for an option; the path still names the same file.
    EXPECT_EQ(dir.get("word.txt"), name[0] == '-' ? "./" + name : name);
  }
  EXPECT_EQ(shell_word("pages/map-gs.ps"), "pages/map-gs.ps");  // plain names stay as they are
}

// The four maps of the demo, from its data run through the pipeline's
// programs: each shows dots in several colours and the coastline.
TEST(DemoMaps, ShowColouredDotsAndTheCoastline) {
  Sandbox box("mapgram-demo");
  // A failed ASSERT in here ends only the lambda, not the test, so the steps after it still run
  // and may report failures that follow from the first one.
  auto run = [&](const std::string& prog, std::vector<std::string> args = {}) {
    const Outcome r = box.run(prog, args, "", {}, kLimit);
    ASSERT_EQ(r.status, 0) << prog << ": " << r.err;
  };
  // The order matters: each program works on what the ones before it left in the sandbox, and
  // mapgram comes after all four.
  run("demo_gen", {"--out", ".", "--small"});
  run("sampletab");
  run("cull");
  run("gridkrig");

  const std::string kriged = "../atl.dir/li_map.dir/lishelf_res.xyzg";
  const struct {
    std::string table;
    Value value;
  } maps[] = {{"pac_ext_sf.txt", Value::gs},
              {"pac_ext_sf.txt", Value::depth},
              {kriged, Value::measured},
              {kriged, Value::filtered}};
  // value_name serves as the option's text and as part of the page's name, so the four pages do
  // not overwrite one another.
  for (const auto& m : maps) {
    const std::string page = std::string("map_") + value_name(m.value) + ".ps";
    SCOPED_TRACE(page);
    run("mapgram", {m.table, "--value", value_name(m.value), "--output", page});
    // The table is read again in the test's own process to get the region mapgram chooses by
    // itself, and from it the frame's place on the page.
    Points pts = pick(read_table(box.path(m.table).string()), m.value);
    const Inside in = inside_frame(rendered(box.path(page), box.root()), layout(data_region(pts)));
    // At least 5 colours of 20 pixels each show that the palette is really in use; dots of one
    // colour, or a map with a bare coast, would fail.
    EXPECT_GT(in.coast, 200);
    EXPECT_GE(colours_with_at_least(in, 20), 5) << in.dots.size() << " colours";
  }
}

namespace {

// A grid of 0.05° made by GMT's grdmath in the folder, its z named (GMT's
// "name [units]") when `z_name` is not empty. GMT's history file goes.
void make_grid(const Sandbox& box, const std::string& name, const std::string& region, const std::string& expression,
               const std::string& z_name = "") {
  // The commands are chained with &&, so a failure anywhere gives a nonzero status even though
  // grdmath's own messages are discarded. The history file has to go because tests compare the
  // folder's whole content afterwards. A region of 1 by 0.5 degrees at this spacing has 21 by 11
  // nodes.
  std::string cmd = "cd '" + box.work().string() + "' && gmt grdmath -R" + region + " -I0.05 " + expression + " = " +
                    name + " 2>/dev/null";
  if (!z_name.empty()) cmd += " && gmt grdedit " + name + " '-D+z" + z_name + "'";
  cmd += " && rm -f gmt.history gmt.conf";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Open sea south of Long Island: nothing of the grid is under land.
const std::string kOpenSea = "-72.5/-71.5/40/40.5";

// Each channel may differ by up to `tol`: a pixel sampled a little inside the frame lies slightly
// beyond the node whose colour is expected.
bool near(std::tuple<int, int, int> a, std::tuple<int, int, int> b, int tol) {
  return std::abs(std::get<0>(a) - std::get<0>(b)) <= tol && std::abs(std::get<1>(a) - std::get<1>(b)) <= tol &&
         std::abs(std::get<2>(a) - std::get<2>(b)) <= tol;
}

// Pixel columns and rows of the frame's inside at 100 dpi, clear of its
// black and white bars (GMT's ellipsoidal Mercator is a little taller than
// the layout's spherical one).
struct Box {
  // x1 and y1 are exclusive: the last column is x1 - 1 and the southernmost row y1 - 1.
  int x0, x1, y0, y1;
};
Box inside_box(const Layout& l) {
  const int inset = 8;
  return {static_cast<int>(l.x * kDpi) + inset, static_cast<int>((l.x + l.width) * kDpi) - inset,
          static_cast<int>((kPageHeight - l.y - l.height) * kDpi) + inset,
          static_cast<int>((kPageHeight - l.y) * kDpi) - inset};
}

}  // namespace

TEST(Grids, NameTheColourBarAndPickThePaletteFromTheHeader) {
  // From 0.5 at the south-west node to 2; east of 72° W the nodes of
  // `holes` have no value, so it ends at 1.5.
  const std::string plane = "X 73 ADD Y 40 SUB ADD";
  // grdmath works in postfix order. The comparison gives 1 east of the limit and 0 elsewhere, 1
  // NAN turns the ones into no value, and the plane is added to the zeros. The limit lies midway
  // between the nodes at -72 and -71.95, so rounding cannot move a column across it. Ten columns
  // of 11 nodes go blank, 110 in all, and the highest value left is 1 + 0.5 = 1.5.
  const std::string holes = "X -71.975 GT 1 NAN " + plane + " ADD";
  // The lowest colour of each palette. The grid's smallest value is at the south-west corner, so
  // the colour there tells which palette was chosen.
  const std::tuple<int, int, int> grain_low{1, 25, 89}, sequential_low{68, 1, 84};
  const struct {
    const char* name;
    std::string expression, z_name;
    std::vector<std::string> args;
    std::string label;  // as the page's PostScript holds it
    std::tuple<int, int, int> low;
    // Whether the case uses `holes`; it decides the expected node count and maximum, and whether
    // the eastern part must be white.
    bool blank_east;
  } cases[] = {
      {"prediction with nodes without a value",
       holes,
       "grain size [phi]",
       {},
       "(grain size \\(phi\\))",
       grain_low,
       true},
      {"standard error with nodes without a value",
       holes,
       "Standard error of grain size [phi]",
       {},
       "(Standard error of grain size \\(phi\\))",
       sequential_low,
       true},
      {"standard error on the grain palette by hand",
       plane,
       "standard error of grain size [phi]",
       {"--palette", "grain"},
       "(standard error of grain size \\(phi\\))",
       grain_low,
       false},
      {"prediction on the sequential palette by hand",
       plane,
       "grain size [phi]",
       {"--palette", "sequential"},
       "(grain size \\(phi\\))",
       sequential_low,
       false},
      {"nothing named: the file's name", plane, "", {}, "(g.nc) tc", grain_low, false},
      {"named by hand",
       plane,
       "",
       {"--z-name", "carbonate+clay (%)"},
       "(carbonate\\053clay \\(%\\))",
       grain_low,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box("mapgram");
    make_grid(box, "g.nc", kOpenSea, c.expression, c.z_name);
    std::vector<std::string> args = {"g.nc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = box.run("mapgram", args, "", {}, kLimit);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("map.ps: grid of 21 x 11 nodes, ") +
                         (c.blank_east ? "110 without a value, from 0.5 to 1.5" : "0 without a value, from 0.5 to 2") +
                         ", region -72.5/-71.5/40/40.5\n");
    // Checked before the page is rendered, since rendering adds files to this folder.
    EXPECT_EQ(box.files(), (std::set<std::string>{"g.nc", "map.ps"}));
    const std::string page = box.get("map.ps");
    EXPECT_NE(page.find(c.label), std::string::npos);

    const Image img = rendered(box.path("map.ps"), box.work());
    const Box b = inside_box(layout(parse_region(kOpenSea)));
    // Rows count downwards, so the south-west corner is the first column of the last row.
    EXPECT_TRUE(near(img.at(b.x0, b.y1 - 1), c.low, 12));
    // The eastern fifth lies wholly beyond the last node with a value.
    long white = 0, all = 0;
    // `all` is counted in the loop's own step. The fifth starts near 71.7 W, well past the last
    // valued column at 72 W, so interpolation cannot colour it; on a full grid no pixel there may
    // be pure white.
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x1 - (b.x1 - b.x0) / 5; x < b.x1; ++x, ++all)
        white += img.at(x, y) == std::make_tuple(255, 255, 255);
    EXPECT_EQ(white, c.blank_east ? all : 0);
  }
}

// krigmap's probability grid: coloured on the whole of 0 to 1, so its
// lowest node (0.125) is not the palette's lowest colour; and said.
TEST(Grids, AProbabilityIsDrawnOnZeroToOne) {
  // The plane divided by 4 runs from 0.5 / 4 = 0.125 to 2 / 4 = 0.5. Stretched over its own range
  // it would start with the palette's lowest colour; on 0 to 1 the corner sits an eighth of the
  // way up.
  Sandbox box("mapgram");
  make_grid(box, "p.nc", kOpenSea, "X 73 ADD Y 40 SUB ADD 4 DIV", "probability that mud exceeds 50 [1]");
  const Outcome r = box.run("mapgram", {"p.nc"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "map.ps: grid of 21 x 11 nodes, 0 without a value, from 0.125 to 0.5, region -72.5/-71.5/40/40.5; a "
            "probability, coloured from 0 to 1\n");
  EXPECT_NE(box.get("map.ps").find("(probability that mud exceeds 50 \\(1\\))"), std::string::npos);
  const Image img = rendered(box.path("map.ps"), box.work());
  const Box b = inside_box(layout(parse_region(kOpenSea)));
  // Neither palette's lowest colour may appear in the south-west corner, so the test holds
  // whichever of the two is used.
  EXPECT_FALSE(near(img.at(b.x0, b.y1 - 1), {68, 1, 84}, 12));
  EXPECT_FALSE(near(img.at(b.x0, b.y1 - 1), {1, 25, 89}, 12));
}

// A plain table: its column by --value, on the transformed scale when asked;
// a value missing left out and said.
TEST(PlainTables, ColourTheColumnAsked) {
  // The third record ends after its comma and has no Mud value; it is reported on the error stream
  // while the run still succeeds. The option says mud and the header Mud, so the column is found
  // whatever the case of its letters.
  Sandbox box("mapgram");
  box.put("p.csv", "\"Latitude\",Longitude,Mud\n40.1,-72.2,20\n40.3,-71.8,80\n40.2,-72,\n");
  Outcome r = box.run("mapgram", {"p.csv", "--value", "mud", "--transform", "logit"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "\"p.csv\": 1 record without a value of Mud left out\n");
  // Mud is taken as a percentage: logit of 20 is ln(0.2 / 0.8) = ln 0.25, and of 80 is ln 4. The
  // cast to float comes before formatting because the printed digits depend on the type.
  EXPECT_EQ(r.out, "map.ps: 2 samples, logit(Mud) from " + sv::num(static_cast<float>(std::log(0.25))) + " to " +
                       sv::num(static_cast<float>(std::log(4.0))) + ", region -72.3/-71.7/40/40.4\n");
  EXPECT_NE(box.get("map.ps").find("(logit\\(Mud\\))"), std::string::npos);
  // A transform without a named column is refused as a usage error, as is a column the table does
  // not have.
  r = box.run("mapgram", {"p.csv", "--transform", "log"}, "", {}, kLimit);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("name the value column with --value NAME"), std::string::npos) << r.err;
  r = box.run("mapgram", {"p.csv", "--value", "sand"}, "", {}, kLimit);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--value \"sand\": \"p.csv\" has no such column"), std::string::npos) << r.err;
}

TEST(Grids, SamplesGoOnTopAcrossTheDateline) {
  Sandbox box("mapgram");
  // A grid across 180° in open sea, and samples written with west longitudes.
  make_grid(box, "g.nc", "179.5/180.5/-25.5/-24.5", "X Y ADD", "grain size [phi]");
  // The first sample has no grain size but still gets its dot, since only positions count on top
  // of a grid. The second, at -179.8, has to be moved to 180.2 to fall inside the region, and the
  // third lies too far north and is the one left out.
  box.put("s.txt", kHeader + "\n" + "-25.0, 179.8, 1000, 0, 50, 50, 0, -99, 1\n" +
                       "-25.0, -179.8, 1000, 0, 50, 50, 0, 2.0, 1\n" + "-20.0, -179.8, 1000, 0, 50, 50, 0, 2.0, 1\n");
  const Outcome r = box.run("mapgram", {"g.nc", "--samples", "s.txt", "--png", "g.png"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 samples outside the region left out\n"
            "map.ps: grid of 21 x 21 nodes, 0 without a value, from 154 to 156, region 179.5/180.5/-25.5/-24.5, "
            "2 samples\n"
            "g.png\n");
  const Image img = rendered(box.path("map.ps"), box.work());
  const Box b = inside_box(layout(parse_region("179.5/180.5/-25.5/-24.5")));
  // One black dot each side of 180°, none elsewhere.
  const auto black = rgb_of(kSampleDot);
  // The region is centred on 180 degrees, so the middle column of the frame's inside separates the
  // two samples.
  long west = 0, east = 0;
  const int mid = (b.x0 + b.x1) / 2;
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x)
      if (img.at(x, y) == black) ++(x < mid ? west : east);
  // The lower limits show that each dot is there, the upper one that no other black was drawn. The
  // box's inset matters here, because the frame has black bars of its own.
  EXPECT_GE(west, 3);
  EXPECT_GE(east, 3);
  EXPECT_LT(west + east, 40);

  // The samples' table counts as an input.
  const Outcome over = box.run("mapgram", {"g.nc", "--samples", "s.txt", "--png", "s.txt"}, "", {}, kLimit);
  // The run must stop before it touches s.txt, which still begins with its header.
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("will not write \"s.txt\""), std::string::npos) << over.err;
  EXPECT_EQ(box.get("s.txt").substr(0, 5), "\"lat\"");
}

TEST(Grids, RegionsAndNames) {
  const Region grid{179.5, 180.5, -25.5, -24.5};
  // Longitudes are compared modulo a full turn: -181 to -179 and 539 to 541 are both 179 to 181.
  // -179 to -170 is 181 to 190 and misses the grid's east edge at 180.5, and the region from -24
  // to -23 fails on latitude alone.
  const struct {
    Region r;
    bool overlaps;
  } regions[] = {{{179, 181, -26, -24}, true}, {{-181, -179, -26, -24}, true},  {{-180.2, -179, -25, -24}, true},
                 {{539, 541, -25, -24}, true}, {{-179, -170, -25, -24}, false}, {{179, 181, -24, -23}, false},
                 {{0, 10, -25, -24}, false}};
  for (const auto& c : regions) EXPECT_EQ(overlaps(grid, c.r), c.overlaps) << region_text(c.r);

  // A unit in brackets at the end moves into parentheses for the label and is left out of the
  // quantity. Brackets in the middle stay as they are. An empty name or a bare z says nothing, so
  // the label falls back to the file's name without its folder and the quantity is empty.
  const struct {
    std::string header, label, quantity;
  } names[] = {{"grain size [phi]", "grain size (phi)", "grain size"},
               {"  depth  ", "depth", "depth"},
               {"z", "g.nc", ""},
               {"", "g.nc", ""},
               {"[m]", "(m)", ""},
               {"ratio [a] of b", "ratio [a] of b", "ratio [a] of b"}};
  for (const auto& c : names) {
    Grid g;
    g.path = "grids/g.nc";
    g.z_name = c.header;
    EXPECT_EQ(grid_label(g), c.label) << c.header;
    EXPECT_EQ(grid_quantity(g), c.quantity) << c.header;
  }
  // Letter case does not matter, but both words are needed: standard alone is not enough.
  EXPECT_TRUE(names_standard_error("Kriging STANDARD Error [phi]"));
  EXPECT_FALSE(names_standard_error("standard deviation"));
}

namespace {

// A semivariogram map as lagbin writes it: 10 x 10 cells of 2 km, nodes at
// their centres from -9 to 9 km, semivariance |x| (1 to 9, rising east and
// west), none in the cell north-east of the centre and its mirror.
void make_offset_grid(const Sandbox& box, const std::string& name) {
  // The region here runs from the first node to the last, so 18 km at 2 km spacing makes 10 nodes
  // a side. The cells reach 1 km further out, which is why the drawn map spans -10 to 10.
  sv::NodeLayout l;
  l.region = {-9, 9, -9, 9};
  l.spacing = {2, 2};
  l.nx = l.ny = 10;
  std::vector<float> z(100);
  // Row 0 is the southernmost and x = -9 + 2 * i, so i = 0 gives 9 and the two middle columns, 4
  // and 5, give 1.
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) z[j * 10 + i] = static_cast<float>(std::abs(-9 + 2 * i));
  // Column 5 of row 5 is the node at (1, 1) km and column 4 of row 4 its mirror at (-1, -1).
  z[5 * 10 + 5] = z[4 * 10 + 4] = NAN;
  sv::GridText text{"semivariogram map", "semivariance", "phi^2", ""};
  text.x_units = "east offset [km]";
  text.y_units = "north offset [km]";
  sv::PendingGrid g(box.path(name).string(), l, z, text, "mapgram_tests");
  g.commit();
}

}  // namespace

TEST(Grids, AnOffsetMapIsDrawnOnAPlainFrameInKm) {
  Sandbox box("mapgram");
  make_offset_grid(box, "m.nc");
  const Outcome r = box.run("mapgram", {"m.nc", "--png", "m.png"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The offsets printed are the outer edges of the cells, not the outermost nodes at -9 and 9.
  EXPECT_EQ(r.out,
            "map.ps: grid of 10 x 10 offsets, 2 without a value, from 1 to 9, offsets -10/10/-10/10 km\nm.png\n");
  EXPECT_EQ(box.files(), (std::set<std::string>{"m.nc", "map.ps", "m.png"}));
  const std::string page = box.get("map.ps");
  for (const char* text :
       {"(East offset \\(km\\))", "(North offset \\(km\\))", "(semivariance \\(phi^2\\))", "(Semivariogram map, m.nc)"})
    EXPECT_NE(page.find(text), std::string::npos) << text;

  // A square frame, the cells as they are: the sequential palette's ends at
  // the west edge and the centre, white where there is no value, and nothing
  // of land or coast anywhere on the page.
  const Image img = rendered(box.path("map.ps"), box.work());
  const Layout l = layout_of_ratio(1.0);
  EXPECT_EQ(l.width, l.height);
  const Box b = inside_box(l);
  // Adding 16 takes back the inset of 8 on both sides, which gives the full frame: 584 pixels
  // inside mean 600 across and 60 for each of the ten cells.
  const int cell = (b.x1 - b.x0 + 16) / 10;
  // The middle of the frame is a line between two rows of cells, so the samples below step half a
  // cell away from it to land in a cell's centre.
  const int mid_y = (b.y0 + b.y1) / 2;
  const std::tuple<int, int, int> low{68, 1, 84}, high{253, 231, 37};
  // Just inside the west edge, where the semivariance is 9, the highest.
  EXPECT_TRUE(near(img.at(b.x0 + 2, mid_y + cell / 2), high, 12));
  // One and a half cells below the middle is the second row to the south. The first one has no
  // value in this column, so a sample there would be white.
  EXPECT_TRUE(near(img.at((b.x0 + b.x1) / 2 - cell / 2, mid_y + 3 * cell / 2), low, 12));
  // The cell north-east of the centre (x 0..2, y 0..2 km) and its mirror.
  EXPECT_EQ(img.at((b.x0 + b.x1) / 2 + cell / 2, mid_y - cell / 2), std::make_tuple(255, 255, 255));
  EXPECT_EQ(img.at((b.x0 + b.x1) / 2 - cell / 2, mid_y + cell / 2), std::make_tuple(255, 255, 255));
  const auto land = rgb_of(kLand), coast = rgb_of(kCoast);
  long geographic = 0;
  // Scans the page from corner to corner and not just the frame, since a coast or land drawn in
  // the wrong place would fall outside it.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) geographic += img.at(x, y) == land || img.at(x, y) == coast;
  EXPECT_EQ(geographic, 0);

  // Degrees and samples mean nothing on offsets.
  for (const auto& args : {std::vector<std::string>{"m.nc", "--region", "0/10/0/10"},
                           std::vector<std::string>{"m.nc", "--samples", "m.nc"}}) {
    // Both options are refused with the same message. For --samples the file named is the grid
    // itself, and the answer is still about the offsets, not about a table that cannot be read.
    const Outcome bad = box.run("mapgram", args, "", {}, kLimit);
    EXPECT_EQ(bad.status, 1) << args[1];
    EXPECT_NE(bad.err.find("is a grid of offsets in km; nothing written"), std::string::npos) << bad.err;
  }
  // An x axis named as an east offset is accepted with a bare km beside it, while a longitude axis
  // is not, even next to a north offset.
  EXPECT_TRUE(names_offset_axes("east offset [km]", "km"));
  EXPECT_FALSE(names_offset_axes("longitude [degrees_east]", "north offset [km]"));
  EXPECT_EQ(axis_label("east offset [km]"), "East offset (km)");
}

// An ESRI ASCII grid reaches GMT with its nodes where cull takes them: the
// first at xllcorner/yllcorner (or the centre keywords), gridline-registered.
TEST(Grids, AnEsriGridIsDrawnWithItsNodesWhereCullPutsThem) {
  // ESRI rows run from north to south, while the converted grid is read back from the south, so
  // the conversion has to turn them over.
  const std::string body =
      "nodata_value -9999\n"
      "1 2 3\n"       // north row
      "4 -9999 6\n";  // south row
  // Both headers describe the same grid, so the same checks apply: the order and case of the
  // keywords must not matter, and a corner keyword gives the first node's position without a shift
  // of half a cell.
  const struct {
    const char* name;
    std::string header;
  } headers[] = {
      {"corner keywords", "ncols 3\nnrows 2\nxllcorner -72.5\nyllcorner 40\ncellsize 0.5\n"},
      {"centre keywords, another order", "NROWS 2\nncols 3\ncellsize 0.5\nxllcenter -72.5\nyllcenter 40\n"},
  };
  for (const auto& h : headers) {
    SCOPED_TRACE(h.name);
    Sandbox box("mapgram");
    box.put("g.asc", h.header + body);
    // Converts directly first, to look at single nodes that the drawn page would not reveal.
    esri_for_gmt(box.path("g.asc").string(), box.path("g.nc").string());
    sv::GmtGrid gmt(box.path("g.nc").string());
    const sv::GridLayout& l = gmt.layout();
    EXPECT_FALSE(gmt.pixel_registered());
    EXPECT_EQ(l.ncols, 3);
    EXPECT_EQ(l.nrows, 2);
    EXPECT_EQ(l.lonmin, -72.5);
    EXPECT_EQ(l.latmin, 40);
    EXPECT_EQ(l.xinc, 0.5);
    EXPECT_EQ(l.yinc, 0.5);
    sv::DepthGrid nodes;
    // Both ends of the column and row ranges are included: columns 0 to 2 and rows 0 to 1 make 6
    // values.
    gmt.read(0, 2, 0, 1, nodes);
    ASSERT_EQ(nodes.floats.size(), 6u);
    EXPECT_EQ(nodes.floats[0], 4);  // the south-west node
    EXPECT_TRUE(std::isnan(nodes.floats[1]));
    EXPECT_EQ(nodes.floats[5], 3);

    // Removed so that the file list after the run shows whether mapgram left a converted grid of
    // its own behind.
    fs::remove(box.path("g.nc"));
    const Outcome r = box.run("mapgram", {"g.asc"}, "", {}, kLimit);
    ASSERT_EQ(r.status, 0) << r.err;
    // Three columns and two rows at 0.5 degrees reach from -72.5 to -71.5 and from 40 to 40.5: the
    // region ends at the outer nodes.
    EXPECT_EQ(r.out, "map.ps: grid of 3 x 2 nodes, 1 without a value, from 1 to 6, region -72.5/-71.5/40/40.5\n");
    EXPECT_EQ(box.files(), (std::set<std::string>{"g.asc", "map.ps"}));
  }

  // A grid of decimals draws as well (only cull's depths want whole metres).
  {
    Sandbox box("mapgram");
    box.put("g.asc",
            "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
            "0.25 -1.5e1\n-9999 3.75\n");
    esri_for_gmt(box.path("g.asc").string(), box.path("g.nc").string());
    sv::GmtGrid gmt(box.path("g.nc").string());
    sv::DepthGrid nodes;
    // Read from the south-west: the file's second row comes first, no value and 3.75, then its
    // first row, 0.25 and -15. These numbers are exact in a float, so they can be compared for
    // equality.
    gmt.read(0, 1, 0, 1, nodes);
    ASSERT_EQ(nodes.floats.size(), 4u);
    EXPECT_TRUE(std::isnan(nodes.floats[0]));
    EXPECT_EQ(nodes.floats[1], 3.75f);
    EXPECT_EQ(nodes.floats[2], 0.25f);
    EXPECT_EQ(nodes.floats[3], -15.0f);
  }

  // Whatever follows an ESRI keyword is the ESRI reader's to refuse, with
  // its line; nothing of it reaches GMT.
  const struct {
    const char* name;
    std::string content, message;
  } bad[] = {
      {"binary bytes in the header", std::string("ncols 3\nnrows \x01\x02\0\xff\n", 18),
       "mapgram: \"g.asc\", line 2: "},
      {"a table's line after a keyword", "cellsize 0.5\n\"lat\", \"lon\"\n", "mapgram: \"g.asc\", line 2: "},
      {"a word among the values", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9\n1 x\n1 2\n",
       "mapgram: \"g.asc\", line 7: \"x\" is not a number"},
      {"a single column", "ncols 1\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9\n1\n2\n",
       "mapgram: \"g.asc\": a grid of 1 x 2 nodes is too small to draw"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    Sandbox box("mapgram");
    box.put("g.asc", b.content);
    const Outcome r = box.run("mapgram", {"g.asc"}, "", {}, kLimit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind(b.message, 0), 0u) << r.err;
    // A refused grid leaves neither a page nor a converted file.
    EXPECT_EQ(box.files(), (std::set<std::string>{"g.asc"}));
  }
}

// Land over a grid is one colour, smoothed or not: no line of the grid's
// colours where the coastline's tiles meet (at 40° N and 120° W here).
TEST(Grids, LandCoversTheGridWithoutSeams) {
  // Centred on 120 W and 40 N, so both tile borders cross the middle of the map, and far enough
  // inland that nothing but land should show.
  Sandbox box("mapgram");
  const std::string inland = "-121/-119/39.5/40.5";
  make_grid(box, "g.nc", inland, "X Y ADD");
  const Outcome r = box.run("mapgram", {"g.nc"}, "", {}, kLimit);
  ASSERT_EQ(r.status, 0) << r.err;
  // Rendered with smoothing on, unlike the other pages here: blended edges are what would let the
  // grid shine through as thin lines between tiles.
  const Image img = rendered(box.path("map.ps"), box.work(), true);
  const Box b = inside_box(layout(parse_region(inland)));
  const auto land = rgb_of(kLand);
  long other = 0;
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) other += img.at(x, y) != land;
  // Every pixel inside must be exactly the land colour; no tolerance is given, since even a faint
  // seam changes a channel by a little.
  EXPECT_EQ(other, 0);
}
