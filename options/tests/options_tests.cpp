#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/cli.h"
#include "options/angles.h"
#include "options/model_values.h"
#include "options/semivariogram.h"

namespace sv::options {
namespace {

// What a refused text says, "" when it is taken.
template <class F>
std::string refusal(F&& read) {
  try {
    read();
  } catch (const CLI::ValidationError& e) {
    return e.what();
  }
  return "";
}

// Parses args (after the program's name) with the options declared on app.
std::string parse(CLI::App& app, std::vector<std::string> args) {
  std::vector<const char*> argv{"prog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return "";
}

TEST(FoldAngle, TakesEveryAngleIntoHalfATurn) {
  const std::pair<double, double> cases[] = {
      {0, 0}, {179.5, 179.5}, {180, 0}, {200, 20}, {360, 0}, {-45, 135}, {-180, 0}, {-540, 0}, {725, 5}, {-1e-20, 0},
  };
  for (const auto& [given, folded] : cases) {
    const double f = fold_angle(given);
    EXPECT_EQ(f, folded) << given;
    EXPECT_FALSE(std::signbit(f)) << given << " folds to a negative zero";
  }
  // Inside the half turn a value stays as it is, to the bit; what is not
  // finite is left to the checks that name it.
  EXPECT_TRUE(std::signbit(fold_angle(-0.0)));
  EXPECT_TRUE(std::isnan(fold_angle(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Directions, FoldedOnceAndNoneTwice) {
  struct Case {
    std::string text;
    std::vector<double> values;
    std::vector<std::string> notes;
    std::string says;  // of a refused text
  };
  const Case cases[] = {
      {"0,45,90,135", {0, 45, 90, 135}, {}, ""},
      {"30 120\t150", {30, 120, 150}, {}, ""},
      {"200,-45", {20, 135}, {"--dir: 200 taken as 20", "--dir: -45 taken as 135"}, ""},
      {"0,180", {}, {}, "--dir: \"0,180\": 0 and 180 are one direction"},
      {"10,190", {}, {}, "--dir: \"10,190\": 10 and 190 are one direction"},
      {"0,0", {}, {}, "--dir: \"0,0\": 0 appears twice"},
      {"0,90,0", {}, {}, "--dir: \"0,90,0\": 0 appears twice"},
      {"0,north", {}, {}, "--dir: \"north\" is not a number in \"0,north\""},
      {"0,Inf", {}, {}, "--dir: \"0,Inf\": a direction must be a finite number of degrees"},
      {"NaN", {}, {}, "--dir: \"NaN\": a direction must be a finite number of degrees"},
      {"1e400", {}, {}, "--dir: \"1e400\" is out of range for a double-precision number in \"1e400\""},
      {"", {}, {}, "--dir: wants at least one direction"},
      {" , ", {}, {}, "--dir: wants at least one direction"},
  };
  for (const Case& c : cases) {
    Directions d;
    EXPECT_EQ(refusal([&] { d = read_directions("--dir", c.text); }), c.says) << c.text;
    if (!c.says.empty()) continue;
    EXPECT_EQ(d.values, c.values) << c.text;
    EXPECT_EQ(d.notes, c.notes) << c.text;
  }
}

TEST(Directions, AFoldIsToldOnceTheCommandLineIsTaken) {
  CLI::App app;
  std::vector<double> got;
  add_directions(
      app, "--direction", [&](std::vector<double> d) { got = std::move(d); }, "");
  EXPECT_EQ(parse(app, {"--direction", "200,45"}), "");
  EXPECT_EQ(take_option_notes(app), std::vector<std::string>{"--direction: 200 taken as 20"});
  EXPECT_EQ(got, (std::vector<double>{20, 45}));
  EXPECT_TRUE(take_option_notes(app).empty());
}

TEST(ModelValues, FourOrSixWithinTheDomain) {
  struct Case {
    std::string text;
    std::array<double, 6> values;
    bool six;
    std::string note, says;
  };
  const Case cases[] = {
      {"0.2,0.8,0.15,0.5", {0.2, 0.8, 0.15, 0.5, 0, 1}, false, "", ""},
      {"0 0.8 0.15 0.5 30 0.5", {0, 0.8, 0.15, 0.5, 30, 0.5}, true, "", ""},
      {"0.2,0.8,0.15,0.5,200,0.5", {0.2, 0.8, 0.15, 0.5, 20, 0.5}, true, "--m: angle 200 taken as 20", ""},
      {"0.2,0.8,0.15,0.5,180,1", {0.2, 0.8, 0.15, 0.5, 0, 1}, true, "--m: angle 180 taken as 0", ""},
      {"0.1,-1,0.1,0.5", {}, false, "", "--m: \"0.1,-1,0.1,0.5\": H2 must be positive"},
      {"-0.1,1,0.1,0.5", {}, false, "", "--m: \"-0.1,1,0.1,0.5\": N2 must not be negative"},
      {"0.1,1,0,0.5", {}, false, "", "--m: \"0.1,1,0,0.5\": Ko must be positive"},
      {"0,1,0.1,1", {}, false, "", "--m: \"0,1,0.1,1\": nu must lie inside (0, 1)"},
      {"0,1,0.1,0.5,30,0", {}, true, "", "--m: \"0,1,0.1,0.5,30,0\": ratio must lie inside (0, 1]"},
      {"0,1,0.1,0.5,NaN,0.5", {}, true, "", "--m: \"0,1,0.1,0.5,NaN,0.5\": angle is not a finite number"},
      // The angle is folded only when all else holds: no note for a refusal.
      {"0,1,0.1,2,200,0.5", {}, true, "", "--m: \"0,1,0.1,2,200,0.5\": nu must lie inside (0, 1)"},
      {"0.2,0.8,0.15", {}, false, "", "--m: wants 4 values, or 6 with the angle and the ratio, not \"0.2,0.8,0.15\""},
      {"0.2,0.8,0.15,0.5,30", {}, false, "", "--m: wants 4 values, or 6 with the angle and the ratio, not"},
      {"0.2,0.8,x,0.5", {}, false, "", "--m: \"x\" is not a number in \"0.2,0.8,x,0.5\""},
  };
  for (const Case& c : cases) {
    ModelValues<double> d;
    ModelValues<float> f;
    const std::string said = refusal([&] { d = read_model<double>("--m", c.text); });
    EXPECT_EQ(said.substr(0, c.says.size()), c.says) << c.text;
    EXPECT_EQ(said.empty(), c.says.empty()) << c.text;
    // The same rule in single precision.
    EXPECT_EQ(refusal([&] { f = read_model<float>("--m", c.text); }), said) << c.text;
    if (!c.says.empty()) continue;
    EXPECT_EQ(d.six, c.six);
    EXPECT_EQ(d.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    EXPECT_EQ(f.notes, d.notes);
    for (int j = 0; j < model::kAnisotropicCount; ++j) {
      EXPECT_EQ(d.values[j], c.values[j]) << c.text << " " << model::name(j);
      EXPECT_EQ(f.values[j], static_cast<float>(c.values[j])) << c.text << " " << model::name(j);
    }
  }
}

TEST(Codes, FourOrSixIntegers) {
  struct Case {
    std::string text;
    std::array<int32_t, 4> codes;
    std::optional<std::array<int32_t, 2>> axes;
    std::string says;
  };
  const Case cases[] = {
      {"1,1,1,0", {1, 1, 1, 0}, std::nullopt, ""},
      {"1 0 2 -1 0 1", {1, 0, 2, -1}, std::array<int32_t, 2>{0, 1}, ""},
      {"1,1,1", {}, std::nullopt, "--f: wants 4 values, or 6 with the angle and the ratio, not \"1,1,1\""},
      {"1,1,1,0,1", {}, std::nullopt, "--f: wants 4 values, or 6 with the angle and the ratio, not \"1,1,1,0,1\""},
      {"1,1,0.5,1", {}, std::nullopt, "--f: \"0.5\" is not an integer in \"1,1,0.5,1\""},
      {"1,1,1,1,1,yes", {}, std::nullopt, "--f: \"yes\" is not an integer in \"1,1,1,1,1,yes\""},
  };
  for (const Case& c : cases) {
    Codes got;
    EXPECT_EQ(refusal([&] { got = read_codes("--f", c.text); }), c.says) << c.text;
    if (!c.says.empty()) continue;
    EXPECT_EQ(got.codes, c.codes) << c.text;
    EXPECT_EQ(got.axes, c.axes) << c.text;
  }
}

// The options of the semivariogram, parsed as a program parses them.
TEST(Semivariogram, EachRuleOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string says;  // "" when taken
  };
  const Case cases[] = {
      {{"--max-lag", "60"}, ""},
      {{"--max-lag", "0"}, "--max-lag: \"0\": the maximum lag must be a positive number of km"},
      {{"--max-lag", "-3"}, "--max-lag: \"-3\": the maximum lag must be a positive number of km"},
      {{"--max-lag", "Inf"}, "--max-lag: \"Inf\": the maximum lag must be a positive number of km"},
      {{"--bins", "500"}, ""},
      {{"--bins", "0"}, "--bins: \"0\": the number of bins must be from 1 to 500"},
      {{"--bins", "501"}, "--bins: \"501\": the number of bins must be from 1 to 500"},
      {{"--start-index", "1"}, ""},
      {{"--start-index", "0"}, "--start-index: \"0\": the start index counts from 1"},
      {{"--tolerance", "90"}, ""},
      {{"--tolerance", "0"}, "--tolerance: \"0\": the tolerance must be more than 0 and at most 90 degrees"},
      {{"--tolerance", "90.5"}, "--tolerance: \"90.5\": the tolerance must be more than 0 and at most 90 degrees"},
      {{"--detrend"}, ""},
  };
  for (const Case& c : cases) {
    CLI::App app;
    float max_lag = 0;
    int32_t bins = 0, start = 0;
    double tolerance = 0;
    bool detrend = false;
    add_max_lag(app, max_lag, "");
    add_bins(app, bins, 500, "");
    add_start_index(app, start, "");
    add_tolerance(app, tolerance, "");
    add_detrend(app, detrend, "");
    EXPECT_EQ(parse(app, c.args), c.says) << c.args[0];
  }
}

TEST(Semivariogram, TheDetrendQuestionAnsweredEitherWayButNotBoth) {
  const std::pair<std::vector<std::string>, std::optional<bool>> cases[] = {
      {{}, std::nullopt}, {{"--detrend"}, true}, {{"--no-detrend"}, false}};
  for (const auto& [args, want] : cases) {
    CLI::App app;
    std::optional<bool> got;
    add_detrend_answer(app, got, "", "");
    EXPECT_EQ(parse(app, args), "");
    EXPECT_EQ(got, want);
  }
  CLI::App app;
  std::optional<bool> got;
  add_detrend_answer(app, got, "", "");
  EXPECT_EQ(parse(app, {"--detrend", "--no-detrend"}), "--detrend excludes --no-detrend");
}

}  // namespace
}  // namespace sv::options
