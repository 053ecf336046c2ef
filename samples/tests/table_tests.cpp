/*
 * Pins down the culled table's text format and the way it is read. Header and records are compared
 * as whole strings, written records are read back through read_table, and the two drop functions
 * are checked for keeping the four columns of Samples in step. Texts that cannot be samples must
 * be refused with a message naming the line, and is_culled_header must know the header by its
 * names alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/failure.h"
#include "console/testkit.h"
#include "samples/table.h"

using namespace sv::samples;

namespace {

// The two blanks before "g" belong to the format, since the header is compared byte for byte.
const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")";

// Returns the message of the failure, or an empty string when the table was read without one.
std::string failure_of(const sv::testkit::TempDir& dir, const std::string& text) {
  dir.put("t.txt", text);
  try {
    read_table((dir / "t.txt").string());
  } catch (const sv::Failure& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(CulledTable, HeaderAndRecordAreByteExact) {
  EXPECT_EQ(culled_header(), kHeader);
  EXPECT_EQ(culled_header().size(), 56u);
  CulledRecord r{36.5, -121.25, 1234, 0, 20, 50, 30, 5.6f, 1.2f};
  EXPECT_EQ(format_culled(r), "36.50000, -121.25000, 1234,   0,  20,  50,  30,   5.6,   1.2");
  EXPECT_EQ(format_culled(r).size(), 60u);
  // Covers values that strain the fixed widths: 1000 does not fit three characters and is written
  // as ***. 2.25 is exact in binary, so one decimal is a true tie, and it goes to the even digit,
  // 2.2.
  CulledRecord m{40.0, -120.0, -99, -99, 100, 1000, 12, -99.0f, 2.25f};
  EXPECT_EQ(format_culled(m), "40.00000, -120.00000,  -99, -99, 100, ***,  12, -99.0,   2.2");
}

TEST(CulledTable, ReadsWhatIsWrittenAndDropsARecordCutShort) {
  sv::testkit::TempDir dir("samples");
  const CulledRecord a{36.5, -121.25, 1234, 0, 20, 50, 30, 5.6f, 1.2f}, b{17.5, 179.95, -99, 1, 2, 3, 4, 2.5f, 0.5f};
  // The last record stops in its third field with no line end. It must vanish without an error,
  // leaving a and b.
  dir.put("t.txt", kHeader + "\n" + format_culled(a) + "\n" + format_culled(b) + "\n36.7, -121.3, 12");
  Samples s = read_table((dir / "t.txt").string());
  EXPECT_EQ(s.lat, (std::vector<double>{36.5, 17.5}));
  EXPECT_EQ(s.lon, (std::vector<double>{-121.25, 179.95}));
  EXPECT_EQ(s.depth, (std::vector<int32_t>{1234, -99}));
  EXPECT_EQ(s.gs, (std::vector<float>{5.6f, 2.5f}));
  // Only b has a depth of -99; its entry must leave all four columns together.
  EXPECT_EQ(drop_missing_depths(s), 1u);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.lon, (std::vector<double>{-121.25}));
  EXPECT_EQ(s.gs, (std::vector<float>{5.6f}));
}

TEST(CulledTable, DropsMissingGrainSizesKeepingTheOthersInOrder) {
  // -99 in the grain size only: a depth of -99 and a grain size near -99
  // are measurements here.
  Samples s{{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}, {100, -99, 300, 400, 500}, {-99.0f, 2, -99.0f, -98.9f, 5}};
  // The first and third rows go. The second stays despite its depth of -99, and the fourth because
  // -98.9 is not -99.
  EXPECT_EQ(drop_missing_grain_sizes(s), 2u);
  EXPECT_EQ(s.lat, (std::vector<double>{2, 4, 5}));
  EXPECT_EQ(s.lon, (std::vector<double>{20, 40, 50}));
  EXPECT_EQ(s.depth, (std::vector<int32_t>{-99, 400, 500}));
  EXPECT_EQ(s.gs, (std::vector<float>{2, -98.9f, 5}));
  // A second call finds nothing left to drop and must leave the three rows alone.
  EXPECT_EQ(drop_missing_grain_sizes(s), 0u);
  EXPECT_EQ(s.size(), 3u);
}

TEST(CulledTable, RefusesRecordsThatCannotBeSamples) {
  sv::testkit::TempDir dir("samples");
  // Fills depth, g, s, m and c, so a case spells out only the position before it and the grain
  // size and sorting after it.
  const std::string rest = ", 10, 0, 0, 0, 0, ";
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"", "end of input where the header line was expected"},
      {kHeader + "\nnan, 2" + rest + "1.5, 0.5\n", "line 2: position NaN 2 is not finite"},
      {kHeader + "\n1, 2" + rest + "1, 1\n90.5, 2" + rest + "1.5, 0.5\n",
       "line 3: latitude 90.5 lies beyond the poles"},
      {kHeader + "\n1, -361" + rest + "1.5, 0.5\n", "line 2: longitude -361 lies outside -360 to 360"},
      {kHeader + "\n1, 2" + rest + "inf, 0.5\n", "line 2: grain size Infinity is not finite"},
  };
  for (const Case& c : cases) {
    const std::string got = failure_of(dir, c.text);
    EXPECT_NE(got.find(c.message), std::string::npos) << got;
  }
}

TEST(CulledTable, HeaderKnownByItsNames) {
  struct Case {
    std::string line;
    bool header;
  };
  // Quotes, spacing, commas and a trailing carriage return make no difference, but the names must
  // be exactly these nine: leaving out sort or adding top and base is enough to say no.
  const Case cases[] = {
      {kHeader, true},
      {R"("lat","lon","depth","g","s","m","c","gs","sort")", true},
      {"lat lon depth g s m c gs sort\r", true},
      {R"("lat", "lon", "depth", "g", "s", "m", "c", "gs")", false},
      {R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")", false},
      {"1, 2, 3, 0, 0, 0, 0, 1.5, 0.5", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_culled_header(c.line), c.header) << c.line;
}
