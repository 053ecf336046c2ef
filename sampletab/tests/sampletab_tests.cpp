/*
 * Tests the extract conversion at two levels. The SampleTable tests call the formatter, parser,
 * filter and converter directly on in-memory text, while the SampletabProgram tests run the whole
 * program in a sandbox and check its exit status, its printed output and the files left behind.
 * Both levels build their input by altering kGood and passing it through extract_line, then
 * compare with kGoodRecord.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "../sampletab.h"
#include "console/testkit.h"

using namespace sv;
namespace fs = std::filesystem;

namespace {

// An extract line from the used values, with `commas` commas in all (at least
// 17); unused fields hold text that is not a number.
std::string extract_line(const std::vector<std::string>& used, int commas = 18) {
  // used: lat lon depth top base datakey gravel sand mud clay gs sort
  std::vector<std::string> f = {used[0], used[1], used[2], used[3], used[4], "x6",    used[5],  "x8",    "x9",
                                "x10",   "x11",   used[6], used[7], used[8], used[9], used[10], used[11]};
  while (static_cast<int>(f.size()) < commas + 1) f.push_back("tail");
  std::string s;
  // A comma precedes each field but the first, so n fields give n - 1 commas; that is why the
  // padding above stops at commas + 1 fields.
  for (size_t i = 0; i < f.size(); ++i) s += (i ? "," : "") + f[i];
  return s;
}

// In the order of extract_line's used values, so an index here is not an extract field number:
// index 5 is field 7 and index 11 is field 17.
const std::vector<std::string> kGood = {"36.5", "-121.25", "1234", "1.5", "5",   "7",
                                        "0",    "20",      "50",   "30",  "5.6", "1.2"};
// kGood as format_sample prints it. The data key 7 is absent because it only decides whether the
// record is kept.
const std::string kGoodRecord = "36.50000, -121.25000, 1234,   1.50,   5.00,   0,  20,  50,  30,   5.6,   1.2";

// Runs convert_extract on text instead of a file. The reader is given the real file's name so that
// failure messages match those of the program. When the conversion throws, *screen is left
// untouched.
std::string convert(const std::string& extract, std::string* screen = nullptr) {
  std::istringstream in(extract);
  FreeReader r(in, "PAC_EXT.TXT");
  std::ostringstream out, scr;
  convert_extract(r, out, scr);
  if (screen) *screen = scr.str();
  return out.str();
}

// Returns the message of the Failure, or an empty string when the whole extract converts.
std::string failure_of(const std::string& extract) {
  try {
    convert(extract);
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(SampleTable, HeaderAndRecordAreByteExact) {
  EXPECT_EQ(sample_header(), R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")");
  EXPECT_EQ(sample_header().size(), 70u);
  SampleRecord r{36.5, -121.25, 1234, 1.5f, 5.0f, 7, 0, 20, 50, 30, 5.6f, 1.2f};
  EXPECT_EQ(format_sample(r), kGoodRecord);
  EXPECT_EQ(format_sample(r).size(), 76u);
  // Missing values, overflowing fields and rounding to the field's decimals.
  SampleRecord m{-9.999996, 179.999996, 12345, -0.006f, 999.995f, 1, -99, 100, 1000, -99, -99.0f, -99.0f};
  // -9.999996 rounds to -10.00000, nine characters in a field of eight, hence the asterisks.
  // 999.995f is stored slightly below 999.995, so it rounds down to 999.99 and still fits its six
  // characters.
  EXPECT_EQ(format_sample(m), "********,  180.00000, ****,  -0.01, 999.99, -99, 100, ***, -99, -99.0, -99.0");
}

TEST(SampleTable, ParsesUsedFieldsOnly) {
  SampleRecord r;
  // The return value is the comma count. Fields such as "x6" would fail as numbers, so success
  // also shows that they are never parsed.
  EXPECT_EQ(parse_extract_line(extract_line(kGood), "PAC_EXT.TXT", 2, r), 18);
  EXPECT_EQ(r.lat, 36.5);
  EXPECT_EQ(r.lon, -121.25);
  EXPECT_EQ(r.depth, 1234);
  EXPECT_EQ(r.top, 1.5f);
  EXPECT_EQ(r.base, 5.0f);
  EXPECT_EQ(r.datakey, 7);
  EXPECT_EQ(r.clay, 30);
  EXPECT_EQ(r.gs, 5.6f);
  EXPECT_EQ(r.sort, 1.2f);
  // Blanks around a value and text after it inside the field do not matter.
  std::vector<std::string> padded = kGood;
  padded[2] = "  1234 m ";
  padded[10] = " 5.6";
  EXPECT_EQ(parse_extract_line(extract_line(padded), "PAC_EXT.TXT", 2, r), 18);
  EXPECT_EQ(r.depth, 1234);
  EXPECT_EQ(r.gs, 5.6f);
}

TEST(SampleTable, FilterKeepsStrictlyInsideTheBox) {
  struct Case {
    double lat, lon;
    float gs;
    int32_t key;
    bool kept;
  };
  // Each edge of the box is refused and a point 0.00001 inside it is kept. Only exactly -99 means
  // a missing grain size, so -99.5 passes; only key 0 is refused, so -3 passes.
  const Case cases[] = {
      {36.5, -121.25, 5.6f, 7, true},        {32.0, -121.0, 5.6f, 7, false},   {49.0, -121.0, 5.6f, 7, false},
      {40.0, -127.0, 5.6f, 7, false},        {40.0, -116.0, 5.6f, 7, false},   {32.00001, -126.99999, 5.6f, 7, true},
      {48.99999, -116.00001, 5.6f, 7, true}, {40.0, -121.0, -99.0f, 7, false}, {40.0, -121.0, -99.5f, 7, true},
      {40.0, -121.0, 5.6f, 0, false},        {40.0, -121.0, 5.6f, -3, true},
  };
  for (const auto& c : cases) {
    SampleRecord r;
    r.lat = c.lat;
    r.lon = c.lon;
    r.gs = c.gs;
    r.datakey = c.key;
    EXPECT_EQ(keep_sample(r), c.kept) << c.lat << " " << c.lon << " " << c.gs << " " << c.key;
  }
}

TEST(SampleTable, ShortAndLongLines) {
  // 16 commas: oops, skipped. 17: oops, written. 18: quiet. 45: read normally.
  const std::string body = extract_line(kGood).substr(0, extract_line(kGood).rfind(','));  // 17 commas
  // The sorting value 1.2 is still there but has lost the comma that closes it, so the line counts
  // as short.
  const std::string with16 = body.substr(0, body.rfind(','));
  std::string screen;
  // The line with 45 commas is 206 characters long, so it is cut at 140, yet more than 18 commas
  // remain before the cut and it stays quiet.
  std::string out = convert(
      "head\n" + with16 + "\n" + body + "\n" + extract_line(kGood, 18) + "\n" + extract_line(kGood, 45) + "\n\n",
      &screen);
  EXPECT_EQ(screen, "oops\noops\noops\n");  // 16, 17 commas and the empty last line
  EXPECT_EQ(out, sample_header() + "\n" + kGoodRecord + "\n" + kGoodRecord + "\n" + kGoodRecord + "\n");

  // Characters after position 140 are not looked at, commas included.
  std::string at140 = extract_line(kGood, 17);
  // Blanks after the 17th comma fill the line to exactly 140 characters, so whatever is appended
  // next falls outside the part that is read.
  at140 += std::string(140 - at140.size(), ' ');
  SampleRecord r;
  EXPECT_EQ(parse_extract_line(at140 + ",,,,5", "PAC_EXT.TXT", 2, r), 17);
  std::string cut = at140.substr(0, 139) + ",";  // the 18th comma at 140 still counts
  EXPECT_EQ(parse_extract_line(cut, "PAC_EXT.TXT", 2, r), 18);
  // The sorting field cut off at 140 characters: its comma is gone, so is the record.
  std::string longsort = extract_line(kGood, 17);
  // The blanks push the 17th comma from index 61 to 201, past the cut.
  longsort.insert(longsort.rfind(','), std::string(140, ' '));
  EXPECT_EQ(parse_extract_line(longsort, "PAC_EXT.TXT", 2, r), 16);
}

TEST(SampleTable, HeaderOnlyAndCarriageReturns) {
  EXPECT_EQ(convert("any header\n"), sample_header() + "\n");
  // The carriage returns of the input must not reach the table, whose lines end in a bare newline.
  EXPECT_EQ(convert("any header\r\n" + extract_line(kGood) + "\r\n"), sample_header() + "\n" + kGoodRecord + "\n");
}

TEST(SampleTable, BadFieldsNameFileLineAndText) {
  struct Case {
    int used;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {2, "12a", "\"PAC_EXT.TXT\", line 3: field 3 (depth) \"12a\" is not an integer"},
      {2, "12.0", "\"PAC_EXT.TXT\", line 3: field 3 (depth) \"12.0\" is not an integer"},
      {0, "N36", "\"PAC_EXT.TXT\", line 3: field 1 (lat) \"N36\" is not a number"},
      {11, "", "\"PAC_EXT.TXT\", line 3: field 17 (sort) is empty"},
      {5, "  ", "\"PAC_EXT.TXT\", line 3: field 7 (data key) is empty"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> f = kGood;
    f[c.used] = c.text;
    EXPECT_EQ(failure_of("head\n" + extract_line(kGood) + "\n" + extract_line(f) + "\n"), c.message);
  }
  // A bad field in a skipped short line is never read.
  EXPECT_EQ(failure_of("head\nabc,def\n"), "");
  EXPECT_NE(failure_of(""), "");  // not even a header line
}

// Whole-program runs in a fresh sandbox; run() keeps what the program printed in last_.
class SampletabProgram : public ::testing::Test {
 protected:
  // Each call replaces last_, so output needed after a later run has to be copied first.
  int run(const std::vector<std::string>& args = {}) { return (last_ = box_.run("sampletab", args)).status; }
  testkit::Sandbox box_{"sampletab"};
  testkit::Outcome last_;
};

TEST_F(SampletabProgram, WritesTableAndOops) {
  std::vector<std::string> outside = kGood;
  // Latitude 49 lies on the excluded edge. The line has all its commas, so it is dropped without
  // an "oops"; the single one printed comes from "short,line".
  outside[0] = "49";
  box_.put("PAC_EXT.TXT", "header line\n" + extract_line(kGood) + "\nshort,line\n" + extract_line(outside) + "\n");
  ASSERT_EQ(run(), 0) << last_.err;
  EXPECT_EQ(box_.get("pac_ext.data"), sample_header() + "\n" + kGoodRecord + "\n");
  EXPECT_EQ(last_.out, "oops\n");
  EXPECT_EQ(last_.err, "");
}

TEST_F(SampletabProgram, ByteOrderMarkGivesTheSameTable) {
  // As a Windows editor saves the extract: a byte-order mark and CRLF line ends.
  const std::string lines = "header line\r\n" + extract_line(kGood) + "\r\nshort,line\r\n";
  for (const std::string& start : {std::string(), std::string("\xEF\xBB\xBF")}) {
    box_.put("PAC_EXT.TXT", start + lines);
    ASSERT_EQ(run(), 0) << last_.err;
    EXPECT_EQ(box_.get("pac_ext.data"), sample_header() + "\n" + kGoodRecord + "\n");
    EXPECT_EQ(last_.out, "oops\n");
  }
}

TEST_F(SampletabProgram, BadInputLeavesEarlierTableIntact) {
  box_.put("pac_ext.data", "earlier table\n");
  // No input exists yet. run_sampletab opens the input before it creates the output, so the
  // earlier table is not touched.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(last_.err.rfind("sampletab: cannot open \"PAC_EXT.TXT\"", 0), 0u) << last_.err;
  EXPECT_EQ(box_.get("pac_ext.data"), "earlier table\n");

  std::vector<std::string> bad = kGood;
  bad[8] = "5O";  // a letter O for a zero
  box_.put("PAC_EXT.TXT", "header line\n" + extract_line(kGood) + "\n" + extract_line(bad) + "\n");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(last_.err, "sampletab: \"PAC_EXT.TXT\", line 3: field 14 (mud) \"5O\" is not an integer\n");
  EXPECT_EQ(box_.get("pac_ext.data"), "earlier table\n");
  // The failed run must leave no partial or temporary file beside the table.
  EXPECT_EQ(box_.files(), (std::set<std::string>{"PAC_EXT.TXT", "pac_ext.data"}));
}

TEST_F(SampletabProgram, OptionsNameTheFiles) {
  const std::string extract = "header line\n" + extract_line(kGood) + "\nshort,line\n";
  box_.put("PAC_EXT.TXT", extract);
  ASSERT_EQ(run(), 0) << last_.err;
  // Copied because the next run overwrites last_.
  const std::string screen = last_.out;
  box_.put("in/raw.csv", extract);
  ASSERT_EQ(run({"--input", "in/raw.csv", "--output", "out.data"}), 0) << last_.err;
  EXPECT_EQ(box_.get("out.data"), box_.get("pac_ext.data"));
  EXPECT_EQ(last_.out, screen);
  EXPECT_EQ(box_.files(), (std::set<std::string>{"PAC_EXT.TXT", "pac_ext.data", "in/raw.csv", "out.data"}));

  EXPECT_EQ(run({"--input", "none.csv"}), 1);
  EXPECT_EQ(last_.err, "sampletab: cannot open \"none.csv\": No such file or directory\n");
  // An option without its value is a command-line error, with status 2, as opposed to 1 for a run
  // that fails.
  EXPECT_EQ(run({"--output"}), 2);
  EXPECT_EQ(std::count(last_.err.begin(), last_.err.end(), '\n'), 1) << last_.err;
}

TEST_F(SampletabProgram, NeverWritesOverItsInputHoweverNamed) {
  const std::string extract = "header line\n" + extract_line(kGood) + "\n";
  box_.put("PAC_EXT.TXT", extract);
  box_.put("raw.csv", extract);
  // A hard link gives one file two unrelated names, so comparing path text would not reveal that
  // input and output are the same.
  fs::create_hard_link(box_.path("raw.csv"), box_.path("hard.csv"));
  const std::vector<std::vector<std::string>> runs = {
      {"--output", "PAC_EXT.TXT"}, {"--output", "./PAC_EXT.TXT"}, {"--input", "raw.csv", "--output", "hard.csv"}};
  for (const auto& args : runs) {
    EXPECT_EQ(run(args), 1) << args.back();
    EXPECT_NE(last_.err.find("over the input"), std::string::npos) << last_.err;
    EXPECT_EQ(std::count(last_.err.begin(), last_.err.end(), '\n'), 1) << last_.err;
    EXPECT_EQ(last_.out, "");
    EXPECT_EQ(box_.get("PAC_EXT.TXT"), extract);
    EXPECT_EQ(box_.get("raw.csv"), extract);
    // The refusal comes before any output is created, so the directory holds just the three names
    // set up above.
    EXPECT_EQ(box_.files(), (std::set<std::string>{"PAC_EXT.TXT", "raw.csv", "hard.csv"}));
  }
}
