// The lagbin program as a user runs it: answers on standard input, files in a
// fresh working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "console/format.h"
#include "console/freeformat.h"
#include "console/testkit.h"
#include "lagbin/lagbin.h"
#include "lagbin/trend.h"
#include "samples/pairs.h"
#include "samples/table.h"

namespace fs = std::filesystem;
using namespace sv::lagbin;
using namespace sv::samples;

namespace {

// One sample of a test table. Initializers list the latitude before the longitude, in the order
// the table prints them. A depth of -99 marks a record without a water depth.
struct Row {
  double lat, lon;
  int depth;
  float gs;
};

// A culled table as cull writes it.
std::string table(const std::vector<Row>& rows) {
  std::string t = "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  // Positions keep five decimals and grain sizes one, so a test that needs the program to see its
  // exact values must choose values that survive this rounding. The columns between depth and
  // grain size, and the last one, are constant filler.
  for (const Row& r : rows)
    t += sv::fixed(r.lat, 8, 5) + ", " + sv::fixed(r.lon, 10, 5) + ", " + sv::integer(r.depth, 4) +
         ",  10,  20,  30,  40, " + sv::fixed(r.gs, 5, 1) + ",   1.2\n";
  return t;
}

// The five questions in the order they are asked. The answers come from a pipe and are not echoed,
// so the prompts follow one another directly in the captured output, and the results start right
// after the last one.
const char* kPrompts =
    "enter maximum lag, km\n"
    "enter number of bins (max = 500)\n"
    "enter input file name\n"
    "enter output file name\n"
    "detrend grain size wrt water depth? (y or n)\n";

using Result = sv::testkit::Outcome;
using sv::testkit::Sandbox;

// Builds the five answer lines in the order of the questions. The file names are fixed, so a test
// that uses this must put its input in table.txt and look for the result in sv.out. An empty
// detrend answer still makes a line, a blank one.
std::string answers(const std::string& xlmax, const std::string& nbin, const std::string& detrend = "n") {
  return xlmax + "\n" + nbin + "\ntable.txt\nsv.out\n" + detrend + "\n";
}

// Whether a tool (the C shell, GMT) is on this machine's PATH.
bool on_path(const char* name) {
  // An unset PATH comes back as a null pointer, which cannot become a string, so it is searched as
  // an empty one instead.
  const char* p = std::getenv("PATH");
  return !find_program(name, p ? p : "").empty();
}

}  // namespace

// Two samples 0.0135 degrees of latitude apart, about 1.5 km, make a single pair, which is too few
// for a bin to be written. The file then holds only the count 0, and no "1st lag" line is printed.
// The mean is (2 + 4) / 2 = 3 and the variance (1 + 1) / 2 = 1, so the sum of squares is divided
// by n, not n - 1.
TEST(Program, MeridianPairWritesNoBin) {
  Sandbox sb;
  sb.put("table.txt", table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}}));
  const Result r = sb.run("lagbin", {}, answers("10", "10"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kPrompts) + "2\nmean grain size: 3\ngrain size variance: 1\n");
  EXPECT_EQ(sb.get("sv.out"), "0\n");
  EXPECT_EQ(r.err, "");
}

TEST(Program, ByteOrderMarksInTheAnswersAndTheTable) {
  // An answer file and a table saved by a Windows editor read as plain ones.
  Sandbox sb;
  const std::string t = table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}});
  // The mark sits before the opening quote of the header. The answers below carry one too, before
  // the first number, and end their lines in CR LF. The results must equal those of the plain run
  // in MeridianPairWritesNoBin.
  sb.put("table.txt", "\xEF\xBB\xBF" + t);
  const Result r = sb.run("lagbin", {},
                          "\xEF\xBB\xBF"
                          "10\r\n10\r\ntable.txt\r\nsv.out\r\nn\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kPrompts) + "2\nmean grain size: 3\ngrain size variance: 1\n");
  EXPECT_EQ(sb.get("sv.out"), "0\n");
}

TEST(Program, FirstLagLineAndFile) {
  // Four samples at one position: 6 pairs at distance 0, half squared
  // differences 0.5, 2, 4.5, 0.5, 2, 0.5 (sum 10); five pairs 1.5 km apart
  // would not reach bin 1. Two more samples 9.99 km north and 10 km south.
  Sandbox sb;
  sb.put("table.txt", table({{40.0, -125.0, 100, 1.0f},
                             {40.0, -125.0, 100, 2.0f},
                             {40.0, -125.0, 100, 3.0f},
                             {40.0, -125.0, 100, 4.0f},
                             {40.08991, -125.0, 100, 1.0f},
                             {39.91, -125.0, 100, 1.0f}}));
  // Ten bins over 10 km are 1 km wide, so the pairs at distance 0 fall in the first bin, reported
  // at its centre, 0.5. The four pairs at 9.99 km fall in the last bin, but four are too few for
  // it to be written.
  const Result r = sb.run("lagbin", {}, answers("10", "10"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The grain sizes 1, 2, 3, 4, 1, 1 sum to 12, which gives the mean 2. Their squared deviations
  // 1, 0, 1, 4, 1, 1 sum to 8, and 8 / 6 prints as 1.3333334 in single precision.
  const std::string stats = "6\nmean grain size: 2\ngrain size variance: 1.3333334\n";
  EXPECT_EQ(r.out, std::string(kPrompts) + stats + "1st lag: 0.5 1.6666666 6\n");
  EXPECT_EQ(sb.get("sv.out"), "1\n0.5 1.6666666 6\n");

  // One bin over the whole range: the 10 km pairs (south sample with the
  // four) stay out, the 9.99 km ones (north sample with the four) come in.
  const Result one = sb.run("lagbin", {}, answers("10", "1"));
  ASSERT_EQ(one.status, 0) << one.err;
  // 6 pairs at 0 (sum 10) + 4 at 9.99 km (0, 0.5, 2, 4.5: sum 7) = 17 / 10.
  EXPECT_EQ(sb.get("sv.out"), "1\n5 1.7 10\n");
}

// A table without samples is not an error: the run ends with status 0, the statistics of no values
// print as NaN, and the output file is still written with a count of 0.
TEST(Program, HeaderOnlyTable) {
  Sandbox sb;
  sb.put("table.txt", table({}));
  const Result r = sb.run("lagbin", {}, answers("100", "20"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kPrompts) + "0\nmean grain size: NaN\ngrain size variance: NaN\n");
  EXPECT_EQ(sb.get("sv.out"), "0\n");
}

TEST(Program, OnlyLowerCaseYDetrends) {
  Sandbox sb;
  sb.put("table.txt", table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}}));
  // The last answer is a blank line, which counts as a refusal and is not asked again. The
  // presence of dg.out shows whether detrending ran, because that file is written only on that
  // path. No C shell is needed here, since none of these answers starts one.
  for (const char* no : {"Y", "n", "Yes", ""}) {
    const Result r = sb.run("lagbin", {}, answers("10", "10", no));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(sb.exists("dg.out")) << "answer \"" << no << "\"";
  }
}

// With a trend1d of the user's on the PATH, that one runs (GMT's is not
// forced on top of it), through the C shell's ">!".
TEST(Program, UsersOwnTrend1dComesFirst) {
  if (!on_path("tcsh")) GTEST_SKIP() << "tcsh (the C shell) is not installed";
  Sandbox sb;
  fs::create_directory(sb.path("tools"));
  // The script echoes the depth and gives 0.25 times the line number as the residual, so two
  // samples yield 0.25 and 0.5 whatever their grain sizes. Such values could not come from a real
  // fit, which proves that this script ran.
  sb.put("tools/trend1d", "#!/bin/sh\nawk '{ print $1, 0.25 * NR }' \"$1\"\n");
  fs::permissions(sb.path("tools/trend1d"), fs::perms::owner_all);
  // An existing output file makes the shell's redirection matter: under the C shell's noclobber
  // setting a plain ">" would refuse to replace it.
  sb.put("dg_dt.out", "stale\n");
  sb.put("table.txt", table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}}));
  // The tools directory goes in front of the existing PATH instead of replacing it, so the script
  // is found first while tcsh and awk can still be found.
  const Result r =
      sb.run("lagbin", {}, answers("10", "10", "y"), {{"PATH", sb.path("tools").string() + ":" + std::getenv("PATH")}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sb.get("dg.out"), "3000 2\n3100 4\n");
  EXPECT_EQ(sb.get("dg_dt.out"), "3000 0.25\n3100 0.5\n");
  // The statistics are those of the residuals, not of the table: the mean is (0.25 + 0.5) / 2 =
  // 0.375 and the variance 0.125 squared, 0.015625.
  EXPECT_EQ(r.out, std::string(kPrompts) + "2\nmean grain size: 0.375\ngrain size variance: 0.015625\n");
}

TEST(Program, DetrendsWithGmt) {
  if (!on_path("tcsh")) GTEST_SKIP() << "tcsh (the C shell) is not installed";
  if (!on_path("gmt") && !on_path("trend1d")) GTEST_SKIP() << "GMT is not installed";
  // Grain size 1 + 0.001 depth plus a residual that alternates in sign (all
  // exact at the table's one decimal).
  std::vector<Row> rows;
  // The seed is fixed and the standard defines the generator's sequence. The two draws in the
  // braced list below are evaluated left to right, so the positions are the same on every
  // platform.
  std::mt19937 rng(3);
  for (int i = 0; i < 40; ++i) {
    // Depths step by 100, which moves the trend by exactly 0.1 per row. Row 0 gets 1 + 1.0 - 0.5 =
    // 1.5 and row 1 gets 1 + 1.1 + 0.5 = 2.6, so printing one decimal loses nothing.
    const int depth = 1000 + 100 * i;
    const float res = (i % 2 ? 0.5f : -0.5f);
    rows.push_back({40.0 + 0.002 * (rng() % 100), -125.0 + 0.002 * (rng() % 100), depth, 1.0f + 0.001f * depth + res});
  }
  Sandbox sb;
  sb.put("dg_dt.out", "1 1\n");  // stale, from an "earlier run"
  sb.put("table.txt", table(rows));
  const Result r = sb.run("lagbin", {}, answers("30", "15", "y"));
  ASSERT_EQ(r.status, 0) << r.err;

  // Residuals of a straight line, in order, with the depths echoed.
  sv::FreeReader dt(sb.path("dg_dt.out").string());
  // The positions are read back from the file and not taken from rows, because the program works
  // with the values as printed and parsed. The comparison with sv.out below is exact and would not
  // tolerate a rounding difference.
  Samples s = read_table(sb.path("table.txt").string());
  std::vector<float> res(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    int32_t depth;
    dt.read(depth, res[i]);
    EXPECT_EQ(depth, rows[i].depth);
    // The tolerance covers a lean in the fit. Since the residuals alternate starting from a
    // negative one, a least-squares line picks up a slope of about 0.0019 per row, which shifts
    // the first and last residuals by about 0.037.
    EXPECT_NEAR(res[i], i % 2 ? 0.5 : -0.5, 0.06) << i;
  }
  float extra;
  // There must be as many residuals as samples and no more. A leftover value would mean that
  // residuals and positions no longer match one to one.
  EXPECT_FALSE(dt.try_read(extra));

  // The semivariogram is that of the residuals, at the original positions.
  s.gs = res;
  // The expected file is built with the library's own functions, so this checks that the program
  // feeds them the residuals, the positions and a bin width of 30 / 15 = 2 km. The arithmetic
  // itself is checked by hand in FirstLagLineAndFile.
  const Stats st = grain_stats(res);
  const auto bins = bin_pairs(s.lat, s.lon, s.gs, 30.0f / 15, 15);
  const auto entries = select_bins(bins, 30.0f / 15);
  std::string file = sv::free_line(static_cast<int64_t>(entries.size())) + "\n";
  for (const Entry& e : entries) file += sv::free_line(e.x, e.y, e.n) + "\n";
  EXPECT_EQ(sb.get("sv.out"), file);
  // The sum member of the statistics holds the value the program prints as the mean. A fitted line
  // with an intercept leaves residuals that average zero, hence the small bound that follows.
  EXPECT_NE(r.out.find(sv::free_line("mean grain size: ", st.sum) + "\n"), std::string::npos) << r.out;
  EXPECT_LT(std::abs(st.sum), 0.01f);
}

// Records without a water depth (-99) have no place in a trend against depth:
// detrending leaves them out altogether, and says so; without detrending they
// stay, since grain size alone needs no depth.
TEST(Program, DetrendingLeavesOutRecordsWithoutDepth) {
  if (!on_path("tcsh")) GTEST_SKIP() << "tcsh (the C shell) is not installed";
  Sandbox sb;
  fs::create_directory(sb.path("tools"));
  // A stand-in trend of 0.001 per metre, so that the residuals are known.
  sb.put("tools/trend1d", "#!/bin/sh\nawk '{ print $1, $2 - 0.001 * $1 }' \"$1\"\n");
  fs::permissions(sb.path("tools/trend1d"), fs::perms::owner_all);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"PATH", sb.path("tools").string() + ":" + std::getenv("PATH")}};
  const std::vector<Row> all = {{40.0, -125.0, -99, 5.0f},    {40.0, -125.0, 1000, 2.0f},
                                {40.001, -125.0, 1500, 2.5f}, {40.0, -125.001, -99, 0.5f},
                                {40.002, -125.0, 2000, 3.5f}, {40.0, -125.002, 1200, 1.0f},
                                {40.003, -125.0, 1800, 2.0f}, {40.001, -125.001, -99, 9.0f}};
  // The reference table holds just the five records with a depth. The full table must give the
  // same files and the same statistics, plus one line that tells how many records were dropped.
  std::vector<Row> with_depth;
  for (const Row& r : all)
    if (r.depth != -99) with_depth.push_back(r);

  sb.put("table.txt", table(with_depth));
  const Result clean = sb.run("lagbin", {}, answers("5", "5", "y"), env);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string clean_dg = sb.get("dg.out"), clean_sv = sb.get("sv.out");
  // The depths appear in table order, not sorted. Each line of dg.out has to stay in step with the
  // position of its sample, because the residuals come back in the same order.
  EXPECT_EQ(clean_dg, "1000 2\n1500 2.5\n2000 3.5\n1200 1\n1800 2\n");

  sb.put("table.txt", table(all));
  const Result r = sb.run("lagbin", {}, answers("5", "5", "y"), env);
  ASSERT_EQ(r.status, 0) << r.err;
  // The notice comes after the last question and before the statistics. The prompts are cut from
  // the reference output, so that what follows the notice can be compared with what followed the
  // prompts there.
  EXPECT_EQ(r.out, std::string(kPrompts) + "records without a water depth left out: 3\n" +
                       clean.out.substr(std::string(kPrompts).size()));
  EXPECT_EQ(sb.get("dg.out"), clean_dg);
  EXPECT_EQ(sb.get("sv.out"), clean_sv);

  // Without detrending every record counts, as before.
  const Result raw = sb.run("lagbin", {}, answers("5", "5", "n"), env);
  ASSERT_EQ(raw.status, 0) << raw.err;
  // The first line after the prompts is the number of samples, and here it counts all eight
  // records, including the three at depth -99.
  EXPECT_EQ(raw.out.substr(std::string(kPrompts).size(), 2), "8\n");
}

TEST(Program, FailingTrend1dIsAnErrorNotAStaleFile) {
  if (!on_path("tcsh")) GTEST_SKIP() << "tcsh (the C shell) is not installed";
  Sandbox sb;
  fs::create_directory(sb.path("tools"));
  sb.put("tools/trend1d", "#!/bin/sh\necho 'trend1d: broken' >&2\nexit 1\n");
  fs::permissions(sb.path("tools/trend1d"), fs::perms::owner_all);
  // The stale file has two residuals at the very depths of the table, so it would pass for the
  // result of this run if the program read it after the tool failed.
  sb.put("dg_dt.out", "3000 0.1\n3100 0.2\n");
  sb.put("sv.out", "earlier\n");
  sb.put("table.txt", table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}}));
  const Result r =
      sb.run("lagbin", {}, answers("10", "10", "y"), {{"PATH", sb.path("tools").string() + ":" + std::getenv("PATH")}});
  EXPECT_EQ(r.status, 1);
  // The tool's own message reaches the user, followed by the program's complaint about the result
  // file. The earlier sv.out must survive, so the output may not be opened before the residuals
  // have been read.
  EXPECT_NE(r.err.find("trend1d: broken"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("lagbin: \"dg_dt.out\""), std::string::npos) << r.err;
  EXPECT_NE(sb.get("dg_dt.out"), "3000 0.1\n3100 0.2\n");
  EXPECT_EQ(sb.get("sv.out"), "earlier\n");
}

TEST(Program, MissingShellOrGmt) {
  if (!on_path("tcsh")) GTEST_SKIP() << "tcsh (the C shell) is not installed";
  Sandbox sb;
  sb.put("table.txt", table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}}));
  sb.put("sv.out", "earlier\n");
  // No C shell at all.
  Result r = sb.run("lagbin", {}, answers("10", "10", "y"), {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lagbin: cannot detrend: the C shell tcsh is not installed (not found on the PATH)\n");
  // A C shell but neither trend1d nor gmt.
  fs::create_directory(sb.path("shell"));
  fs::create_symlink(find_program("tcsh", std::getenv("PATH")), sb.path("shell/tcsh"));
  r = sb.run("lagbin", {}, answers("10", "10", "y"), {{"PATH", sb.path("shell").string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lagbin: cannot detrend: GMT is not installed (neither trend1d nor gmt found on the PATH)\n");
  EXPECT_EQ(sb.get("sv.out"), "earlier\n");
}

// Each bad input must end the run with status 1 and exactly the expected text on standard error,
// and must leave an earlier sv.out as it was. Input is therefore checked in full before the output
// file is touched.
TEST(Program, BadInputsStopWithOneLineAndKeepEarlierOutput) {
  struct Case {
    const char* name;
    std::string table;  // "" = no table file
    std::string answers;
    std::string err;  // expected standard error
  };
  const std::string good = table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}});
  std::string letter = good;
  letter.replace(letter.find("3100"), 4, "31x0");
  // Replaces the first occurrence in a copy of the good table, so the searched text has to single
  // out the intended row: "-120.00000, 3100" includes the depth because both rows share the
  // longitude. A text that is absent makes replace throw, so a change of table format cannot
  // quietly turn a case into a good table.
  auto with = [&](const char* from, const char* to) {
    std::string t = good;
    return t.replace(t.find(from), std::string(from).size(), to);
  };
  const Case cases[] = {
      {"missing table", "", answers("10", "10"), "lagbin: cannot open \"table.txt\": No such file or directory\n"},
      // Values that no sample can have: they would pair with nothing or turn
      // the semivariances into NaN.
      {"NaN latitude", with("32.01350", "     NaN"), answers("10", "10"),
       "lagbin: \"table.txt\", line 3: position NaN -120 is not finite\n"},
      {"infinite longitude", with("-120.00000, 3000", "-Infinity, 3000"), answers("10", "10"),
       "lagbin: \"table.txt\", line 2: position 32 -Infinity is not finite\n"},
      {"latitude 1e300", with("32.01350", "1e300"), answers("10", "10"),
       "lagbin: \"table.txt\", line 3: latitude 1e+300 lies beyond the poles\n"},
      {"latitude -90.5", with("32.00000", "-90.5"), answers("10", "10"),
       "lagbin: \"table.txt\", line 2: latitude -90.5 lies beyond the poles\n"},
      {"longitude 400", with("-120.00000, 3100", "400, 3100"), answers("10", "10"),
       "lagbin: \"table.txt\", line 3: longitude 400 lies outside -360 to 360\n"},
      {"NaN grain size", with("  4.0", "nan"), answers("10", "10"),
       "lagbin: \"table.txt\", line 3: grain size NaN is not finite\n"},
      {"infinite grain size", with("  2.0", "inf"), answers("10", "10"),
       "lagbin: \"table.txt\", line 2: grain size Infinity is not finite\n"},
      {"letter in a field", letter, answers("10", "10"), "lagbin: \"table.txt\", line 3: \"31x0\" is not an integer\n"},
      {"letter in the lag", good, answers("1O", "10"), "lagbin: standard input, line 1: \"1O\" is not a number\n"},
      {"end of the answers", good, "10\n10\ntable.txt\n",
       "lagbin: standard input: end of input after answer line 3, where an answer was expected\n"},
      {"no answers", good, "",
       "lagbin: standard input: end of input before the first answer line, with 1 value still to read\n"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps the table of one from serving the next, which matters
    // most for the case that has no table at all.
    Sandbox sb;
    if (!c.table.empty()) sb.put("table.txt", c.table);
    sb.put("sv.out", "earlier\n");
    const Result r = sb.run("lagbin", {}, c.answers);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(sb.get("sv.out"), "earlier\n") << c.name;
  }
}

TEST(Program, BinCountAndLagOutsideTheirRangeAreAskedAgain) {
  Sandbox sb;
  sb.put("table.txt", table({{32.0, -120.0, 3000, 2.0f}, {32.0135, -120.0, 3100, 4.0f}}));
  // The answers are consumed one per question: 0 and -5 are refused as lags before 10 is taken,
  // then 0 and 501, just outside the range on either side, are refused as bin counts before 10 is
  // taken. A refused value repeats its own question and does not return to an earlier one.
  const Result r = sb.run("lagbin", {}, "0\n-5\n10\n0\n501\n10\ntable.txt\nsv.out\nn\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "enter maximum lag, km\nthe maximum lag must be a positive number\n"
            "enter maximum lag, km\nthe maximum lag must be a positive number\n"
            "enter maximum lag, km\n"
            "enter number of bins (max = 500)\nthe number of bins must be from 1 to 500\n"
            "enter number of bins (max = 500)\nthe number of bins must be from 1 to 500\n"
            "enter number of bins (max = 500)\n"
            "enter input file name\nenter output file name\ndetrend grain size wrt water depth? (y or n)\n"
            "2\nmean grain size: 3\ngrain size variance: 1\n");
  EXPECT_EQ(sb.get("sv.out"), "0\n");
}

namespace {

// The table of FirstLagLineAndFile: one bin of 6 pairs at distance 0.
std::string six_samples() {
  // Unlike in that other table the depths differ, from 100 to 150, because detrending refuses a
  // table whose depths are all the same.
  return table({{40.0, -125.0, 100, 1.0f},
                {40.0, -125.0, 110, 2.0f},
                {40.0, -125.0, 120, 3.0f},
                {40.0, -125.0, 130, 4.0f},
                {40.08991, -125.0, 140, 1.0f},
                {39.91, -125.0, 150, 1.0f}});
}

// A trend1d of the test's own: residuals that depend on the line number only.
std::vector<std::pair<std::string, std::string>> own_trend1d(const Sandbox& sb) {
  fs::create_directories(sb.path("tools"));
  // Line n gets the residual n * n / 4, so the six samples get 0.25, 1, 2.25, 4, 6.25 and 9. The
  // returned environment puts the script ahead of any installed trend1d and must be passed to each
  // run that should use it.
  sb.put("tools/trend1d", "#!/bin/sh\nawk '{ print $1, 0.25 * NR * NR }' \"$1\"\n");
  fs::permissions(sb.path("tools/trend1d"), fs::perms::owner_all);
  return {{"PATH", sb.path("tools").string() + ":" + std::getenv("PATH")}};
}

}  // namespace

// Each case runs twice in one directory: first with all questions answered on standard input,
// writing sv.out, then with the options, writing opt.out. Results must be identical, and the
// second run may print only the prompts for what its options left open.
TEST(Options, AnswerTheirQuestionsWhichAreThenNotAsked) {
  const bool detrend = on_path("tcsh");
  struct Case {
    std::vector<std::string> args;
    std::string answers;  // the questions no option answers
    std::string prompts;  // and so are asked
    bool detrends;
  };
  const std::string ask_lag = "enter maximum lag, km\n", ask_bins = "enter number of bins (max = 500)\n",
                    ask_in = "enter input file name\n", ask_out = "enter output file name\n",
                    ask_dt = "detrend grain size wrt water depth? (y or n)\n";
  // The cases vary the order of the arguments, the "--bins=10" form and the spelling 1e1 for 10.
  // File names are taken by position, the input first, so a single name leaves the output file to
  // be asked for.
  std::vector<Case> cases = {
      {{"table.txt", "opt.out", "--max-lag", "10", "--bins", "10", "--no-detrend"}, "", "", false},
      {{"--bins=10", "--no-detrend", "--max-lag", "1e1", "table.txt", "opt.out"}, "", "", false},
      {{"--bins", "10", "table.txt"}, "10\nopt.out\nn\n", ask_lag + ask_out + ask_dt, false},
      {{"--max-lag", "10", "--no-detrend"}, "10\ntable.txt\nopt.out\n", ask_bins + ask_in + ask_out, false},
  };
  if (detrend) {
    cases.push_back({{"table.txt", "opt.out", "--max-lag", "10", "--bins", "10", "--detrend"}, "", "", true});
    cases.push_back({{"--detrend", "--bins", "10"}, "10\ntable.txt\nopt.out\n", ask_lag + ask_in + ask_out, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Sandbox sb;
    const auto env = own_trend1d(sb);
    sb.put("table.txt", six_samples());
    const Result ref = sb.run("lagbin", {}, answers("10", "10", c.detrends ? "y" : "n"), env);
    ASSERT_EQ(ref.status, 0) << ref.err;
    ASSERT_TRUE(ref.out.starts_with(kPrompts));
    // Both runs use the same names for the detrending files, so their contents are kept here
    // before the second run can replace them.
    const std::string dg = sb.get("dg.out"), dg_dt = sb.get("dg_dt.out");
    const Result r = sb.run("lagbin", c.args, c.answers, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.prompts + ref.out.substr(std::string(kPrompts).size()));
    EXPECT_EQ(sb.get("opt.out"), sb.get("sv.out"));
    EXPECT_EQ(sb.get("dg.out"), dg);
    EXPECT_EQ(sb.get("dg_dt.out"), dg_dt);
  }
  // The skip comes after the loop so that the plain cases still run without a C shell. A failure
  // among them is still reported as a failure, since in GoogleTest it outranks a skip.
  if (!detrend) GTEST_SKIP() << "tcsh (the C shell) is not installed: the detrended runs were left out";
}

// Wrong options end with status 2, whereas errors in data or answers end with 1. A bad value typed
// as an answer leads to the question being asked again, but a bad option value stops the run.
TEST(Options, ValuesAreCheckedAsTheAnswersAndRefusedAtOnce) {
  struct Case {
    std::vector<std::string> args;
    const char* err;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {{"--bins", "0"}, "lagbin: --bins: \"0\": the number of bins must be from 1 to 500"},
      {{"--bins", "501"}, "lagbin: --bins: \"501\": the number of bins must be from 1 to 500"},
      {{"--bins", "2.5"}, "lagbin: --bins: \"2.5\" is not an integer"},
      {{"--bins", "10 20"}, "lagbin: --bins: wants 1 value, not \"10 20\""},
      {{"--max-lag", "0"}, "lagbin: --max-lag: \"0\": the maximum lag must be a positive number"},
      {{"--max-lag", "-3"}, "lagbin: --max-lag: \"-3\": the maximum lag must be a positive number"},
      {{"--max-lag", "NaN"}, "lagbin: --max-lag: \"NaN\": the maximum lag must be a positive number"},
      {{"--max-lag", "Infinity"}, "lagbin: --max-lag: \"Infinity\": the maximum lag must be a positive number"},
      {{"--max-lag", "1O"}, "lagbin: --max-lag: \"1O\" is not a number"},
      {{"--max-lag"}, "lagbin: --max-lag"},
      {{"--detrend", "--no-detrend"}, "lagbin: --detrend excludes --no-detrend"},
      {{"a", "b", "c"}, "lagbin: The following argument was not expected: c"},
      {{"a", "b", "c", "d"}, "lagbin: The following arguments were not expected: c d"},
  };
  Sandbox sb;
  sb.put("table.txt", six_samples());
  for (const Case& c : cases) {
    // Standard input holds a full set of good answers, so a program that fell back to asking would
    // finish normally. The empty output and the absence of sv.out rule that out.
    const Result r = sb.run("lagbin", c.args, "10\n10\ntable.txt\nsv.out\nn\n");
    EXPECT_EQ(r.status, 2) << c.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the line is left open, and the count of newlines makes sure there is just one.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");  // nothing asked instead
    EXPECT_EQ(sb.files(), std::set<std::string>{"table.txt"});
  }
}

TEST(Program, NeverWritesOverItsInputHoweverNamed) {
  Sandbox sb;
  const std::string t = six_samples();
  sb.put("table.txt", t);
  // A hard link is a second name for the same file, with nothing in its path to show it. Comparing
  // names would miss it, even after "./" has been resolved, so the check has to compare the files
  // themselves.
  fs::create_hard_link(sb.path("table.txt"), sb.path("hard.txt"));
  sb.put("dg.out", t);  // a table that happens to bear the detrending file's name
  const auto env = own_trend1d(sb);
  struct Case {
    std::vector<std::string> args;
    std::string answers;
    const char* output;  // the name the error line quotes
  };
  // The last case names a harmless output, but detrending writes its own dg.out, which is the
  // input here. The check therefore has to cover the intermediate file as well as the one the user
  // names.
  const Case cases[] = {
      {{"table.txt", "table.txt", "--max-lag", "10", "--bins", "10", "--no-detrend"}, "", "table.txt"},
      {{"table.txt", "./table.txt", "--max-lag", "10", "--bins", "10", "--no-detrend"}, "", "./table.txt"},
      {{"hard.txt", "table.txt"}, "10\n10\nn\n", "table.txt"},
      {{}, "10\n10\ntable.txt\nhard.txt\nn\n", "hard.txt"},
      {{"dg.out", "sv.out", "--detrend"}, "10\n10\n", "dg.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers + ::testing::PrintToString(c.args));
    const Result r = sb.run("lagbin", c.args, c.answers, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("will not write \"") + c.output + "\" over the input"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("mean grain size"), std::string::npos) << r.out;  // stopped before the work
    EXPECT_EQ(sb.get("table.txt"), t);
    EXPECT_EQ(sb.get("dg.out"), t);
    // No sv.out or dg_dt.out may appear either: the refusal comes before anything is written.
    EXPECT_EQ(sb.files(), (std::set<std::string>{"table.txt", "hard.txt", "dg.out", "tools/trend1d"}));
  }
}

namespace {

// Rows in a box of 0.8 by 2 degrees at 17 N, their longitudes `lon0` plus
// offsets in whole 1e-5 degrees, so that every table spells one offset
// exactly; written in whichever convention `spell` gives.
std::string pacific(double lon0, double (*spell)(double)) {
  // The same seed on each call gives the same offsets, latitudes and grain sizes, so two tables
  // differ only in how their longitudes are written.
  std::mt19937 rng(17);
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i) {
    // The draw is unsigned, so it is converted to int before 40000 is taken off; otherwise the
    // western offsets would wrap round to huge positive values. Latitudes step by 2e-5 degrees,
    // which the table's five decimals also hold exactly.
    const int east = static_cast<int>(rng() % 80001) - 40000;  // -0.4 to 0.4 degrees
    const double lat = 16.0 + 2e-5 * static_cast<double>(rng() % 100001);
    rows.push_back({lat, spell(lon0 + east * 1e-5), 100 + i, static_cast<float>(rng() % 90) / 10.0f});
  }
  return table(rows);
}

}  // namespace

TEST(Program, TheSameSemivariogramEitherSideOfTheDateLine) {
  // The table away from the date line, and shifted onto it: its samples
  // then lie either side of 180 and pair the short way round.
  struct Case {
    const char* name;
    double lon0;
    double (*spell)(double);
  };
  // An offset of 0.3 degrees east of 180 is written as -179.7 in the first shifted case and as
  // 180.3 in the second. Against a sample at 179.7 the plain difference is 359.4 degrees in the
  // first case, yet the pair must count as 0.6 degrees apart.
  const Case cases[] = {
      {"at 150 W", -150.0, [](double l) { return l; }},
      {"across 180, -180..180", 180.0, [](double l) { return l > 180.0 ? l - 360.0 : l; }},
      {"across 180, 0..360", 180.0, [](double l) { return l; }},
      {"across 180, west of -180", -180.0, [](double l) { return l; }},
  };
  std::string want_file, want_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    sb.put("table.txt", pacific(c.lon0, c.spell));
    const Result r = sb.run("lagbin", {}, answers("60", "30"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The first case, away from the date line, provides the reference, so it has to stay at the
    // head of the list. The 30 bins of 2 km must all be filled there, or the comparison would
    // cover only part of the range.
    if (want_file.empty()) {
      want_file = sb.get("sv.out");
      want_out = r.out;
      EXPECT_EQ(want_file.substr(0, 3), "30\n");  // every bin has its pairs
      continue;
    }
    EXPECT_EQ(sb.get("sv.out"), want_file);
    EXPECT_EQ(r.out, want_out);
  }
}

TEST(Program, WarnsOfPairsNearThePoles) {
  const std::string warning =
      "lagbin: warning: pairs within the maximum lag include samples poleward of 80 degrees, where the flat-earth "
      "distance misjudges lags\n";
  struct Case {
    std::vector<Row> rows;
    bool warns;
  };
  // The first case has one sample just beyond 80 degrees with a neighbour about 1.2 km away, and
  // that is enough to warn. In the third, the samples at 85 and 84 degrees are some 111 km apart,
  // beyond the 10 km lag, and the close pair lies below 80 degrees, so nothing is said. The
  // warning does not change the exit status.
  const Case cases[] = {
      {{{79.99, 10.0, 100, 1.0f}, {80.001, 10.0, 100, 2.0f}, {60.0, 10.0, 100, 2.0f}}, true},
      {{{85.0, 10.0, 100, 1.0f}, {85.0, 10.1, 100, 2.0f}}, true},
      {{{85.0, 10.0, 100, 1.0f}, {84.0, 10.0, 100, 2.0f}, {79.9, 0.0, 100, 1.0f}, {79.9, 0.01, 100, 2.0f}}, false},
      {{{79.99, 10.0, 100, 1.0f}, {79.99, 10.01, 100, 2.0f}}, false},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.put("table.txt", table(c.rows));
    const Result r = sb.run("lagbin", {}, answers("10", "10"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warns ? warning : "") << c.rows[0].lat;
  }
}

TEST(Program, PlainTableThroughOptionsWritesTheCulledTablesSemivariogram) {
  // The culled table's samples as a CSV with its mud column and as GMT's
  // headerless lon lat value: the same file; the questions unchanged.
  Sandbox sb;
  const std::vector<Row> rows = {{40.0, -125.0, 100, 1.0f},   {40.0, -125.0, 120, 2.0f},  {40.02, -125.0, 90, 3.5f},
                                 {40.05, -125.03, 110, 4.0f}, {40.08, -125.01, 95, 1.5f}, {39.97, -125.02, 80, 2.5f}};
  sb.put("table.txt", table(rows));
  std::string csv = "Longitude,Latitude,Mud,MeanGS\n", gmt;
  for (const Row& r : rows) {
    csv += sv::num(r.lon) + "," + sv::num(r.lat) + ",30," + sv::fixed(r.gs, 5, 1) + "\n";
    gmt += sv::num(r.lon) + "\t" + sv::num(r.lat) + "\t" + sv::fixed(r.gs, 5, 1) + "\n";
  }
  // A seventh record with an empty grain size must be left out and reported on standard error, so
  // that standard output can still equal that of the six-sample table.
  csv += "-125,40,30,\n";
  sb.put("p.csv", csv);
  sb.put("g.txt", gmt);
  const Result want = sb.run("lagbin", {}, answers("10", "5"));
  ASSERT_EQ(want.status, 0) << want.err;
  const std::string sv = sb.get("sv.out");
  // The column is asked for in lower case, while the message quotes the header's own spelling,
  // MeanGS. The two positions are found by their header names, though longitude comes first here
  // and latitude first in the culled table.
  const Result p = sb.run("lagbin", {"--value", "meangs"}, "10\n5\np.csv\nsv.out\nn\n");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, want.out);
  EXPECT_EQ(p.err, "\"p.csv\": 1 record without a value of MeanGS left out\n");
  EXPECT_EQ(sb.get("sv.out"), sv);
  const Result g =
      sb.run("lagbin", {"g.txt", "sv.out", "--columns", "1,2,3", "--max-lag", "10", "--bins", "5", "--no-detrend"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(sb.get("sv.out"), sv);
  const Result logit = sb.run("lagbin", {"p.csv", "sv.out", "--value", "mud", "--transform", "logit", "--max-lag", "10",
                                         "--bins", "5", "--no-detrend"});
  EXPECT_EQ(logit.status, 0) << logit.err;  // 30 % is a percentage the logit takes
  // An unknown transform is a wrong option, hence status 2, and it is refused even though the lag
  // and the bin count have not been given yet.
  const Result slip = sb.run("lagbin", {"p.csv", "sv.out", "--value", "mud", "--transform", "sqrt"});
  EXPECT_EQ(slip.status, 2);
}

TEST(Options, DetrendRefusesDepthsThatCannotCarryALine) {
  Sandbox sb;
  sb.put("none.txt", table({{40.0, -125.0, -99, 1.0f}, {40.01, -125.0, -99, 2.0f}, {40.02, -125.0, -99, 4.0f}}));
  // The record at -99 lies between two at 300. If the missing mark counted as a depth, the table
  // would seem to have two different depths and pass the check.
  sb.put("flat.txt", table({{40.0, -125.0, 300, 1.0f}, {40.01, -125.0, -99, 2.0f}, {40.02, -125.0, 300, 4.0f}}));
  sb.put("plain.txt", "-125\t40\t1\n-125\t40.01\t2\n-125\t40.02\t4\n");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // The status is 1 because the data, not the options, are at fault. There is no skip for a
  // machine without the C shell, so the depths have to be checked before the shell is looked for.
  const Case cases[] = {
      {{"none.txt"}, "lagbin: \"none.txt\": no record with a depth; --detrend needs depths that differ\n"},
      {{"plain.txt", "--columns", "1,2,3"},
       "lagbin: \"plain.txt\": no record with a depth; --detrend needs depths that differ\n"},
      {{"flat.txt"}, "lagbin: \"flat.txt\": every depth is 300; --detrend needs depths that differ\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.args[0], "sv.out", "--max-lag", "10", "--bins", "5", "--detrend"};
    // The first entry of each case is the input file and has already been placed; only the extra
    // options after it are appended.
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Result r = sb.run("lagbin", args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(sb.files(), (std::set<std::string>{"flat.txt", "none.txt", "plain.txt"}));
  }
}

TEST(Options, AThreadCountTypedWrongStopsTheRunBeforeItAsks) {
  Sandbox sb;
  sb.put("table.txt", six_samples());
  // The values are a number with a letter after it, one below the smallest count, and one too
  // large for a 32-bit integer. The ends of the messages differ, so only the common start, up to
  // "is", is compared.
  for (const char* value : {"4x", "0", "99999999999"}) {
    const Result r = sb.run("lagbin", {}, answers("10", "10"), {{"LAGBIN_THREADS", value}});
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_EQ(r.err.rfind(std::string("lagbin: LAGBIN_THREADS: \"") + value + "\" is ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sb.files(), std::set<std::string>{"table.txt"});
  }
  // An empty value counts as no setting at all, so the run goes ahead as usual.
  const Result unset = sb.run("lagbin", {}, answers("10", "10"), {{"LAGBIN_THREADS", ""}});
  EXPECT_EQ(unset.status, 0) << unset.err;
}
