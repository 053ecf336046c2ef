/*
 * Checks how text tables of two kinds, culled and kriged, are read, refused, split into points and
 * given a value range. Each test builds its input as a string and passes it through an in-memory
 * stream, so no file on disk is needed. Accepted text comes back as a Table whose columns are
 * compared directly or handed on to pick and value_range; refused text comes back as the message
 * of the Failure it raised. The value -99 runs through the tests as the mark of a missing value:
 * reading keeps it, while picking points and finding a range leave it out.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../table.h"
#include "console/failure.h"

using namespace sv::mapgram;

namespace {

const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")";

// The name "t.txt" given to the reader is the one the refusal messages are expected to quote.
Table table_of(const std::string& text) {
  std::istringstream in(text);
  sv::FreeReader r(in, "t.txt");
  return read_table(r);
}

// Only sv::Failure is turned into text; any other exception leaves the helper and fails the test.
// An empty result means the table was accepted.
std::string failure_of(const std::string& text) {
  try {
    table_of(text);
  } catch (const sv::Failure& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(ReadTable, RecognisesBothKindsAndKeepsTheirColumns) {
  const Table c = table_of(kHeader + "\n" +
                           "36.51329, -122.31864, 1387,   0,  93,   7,   0,   2.9,   0.8\n"
                           "36.56065, -122.30037,  -99,   0,  97,   3,   0,   2.4,   0.9\n");
  EXPECT_EQ(c.kind, Kind::culled);
  EXPECT_EQ(c.lat, (std::vector<double>{36.51329, 36.56065}));
  EXPECT_EQ(c.lon, (std::vector<double>{-122.31864, -122.30037}));
  EXPECT_EQ(c.first, (std::vector<float>{2.9f, 2.4f}));        // grain size
  // The -99 stays in the column, so rows keep the same index in all columns.
  EXPECT_EQ(c.second, (std::vector<float>{1387.0f, -99.0f}));  // depth

  // The header is known by its names, not by its spacing.
  EXPECT_EQ(table_of("\"lat\",\"lon\",\"depth\",\"g\",\"s\",\"m\",\"c\",\"gs\",\"sort\"\n"
                     "1, 2, 3, 0, 0, 0, 0, 1.5, 0.5\n")
                .kind,
            Kind::culled);

  const Table k = table_of(
      "-72.97654 40.6652 8.5 0.5222851 0.581\n"
      "-72.9 40.7 9 -0.25 -99\n");
  EXPECT_EQ(k.kind, Kind::kriged);
  // Longitude comes first here, but second in a culled table. The float literals matter: these
  // positions are expected at float precision widened to double, and -72.97654 as a double would
  // not compare equal.
  EXPECT_EQ(k.lon, (std::vector<double>{-72.97654f, -72.9f}));
  EXPECT_EQ(k.first, (std::vector<float>{0.5222851f, -0.25f}));  // filtered
  EXPECT_EQ(k.second, (std::vector<float>{0.581f, -99.0f}));     // measured
}

TEST(ReadTable, ByteOrderMarkBeforeEitherKind) {
  // As a Windows editor saves a table: the kind is still known by its first line.
  const Table c = table_of("\xEF\xBB\xBF" + kHeader + "\r\n1, 2, 3, 0, 0, 0, 0, 1.5, 0.5\r\n");
  EXPECT_EQ(c.kind, Kind::culled);
  EXPECT_EQ(c.first, (std::vector<float>{1.5f}));
  // The last hex escape ends only because a minus sign follows; a digit there would be taken into
  // the escape.
  const Table k = table_of("\xEF\xBB\xBF-72.9 40.7 9 -0.25 0.5\r\n");
  EXPECT_EQ(k.kind, Kind::kriged);
  EXPECT_EQ(k.second, (std::vector<float>{0.5f}));
}

TEST(ReadTable, RefusesWhatIsNeitherKindWithFileAndLine) {
  // Each message is a fragment to be found in the full text, so a case may leave out the file name
  // or the ending.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty file", "", "\"t.txt\": empty, no samples"},
      {"blank lines only", "\n  \n", "\"t.txt\", line 2: no samples"},
      {"header only", kHeader + "\n", "\"t.txt\": no samples after the header line"},
      {"the sample table",
       R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")"
       "\n",
       "is neither the header of a culled table nor a line of gridkrig's output"},
      {"words", "hello world\n", "\"t.txt\", line 1: \"hello world\" is neither the header of a culled table nor"},
      {"four numbers", "1 2 3 4\n", "\"t.txt\", line 1: \"1 2 3 4\" is neither"},
      {"six numbers", "1 2 3 4 5 6\n", "is neither"},
      {"letters in a grain size", kHeader + "\n1, 2, 3, 0, 0, 0, 0, 2.x, 0.5\n",
       "\"t.txt\", line 2: \"2.x\" is not a number"},
      {"decimal depth", kHeader + "\n1, 2, 3.5, 0, 0, 0, 0, 2, 0.5\n", "line 2: \"3.5\" is not an integer"},
      {"latitude beyond the pole", kHeader + "\n95, 2, 3, 0, 0, 0, 0, 2, 0.5\n", "line 2: latitude 95 lies beyond"},
      {"longitude beyond a turn", "400 40 1 2 3\n", "\"t.txt\", line 1: longitude 400 lies outside -360 to 360"},
      {"infinite longitude", "-inf 40 1 2 3\n", "\"t.txt\", line 1: position -Infinity 40 is not finite"},
      {"NaN grain size", kHeader + "\n1, 2, 3, 0, 0, 0, 0, nan, 0.5\n", "line 2: grain size NaN is not finite"},
      {"NaN measured value", "1 2 3 4 5\n1 2 3 4 NaN\n", "\"t.txt\", line 2: measured value NaN is not finite"},
      {"letters in gridkrig's output", "1 2 3 4 5\n1 2 x 4 5\n", "\"t.txt\", line 2: \"x\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string what = failure_of(c.text);
    // An accepted table gives an empty string, which contains none of these fragments, so it fails
    // here too.
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

TEST(Values, BelongToTheirKindWithTheKindsOwnDefault) {
  EXPECT_EQ(default_value(Kind::culled), Value::gs);
  EXPECT_EQ(default_value(Kind::kriged), Value::filtered);
  for (Value v : {Value::gs, Value::depth, Value::filtered, Value::measured}) {
    EXPECT_EQ(value_named(value_name(v)), v);
    // The four values split two and two, so each must fit one kind and be refused by the other.
    const bool culled = v == Value::gs || v == Value::depth;
    EXPECT_EQ(fits(Kind::culled, v), culled) << value_name(v);
    EXPECT_EQ(fits(Kind::kriged, v), !culled) << value_name(v);
  }
  EXPECT_FALSE(value_named("GS"));
  EXPECT_FALSE(value_named(""));
}

TEST(Pick, LeavesOutAndCountsMissingValuesOfTheChosenColumnOnly) {
  const Table c = table_of(kHeader + "\n" +
                           "30, -120, -99, 0, 0, 0, 0, 2.0, 1\n"
                           "31, -121, 100, 0, 0, 0, 0, -99, 1\n"
                           "32, -122, 200, 0, 0, 0, 0, 3.0, 1\n");
  // Row 2 is dropped for its grain size of -99; row 1 stays although its depth is -99.
  const Points gs = pick(c, Value::gs);
  EXPECT_EQ(gs.missing, 1);
  EXPECT_EQ(gs.lat, (std::vector<double>{30, 32}));
  EXPECT_EQ(gs.lon, (std::vector<double>{-120, -122}));
  EXPECT_EQ(gs.value, (std::vector<double>{2.0, 3.0}));
  const Points depth = pick(c, Value::depth);
  EXPECT_EQ(depth.missing, 1);
  EXPECT_EQ(depth.value, (std::vector<double>{100, 200}));

  const Table k = table_of("1 2 0 0.5 -99\n3 4 0 -99 -99\n");
  EXPECT_EQ(pick(k, Value::filtered).missing, 1);
  // Both measured values are -99, so a pick may leave out every row.
  EXPECT_EQ(pick(k, Value::measured).missing, 2);
}

TEST(ValueRange, SharedByBothColumnsOfGridkrigsOutputAndNeverEmpty) {
  const Table k = table_of("1 2 0 0.5 -1.5\n3 4 0 0.25 2\n5 6 0 -99 0\n");
  for (Value v : {Value::filtered, Value::measured}) {
    // Without -99, filtered spans 0.25 to 0.5 and measured -1.5 to 2; either choice must return
    // the union, -1.5 to 2.
    const Range r = value_range(k, v);
    EXPECT_EQ(r.lo, -1.5f);
    EXPECT_EQ(r.hi, 2.0f);
  }
  const Table c = table_of(kHeader + "\n" +
                           "30, -120, 3000, 0, 0, 0, 0, -99, 1\n"
                           "31, -121, -99, 0, 0, 0, 0, 4.5, 1\n"
                           "32, -122, 3000, 0, 0, 0, 0, 4.5, 1\n");
  const Range gs = value_range(c, Value::gs);
  // Only 4.5 remains once -99 is left out, so the range must be widened on both sides to have any
  // width.
  EXPECT_LT(gs.lo, 4.5f);
  EXPECT_GT(gs.hi, 4.5f);
  const Range depth = value_range(c, Value::depth);
  EXPECT_LT(depth.lo, 3000.0f);
  EXPECT_GT(depth.hi, 3000.0f);
  EXPECT_GT(depth.lo, 2000.0f);  // -99 is no depth
}
