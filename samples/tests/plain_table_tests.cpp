/*
 * Checks read_samples on tables of many shapes: separated by commas, tabs or blanks, with and
 * without a header line, with columns chosen by name or by number. Each text is written to a
 * temporary directory and read back under options built by value or columns. Accepted shapes must
 * give the same samples as the culled table read with default options. Refused ones are judged by
 * part of their message and by exception type, which separates a slip of the command line from bad
 * data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/testkit.h"
#include "samples/plain_table.h"

using namespace sv::samples;

namespace {

// The second record's depth of -99 is the missing depth that other shapes below write as an empty
// field or NaN.
const std::string kCulled =
    "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n"
    "36.50000, -121.25000, 1234,   0,  20,  50,  30,   5.6,   1.2\n"
    "36.60000, -121.20000,  -99,   1,  40,  30,  29,   3.1,   0.8\n"
    "36.70000, -121.10000,   80,   2,  60,  25,  13,   2.4,   1.1\n";

// All calls share the name t.txt, so a text has to be read before the next one is put in place.
Samples read(const sv::testkit::TempDir& dir, const std::string& text, const TableOptions& o,
             TableInfo* info = nullptr) {
  dir.put("t.txt", text);
  return read_samples((dir / "t.txt").string(), o, info);
}

// The refusal's text, and whether it was a slip of the command line.
std::pair<std::string, bool> refusal(const sv::testkit::TempDir& dir, const std::string& text, const TableOptions& o) {
  // Handlers are tried in order, so UsageFailure has to stay ahead of the more general Failure for
  // the flag to be right.
  try {
    read(dir, text, o);
  } catch (const sv::UsageFailure& e) {
    return {e.what(), true};
  } catch (const sv::Failure& e) {
    return {e.what(), false};
  }
  // A table that is accepted gives an empty text, in which no expected message can be found, so
  // the case fails.
  return {"", false};
}

TableOptions value(const std::string& v) {
  TableOptions o;
  o.value = v;
  return o;
}

// The entries go in the order longitude, latitude, value, depth, either as header names or as
// numbers counted from 1.
TableOptions columns(std::vector<std::string> c) {
  TableOptions o;
  o.columns = std::move(c);
  return o;
}

}  // namespace

TEST(PlainTable, EveryShapeGivesTheCulledTablesSamples) {
  sv::testkit::TempDir dir("plain");
  // No value column is named here, yet the first case, which names gs, must give the same samples:
  // gs is the default for a culled table.
  const Samples want = read(dir, kCulled, {});
  ASSERT_EQ(want.size(), 3u);
  struct Case {
    const char* what;
    std::string text;
    TableOptions o;
  };
  // In the byte-order mark case the escape \xBF ends only because a backslash follows it; a hex
  // digit in that place would be taken as part of the escape.
  const std::vector<Case> cases = {
      {"culled, --value gs", kCulled, value("gs")},
      {"csv, other order, extra columns, names in other case",
       "Sorting,GS,Depth,Longitude,LATITUDE,Note\n1.2,5.6,1234,-121.25,36.5,a\n0.8,3.1,,-121.2,36.6,b\n"
       "1.1,2.4,80,-121.1,36.7,c\n",
       value("gs")},
      {"quoted names and a byte-order mark",
       "\xEF\xBB\xBF\"lon\",\"lat\",\"MeanGS\",\"depth\"\n-121.25,36.5,5.6,1234\n-121.2,36.6,3.1,\n-121.1,36.7,2.4,"
       "80\n",
       value("meangs")},
      {"tabs", "x\ty\tv\tdepth\n-121.25\t36.5\t5.6\t1234\n-121.2\t36.6\t3.1\t\n-121.1\t36.7\t2.4\t80\n", value("v")},
      {"blanks, CRLF", "lon  lat   v  depth\r\n-121.25 36.5 5.6 1234\r\n-121.2 36.6 3.1 NaN\r\n-121.1 36.7 2.4 80\r\n",
       value("V")},
      {"GMT's comments, one naming the columns",
       "# made by hand\n# lon lat v depth\n-121.25 36.5 5.6 1234\n"
       "# a remark\n-121.2 36.6 3.1 NaN\n-121.1 36.7 2.4 80\n",
       value("v")},
      {"headerless with numbers", "-121.25 36.5 5.6 1234\n-121.2 36.6 3.1 -99\n-121.1 36.7 2.4 80\n",
       [] {
         TableOptions o = columns({"1", "2", "3", "4"});
         // Marks the -99 in the second row as a missing depth. The row must stay, since a missing
         // depth does not drop a sample.
         o.nodata = -99;
         return o;
       }()},
      {"named columns", "E,N,Q,Z\n-121.25,36.5,5.6,-1234\n-121.2,36.6,3.1,\n-121.1,36.7,2.4,-80\n",
       [] {
         TableOptions o = columns({"e", "n", "q", "z"});
         // The Z column holds heights, so -1234 must come out as depth 1234.
         o.elevation = true;
         return o;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Samples s = read(dir, c.text, c.o);
    // The vectors are compared exactly, so 36.50000 and 36.5 must parse to the same double.
    EXPECT_EQ(s.lat, want.lat);
    EXPECT_EQ(s.lon, want.lon);
    EXPECT_EQ(s.gs, want.gs);
    EXPECT_EQ(s.depth, want.depth);
  }
}

TEST(PlainTable, CulledColumnsMissingValuesAndTransforms) {
  sv::testkit::TempDir dir("plain");
  TableInfo info;
  // Whichever column is chosen lands in gs, here the m percentages.
  EXPECT_EQ(read(dir, kCulled, value("m"), &info).gs, (std::vector<float>{50, 30, 25}));
  EXPECT_EQ(info.value, "m");
  EXPECT_EQ(info.missing, 0u);
  // -99 in the culled table, an empty field, NaN or --nodata: left out and counted.
  const Samples g = read(dir, kCulled, value("g"), &info);
  // The g column holds 0, 1 and 2: a zero is a value, and the -99 in the second record's depth
  // does not count against it.
  EXPECT_EQ(g.size(), 3u);
  // Three of the five rows have no value: the empty field, NaN and, through nodata, -1. That
  // leaves 10 and 100.
  const std::string t = "lon,lat,mud\n1,2,10\n1,3,\n1,4,NaN\n1,5,-1\n1,6,100\n";
  TableOptions o = value("mud");
  o.nodata = -1;
  EXPECT_EQ(read(dir, t, o, &info).gs, (std::vector<float>{10, 100}));
  EXPECT_EQ(info.missing, 3u);
  o.transform = Transform::logit;
  // Pulls the 100 back to 99.5, hence log(99.5 / 0.5) below; the 10 is far enough from either end
  // to stay as it is. Without a clamp, logit refuses 100.
  o.clamp = 0.5;
  const Samples l = read(dir, t, o);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_FLOAT_EQ(l.gs[0], static_cast<float>(std::log(10.0 / 90.0)));
  EXPECT_FLOAT_EQ(l.gs[1], static_cast<float>(std::log(99.5 / 0.5)));
  o.transform = Transform::log;
  // The clamp must go along with logit, because it is refused without that transform.
  o.clamp.reset();
  EXPECT_FLOAT_EQ(read(dir, t, o).gs[1], static_cast<float>(std::log(100.0)));
  // The tolerance scales with v: 1e-14 for 0.01 and about 1e-10 for 99. All four values lie inside
  // (0, 100), as logit requires.
  for (double v : {0.01, 5.0, 50.0, 99.0})
    for (Transform tf : {Transform::log, Transform::logit}) EXPECT_NEAR(inverse(tf, forward(tf, v)), v, 1e-12 * v);
}

TEST(PlainTable, RefusalsNameTheLineAndTellDataFromCommandLine) {
  sv::testkit::TempDir dir("plain");
  const std::string t = "lon,lat,mud,name\n1,2,10,a\n1,3,0,b\n1,4,100,c\n";
  TableOptions logit = value("mud");
  logit.transform = Transform::logit;
  TableOptions log = value("mud");
  log.transform = Transform::log;
  TableOptions clamp = value("mud");
  clamp.clamp = 1;
  TableOptions no_value;  // an option, but neither --value nor --columns
  no_value.nodata = -1;
  struct Case {
    std::string text;
    TableOptions o;
    std::string says;
    bool usage;
  };
  const std::vector<Case> cases = {
      {t, value("sand"), "--value \"sand\": \"" + (dir / "t.txt").string() + "\" has no such column", true},
      {t, value("name"), "line 2: column \"name\" is not numeric in any row", false},
      {"lon,lat,mud\n1,2,10\n1,3,x\n", value("mud"), "line 3: mud \"x\" is not a number", false},
      {"east,north,mud\n1,2,10\n", value("mud"), "line 1: no column named lon, longitude or x", false},
      {"lon,north,mud\n1,2,10\n", value("mud"), "line 1: no column named lat, latitude or y", false},
      {"1 2 10\n", no_value, "line 1: no header line; name the columns with --columns", false},
      {"1 2 10\n", columns({"lon", "lat", "v"}), "has no header line; give the columns as numbers", true},
      {"1 2 10\n", columns({"1", "2", "4"}), "--columns 4: ", true},
      {"lon,lat,mud\n1,2,10\n", no_value, "is no culled table: name the value column", true},
      {t, logit, "line 3: --transform logit needs a percentage in (0, 100), not mud 0 (--clamp EPS", false},
      {t, log, "line 3: --transform log needs values above 0, not mud 0", false},
      {"lon,lat,mud\n1,2,120\n", logit, "line 2: --transform logit needs a percentage in (0, 100), not mud 120", false},
      {t, clamp, "--clamp needs --transform logit", true},
      {"lon,lat,mud\n1,95,10\n", value("mud"), "line 2: latitude 95 lies beyond the poles", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const auto [what, usage] = refusal(dir, c.text, c.o);
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
    // The flag is checked apart from the text, since the right message thrown as the wrong
    // exception type would otherwise pass.
    EXPECT_EQ(usage, c.usage);
  }
}
