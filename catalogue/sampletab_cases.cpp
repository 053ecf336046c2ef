// sampletab: the raw extract PAC_EXT.TXT.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kHeader = "LAT,LON,DEPTH,TOP,BASE,F6,KEY,F8,F9,F10,F11,G,S,M,C,GS,SORT,F18,F19\n";
// Nineteen fields to match the header, with no line end, so callers add one or lengthen the line
// first.
const std::string kGood = "36.5,-121.25,1234,1.5,5,x6,7,x8,x9,x10,x11,0,20,50,30,5.6,1.2,tail,tail";
// What kGood becomes: fields 1 to 5 and 12 to 17; fields 6 to 11 and the last two are not written.
const std::string kGoodRecord = "36.50000, -121.25000, 1234,   1.50,   5.00,   0,  20,  50,  30,   5.6,   1.2\n";
const std::string kTableHeader = R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")"
                                 "\n";

// The good line with field `k` (1-based) replaced.
std::string with_field(int k, const std::string& v) {
  std::string s = kGood;
  size_t b = 0;
  // Each step moves b past one comma. For k = 3 it goes 0, 5, 13, then e is 17 and "1234" is
  // replaced. Field 19 has no comma after it, so e is npos and the replacement runs to the end. k
  // must stay within 1 to 19, as npos + 1 is 0 and starts over at field 1.
  for (int i = 1; i < k; ++i) b = s.find(',', b) + 1;
  const size_t e = s.find(',', b);
  return s.replace(b, e - b, v);
}

Case normal(std::string what, const std::string& text, std::string table, std::string screen) {
  // The empty `where` selects a normal run. Both texts are captured by value because the check
  // runs after this call has returned.
  return {std::move(what), {{"PAC_EXT.TXT", text}}, "", "", "", [table, screen](const Sandbox& box, const Outcome& r) {
            EXPECT_EQ(box.get("pac_ext.data"), table);
            EXPECT_EQ(r.out, screen);
          }};
}

}  // namespace

TEST(Catalogue, Sampletab) {
  const std::string oops = "oops\n";
  std::string binary_screen;
  {
    // Every line of the binary file is too short for the fields: one oops each.
    const std::string b = binary_bytes(4096);
    // A last piece without a newline still counts as a line. The loop starts at 1 because the
    // first line is taken as the header: 4 lines give 3 oops.
    const size_t lines = std::count(b.begin(), b.end(), '\n') + (b.back() != '\n');
    for (size_t i = 1; i < lines; ++i) binary_screen += oops;
  }
  run_cases(
      "sampletab", {"pac_ext.data"},
      {
          refused("missing file", {}, "", "cannot open \"PAC_EXT.TXT\"", "No such file"),
          refused("empty file", {{"PAC_EXT.TXT", ""}}, "", "\"PAC_EXT.TXT\": empty", "header line"),
          normal("header only", kHeader, kTableHeader, ""),
          normal("last line cut short", kHeader + kGood + "\n36.5,-121.25,12", kTableHeader + kGoodRecord, oops),
          refused("letter in an integer", {{"PAC_EXT.TXT", kHeader + kGood + "\n" + with_field(3, "12a4") + "\n"}}, "",
                  "\"PAC_EXT.TXT\", line 3: ", "field 3 (depth) \"12a4\" is not an integer"),
          refused("letter in a real", {{"PAC_EXT.TXT", kHeader + with_field(16, "5.6O") + "\n"}}, "",
                  "\"PAC_EXT.TXT\", line 2: ", "field 16 (gs) \"5.6O\" is not a number"),
          refused("integer beyond 32 bits", {{"PAC_EXT.TXT", kHeader + with_field(3, "99999999999") + "\n"}}, "",
                  "\"PAC_EXT.TXT\", line 2: ", "\"99999999999\" is not an integer"),
          refused("real beyond single precision", {{"PAC_EXT.TXT", kHeader + with_field(16, "1e39") + "\n"}}, "",
                  "\"PAC_EXT.TXT\", line 2: ", "field 16 (gs) \"1e39\" is not a number"),
          refused("real beyond double precision", {{"PAC_EXT.TXT", kHeader + with_field(1, "1e309") + "\n"}}, "",
                  "\"PAC_EXT.TXT\", line 2: ", "field 1 (lat) \"1e309\" is not a number"),
          // NaN fails every test of the box, so the sample is dropped;
          // infinite values pass through to the table.
          normal(
              "NaN and infinity",
              kHeader + with_field(1, "NaN") + "\n" + with_field(16, "Inf") + "\n" + with_field(17, "-Infinity") + "\n",
              kTableHeader + "36.50000, -121.25000, 1234,   1.50,   5.00,   0,  20,  50,  30,   Inf,   1.2\n" +
                  "36.50000, -121.25000, 1234,   1.50,   5.00,   0,  20,  50,  30,   5.6,  -Inf\n",
              ""),
          normal("line of 10,000 characters",
                 kHeader + kGood + long_text(10000, ',') + "\n" + long_text(10000, '7') + "\n",
                 kTableHeader + kGoodRecord, oops),
          normal("binary file", binary_bytes(4096), kTableHeader, binary_screen),
          normal("byte-order mark and CRLF line ends", windows_text(kHeader + kGood + "\n"), kTableHeader + kGoodRecord,
                 ""),
      });
}
