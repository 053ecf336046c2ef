// fitgram's directional form: several files, each at its direction, fitted
// jointly for angle and ratio; its slips, report, result file and page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "console/format.h"
#include "fitcore/directional.h"
#include "test_util.h"

namespace {

// Values run in the order N2, H2, Ko, nu, angle, ratio, the same order as --start and --free. The
// fit below has to recover the last two, 30 degrees and 0.6.
const sv::model::Values<double> kTruth{0.1, 1.0, 0.05, 0.4, 30.0, 0.6};
// The names and kDirections are paired by index, and whole_run() repeats both as text, so a change
// to one must be made in all three.
const std::vector<std::string> kNames{"D0", "D45", "D90", "D135"};
const double kDirections[] = {0, 45, 90, 135};

// A directional semivariogram of kTruth as lagbin writes one: the zero lag,
// then 2 km bins, about 1 percent of fixed scatter.
std::string file_of(double direction) {
  std::string text = "40\n";
  // Each direction gets its own seed (99, 144, 189, 234), so the four files do not share one
  // scatter pattern, yet every run writes the same bytes.
  unsigned seed = 99 + static_cast<unsigned>(direction);
  for (int i = 0; i < 40; ++i) {
    // Entry i lies at 3i - 1.5 after the zero lag: 1.5, 4.5 and so on. Index 33 gives 97.5 and
    // index 34 gives 100.5, so a maximum lag of 100 keeps 34 of the 40 entries. The lag counts
    // expected below rest on this spacing.
    const double x = i == 0 ? 0.0 : 3.0 * i - 1.5;
    // Unsigned arithmetic wraps by definition, so the overflow here is harmless. The next
    // statement takes bits above the lowest eight and turns them into a factor from 0.99 to just
    // under 1.01.
    seed = seed * 1103515245u + 12345u;
    const double y = sv::fitcore::directional_value(kTruth, x, direction).value *
                     (1.0 + 0.02 * (static_cast<double>((seed >> 8) % 1000) / 1000.0 - 0.5));
    // Pair counts fall with lag, from 3920 at index 1 to 880 at index 39, so --weights has unequal
    // counts to work with.
    text += sv::num(static_cast<float>(x)) + " " + sv::num(static_cast<float>(y)) + " " +
            std::to_string(i == 0 ? 500 : 4000 - 80 * i) + "\n";
  }
  return text;
}

void put_files(const fgtest::Sandbox& box) {
  for (size_t k = 0; k < kNames.size(); ++k) box.put(kNames[k], file_of(kDirections[k]));
}

// The arguments of a run that succeeds; the tests alter a copy. They find options by their text,
// and the single-direction case by position, so the four file names must stay first with
// --directions right after them. The start is away from kTruth in all six values.
std::vector<std::string> whole_run() {
  return {"D0",        "D45",         "D90",           "D135",     "--directions", "0,45,90,135",
          "--max-lag", "100",         "--start-index", "1",        "--start",      "0.2,1.5,0.03,0.5,0,0.7",
          "--free",    "1,1,1,1,1,1", "--weights",     "--damped", "--result",     "fit.json"};
}

}  // namespace

TEST(FitgramDirectional, FitsAngleAndRatioJointly) {
  fgtest::Sandbox box("fitgram");
  put_files(box);
  std::vector<std::string> args = whole_run();
  args.push_back("--plot");
  const auto r = box.run("fitgram", args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = fgtest::lines_of(r.out);
  EXPECT_EQ(lines[0], "D0: direction 0, lags 1 to 34 of 40");
  EXPECT_EQ(lines[3], "D135: direction 135, lags 1 to 34 of 40");
  // The misfit line, the report of the six, the blank line, the termination.
  ASSERT_GE(lines.size(), 15u);
  const char* starts[] = {"N2 = ", "H2 = ", "(H = ", "ko = ", "(lo = ", "nu = ", "angle = ", "ratio = "};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[5 + i].rfind(starts[i], 0), 0u) << lines[5 + i];
  EXPECT_EQ(lines[13], " ");
  EXPECT_EQ(lines[14].rfind("damped fit ended: converged after ", 0), 0u) << lines[14];

  // ordered_json keeps the keys in file order, so the comparison with want checks their sequence
  // as well as their presence.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(box.get("fit.json"));
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  const std::vector<std::string> want{"N2",      "H2",          "Ko",    "nu",        "lo",        "angle",  "ratio",
                                      "misfit",  "mean_pairs",  "steps", "converged", "stopped",   "damped", "weights",
                                      "max_lag", "start_index", "lags",  "files",     "directions"};
  EXPECT_EQ(keys, want);
  // The data carry up to 1 percent scatter, so the fit lands near the true angle and ratio but not
  // on them; the bounds leave room for that.
  EXPECT_NEAR(j["angle"]["value"].get<double>(), 30.0, 1.0);
  EXPECT_NEAR(j["ratio"]["value"].get<double>(), 0.6, 0.02);
  EXPECT_GT(j["angle"]["error"].get<double>(), 0.0);
  EXPECT_GT(j["ratio"]["error"].get<double>(), 0.0);
  // Four files with 34 selected lags each.
  EXPECT_EQ(j["lags"], 136);
  EXPECT_EQ(j["converged"], true);
  EXPECT_EQ(j["directions"], nlohmann::ordered_json::parse("[0.0, 45.0, 90.0, 135.0]"));

  // The page: every direction in the legend.
  const std::string page = box.get("varplot.ps");
  EXPECT_EQ(page.rfind("%!PS", 0), 0u);
  for (const char* label : {"azimuth 0", "azimuth 45", "azimuth 90", "azimuth 135"})
    EXPECT_NE(page.find(label), std::string::npos) << label;
}

// At ratio 1 the model is the same in every direction, so the angle has no effect and the joint
// fit reduces to a fit of N2, H2, Ko and nu to all bins together.
TEST(FitgramDirectional, RatioHeldAtOneIsTheOneFileFitOfThePooledBins) {
  // The four files pooled into one: the one-file damped fit's numbers.
  fgtest::Sandbox box("fitgram");
  put_files(box);
  std::string pooled = "136\n";
  for (const std::string& name : kNames) {
    const std::vector<std::string> l = fgtest::lines_of(box.get(name));
    for (size_t i = 1; i <= 34; ++i) pooled += l[i] + "\n";
  }
  box.put("pooled", pooled);
  std::vector<std::string> args = whole_run();
  // Angle 50 is arbitrary. With codes 0 for angle and ratio, both must come back unchanged with
  // error 0, as checked at the end.
  std::replace(args.begin(), args.end(), std::string("0.2,1.5,0.03,0.5,0,0.7"), std::string("0.2,1.5,0.03,0.5,50,1"));
  std::replace(args.begin(), args.end(), std::string("1,1,1,1,1,1"), std::string("1,1,1,1,0,0"));
  const auto r = box.run("fitgram", args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The pooled lags start again from 0 at each file, and the lag search stops at the first one
  // beyond the maximum. The limit of 1000 exceeds them all, so all 136 entries are used.
  const auto one = box.run("fitgram", {"pooled", "--max-lag", "1000", "--start-index", "1", "--start",
                                       "0.2,1.5,0.03,0.5", "--free", "1,1,1,1", "--weights", "--damped"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> a = fgtest::lines_of(r.out), b = fgtest::lines_of(one.out);
  // The one-file run reports every step; its last report is the fitted point.
  const auto report_at = [](const std::vector<std::string>& l, const std::string& key) {
    std::string last;
    for (const std::string& s : l)
      if (s.rfind(key, 0) == 0) last = s;
    return last;
  };
  // The printed text is compared, not numbers within a tolerance, so the two runs must agree to
  // every digit shown.
  for (const char* key : {"N2 = ", "H2 = ", "ko = ", "nu = ", "(lo = "})
    EXPECT_EQ(report_at(a, key), report_at(b, key));
  EXPECT_EQ(report_at(a, "damped fit ended"), report_at(b, "damped fit ended"));
  EXPECT_EQ(report_at(a, "angle = "), "angle = 50 +- 0");
  EXPECT_EQ(report_at(a, "ratio = "), "ratio = 1 +- 0");
}

TEST(FitgramDirectional, SlipsEndWithOneLine) {
  struct Case {
    std::vector<std::string> change;  // option, value (or "" to drop the option)
    int status;
    const char* says;
  };
  // Status 2 marks a slip in the arguments themselves, status 1 one that shows only once the files
  // are read, such as a start index beyond the 34 selected lags. The pair "0,0" is also too short
  // for four files, but the message expected is the one about the repeat.
  const Case cases[] = {
      {{"--directions", "0,45,90"}, 2, "--directions: 3 directions for 4 files"},
      {{"--directions", "0,45,90,180"}, 2, "--directions: \"0,45,90,180\": 0 and 180 are one direction"},
      {{"--directions", "0,0"}, 2, "--directions: \"0,0\": 0 appears twice"},
      {{"--directions", "0,45,north,135"}, 2, "\"north\" is not a number"},
      {{"--start", "0.2,1.5,0.03,0.5"}, 2, "--start: wants six values"},
      {{"--start", "0.2,1.5,0.03,0.5,NaN,0.7"},
       2,
       "--start: \"0.2,1.5,0.03,0.5,NaN,0.7\": angle is not a finite number"},
      {{"--start", "0.2,1.5,0.03,0.5,0,1.5"}, 2, "ratio must lie inside (0, 1]"},
      {{"--start", "0.2,1.5,0.03,0.5,0,0"}, 2, "ratio must lie inside (0, 1]"},
      {{"--start", "0.2,1.5,0.03,1.5,0,0.7"}, 2, "nu must lie inside (0, 1)"},
      {{"--free", "1,1,1,1"}, 2, "--free: wants six codes"},
      {{"--damped", ""}, 2, "with --damped only"},
      {{"--weights", ""}, 2, "give --weights or --no-weights"},
      {{"--max-lag", ""}, 2, "give --max-lag"},
      {{"--start-index", "35"}, 1, "--start-index 35: must lie between 1 and 34 (the lags of \"D0\""},
      // One lag of each file, four for six parameters: no step, no report.
      {{"--max-lag", "1"}, 1, "no step ran, so there is no report to write to fit.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = whole_run();
    const auto at = std::find(args.begin(), args.end(), c.change[0]);
    ASSERT_NE(at, args.end());
    // These two options take no value, so dropping one erases a single argument; dropping any
    // other must take its value along.
    const bool flag = c.change[0] == "--damped" || c.change[0] == "--weights";
    if (c.change[1].empty())
      args.erase(at, at + (flag ? 1 : 2));
    else
      *(at + 1) = c.change[1];
    // A new sandbox for each case, so a fit.json found afterwards can only come from this run.
    fgtest::Sandbox box("fitgram");
    put_files(box);
    const auto r = box.run("fitgram", args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(box.exists("fit.json"));
  }
  // One file in one direction: its lags fit any angle with a ratio to match.
  {
    std::vector<std::string> args = whole_run();
    // Removes D45, D90 and D135. What is left begins D0, --directions, so index 2 is now the list
    // of directions.
    args.erase(args.begin() + 1, args.begin() + 4);
    args[2] = "0";
    fgtest::Sandbox box("fitgram");
    put_files(box);
    const auto r = box.run("fitgram", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "fitgram: --directions: one direction cannot tell the angle and the ratio; give two or more (try "
              "--help)\n");
    EXPECT_FALSE(box.exists("fit.json"));
  }
  // The one-file form takes neither six values nor a second file.
  const std::vector<std::vector<std::string>> one_file = {
      {"D0", "--max-lag", "100", "--start", "0.2,1.5,0.03,0.5,0,0.7"},
      {"D0", "--max-lag", "100", "--free", "1,1,1,1,1,1"},
      {"D0", "D45", "--max-lag", "100"},
  };
  for (const auto& args : one_file) {
    fgtest::Sandbox box("fitgram");
    put_files(box);
    const auto r = box.run("fitgram", args);
    EXPECT_EQ(r.status, 2) << args.back();
    // The second file is refused as a surplus argument, while six values or codes draw a message
    // that points to --directions.
    if (args[1] == "D45")
      EXPECT_EQ(r.err, "fitgram: The following argument was not expected: D45 (try --help)\n");
    else
      EXPECT_NE(r.err.find("--directions"), std::string::npos) << r.err;
  }
}
