// fitgram's options: each answers its question; a run given every answer
// asks nothing; bad values end the run with one line; --result holds the
// last printed report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "console/format.h"
#include "test_util.h"

namespace {

// Twenty lags of 1 km bins rising to a level, with a little scatter.
const char* kFile =
    "20\n"
    "0.5 0.262 900\n1.5 0.371 1700\n2.5 0.448 2300\n3.5 0.541 2700\n4.5 0.593 2900\n"
    "5.5 0.662 3000\n6.5 0.704 3000\n7.5 0.749 2900\n8.5 0.771 2800\n9.5 0.812 2700\n"
    "10.5 0.826 2600\n11.5 0.861 2500\n12.5 0.859 2400\n13.5 0.893 2300\n14.5 0.901 2200\n"
    "15.5 0.897 2100\n16.5 0.924 2000\n17.5 0.931 1900\n18.5 0.942 1800\n19.5 0.938 1700\n";

// Every question fitgram asks; a run given options prints the rest.
const std::set<std::string> kPrompts = {
    "enter semi-variogram file name",
    "maximum lag, km",
    "input start lag index (index 1 = 0 lag):",
    "preview semi-variogram function?",
    "start again with new sample parameters? ",
    "input starting parameters: N2,H2,Ko,nu",
    "enter free parameter codes for each parameter",
    "0 = fixed, free otherwise",
    "include covariance?",
    "input number of inversions",
    "do another inversion? (y or n)",
    "start again with new parameters?",
    "plot inversion results?",
    "would you like to overlay von Karman model?",
    "start again?",
};

std::vector<std::string> without_prompts(const std::string& out) {
  std::vector<std::string> lines = fgtest::lines_of(out);
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return kPrompts.count(l) > 0; }),
              lines.end());
  return lines;
}

struct FitRun {
  sv::testkit::Outcome outcome;
  std::string page, result;  // varplot.ps and r.json, "" when not written
};

// The page without its creation time, which the PostScript library stamps.
std::string undated(const std::string& page) {
  std::string out;
  for (const std::string& l : fgtest::lines_of(page))
    if (l.rfind("%%CreationDate:", 0) != 0) out += l + "\n";
  return out;
}

FitRun fit(const std::string& answers, const std::vector<std::string>& args) {
  fgtest::Sandbox box("fitgram");
  box.put("sv.txt", kFile);
  FitRun r{box.run("fitgram", args, answers), undated(box.get("varplot.ps")), box.get("r.json")};
  return r;
}

}  // namespace

TEST(FitgramOptions, OptionRunsMatchAnswerFileRuns) {
  // The same fit answered on standard input and given as options: the same
  // numbers, the same page and the same result file; the options ask nothing.
  struct Case {
    const char* name;
    std::string answers;            // the whole dialogue on standard input
    std::vector<std::string> args;  // every answer as an option
    std::vector<std::string> both;  // options of both runs
  };
  const Case cases[] = {
      {"plain, nu held, page",
       "sv.txt\n15\n2\nn\nn\n0.25,0.7,0.2,0.5\n1 1 1 0\ny\n6\nn\nn\ny\nn\nn\n",
       {"sv.txt", "--max-lag", "15", "--start-index", "2", "--start", "0.25,0.7,0.2,0.5", "--free", "1,1,1,0",
        "--weights", "--steps", "6", "--plot"},
       {"--result", "r.json"}},
      {"damped, all free, unit weights",
       "sv.txt\n20\n1\nn\nn\n0.3 0.5 0.5 0.3\n1 1 1 1\nn\n40\nn\nn\nn\nn\n",
       {"sv.txt", "--max-lag", "20", "--start-index", "1", "--start", "0.3,0.5,0.5,0.3", "--free", "1,1,1,1",
        "--no-weights", "--steps", "40"},
       {"--damped", "--result", "r.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> opts = c.args;
    opts.insert(opts.end(), c.both.begin(), c.both.end());
    FitRun answered = fit(c.answers, c.both);
    FitRun given = fit("", opts);
    ASSERT_EQ(answered.outcome.status, 0) << answered.outcome.err;
    ASSERT_EQ(given.outcome.status, 0) << given.outcome.err;
    EXPECT_EQ(given.outcome.err, "");
    EXPECT_EQ(fgtest::lines_of(given.outcome.out), without_prompts(answered.outcome.out));
    EXPECT_EQ(given.page, answered.page);
    EXPECT_FALSE(given.result.empty());
    EXPECT_EQ(given.result, answered.result);
  }
}

TEST(FitgramOptions, SomeOptionsAnswerTheirQuestionsOnly) {
  // Without --start and --free the dialogue goes on as usual; the options
  // answer their questions the first time only (a restart asks again).
  const std::string full =
      "sv.txt\n15\n1\nn\nn\n0.25 0.7 0.2 0.5\n1 1 1 0\ny\n3\nn\nn\nn\ny\n12\n1\nn\nn\n"
      "0.25 0.7 0.2 0.5\n1 1 1 0\nn\n2\nn\nn\nn\nn\n";
  const std::string rest =
      "n\nn\n0.25 0.7 0.2 0.5\n1 1 1 0\n3\nn\nn\ny\n12\n1\nn\nn\n"
      "0.25 0.7 0.2 0.5\n1 1 1 0\nn\n2\nn\nn\nn\nn\n";
  FitRun answered = fit(full, {});
  FitRun given = fit(rest, {"sv.txt", "--max-lag", "15", "--start-index", "1", "--weights", "--no-plot"});
  ASSERT_EQ(given.outcome.status, 0) << given.outcome.err;
  std::vector<std::string> a = fgtest::lines_of(answered.outcome.out), g = fgtest::lines_of(given.outcome.out);
  // The answered questions are missing the first time round, and only then.
  for (const std::string q : {"enter semi-variogram file name", "include covariance?", "plot inversion results?"}) {
    EXPECT_EQ(std::count(a.begin(), a.end(), q) - 1, std::count(g.begin(), g.end(), q)) << q;
  }
  EXPECT_EQ(std::count(a.begin(), a.end(), "maximum lag, km"), 2);
  EXPECT_EQ(std::count(g.begin(), g.end(), "maximum lag, km"), 1);
  EXPECT_EQ(without_prompts(given.outcome.out), without_prompts(answered.outcome.out));
}

TEST(FitgramOptions, ResultHoldsTheLastPrintedReport) {
  for (bool damped : {false, true}) {
    SCOPED_TRACE(damped);
    std::vector<std::string> args{"sv.txt",          "--max-lag", "18",      "--start-index", "1",       "--start",
                                  "0.2,0.8,0.3,0.5", "--free",    "1,1,1,1", "--weights",     "--steps", "7",
                                  "--result",        "r.json"};
    if (damped) args.push_back("--damped");
    FitRun r = fit("", args);
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    nlohmann::json j = nlohmann::json::parse(r.result);
    std::vector<std::string> lines = fgtest::lines_of(r.outcome.out);
    // The last report: its seven lines and the misfit line before them.
    auto at = std::find(lines.rbegin(), lines.rend(), " ");
    ASSERT_NE(at, lines.rend());
    size_t end = static_cast<size_t>(lines.rend() - at) - 1;  // index of the report's blank line
    ASSERT_GE(end, 7u);
    auto item = [&](size_t line, size_t k) {  // k-th blank-separated item of a line
      std::istringstream in(lines[line]);
      std::string w;
      for (size_t i = 0; i <= k; ++i) in >> w;
      return std::strtof(w.c_str(), nullptr);
    };
    auto value = [&](const char* key, const char* part) { return j[key][part].get<float>(); };
    EXPECT_EQ(value("N2", "value"), item(end - 6, 2));
    EXPECT_EQ(value("N2", "error"), item(end - 6, 4));
    EXPECT_EQ(value("H2", "value"), item(end - 5, 2));
    EXPECT_EQ(value("H2", "error"), item(end - 5, 4));
    EXPECT_EQ(value("Ko", "value"), item(end - 3, 2));
    EXPECT_EQ(value("Ko", "error"), item(end - 3, 4));
    EXPECT_EQ(value("lo", "value"), item(end - 2, 2));
    EXPECT_EQ(value("lo", "error"), item(end - 2, 4));
    EXPECT_EQ(value("nu", "value"), item(end - 1, 2));
    EXPECT_EQ(value("nu", "error"), item(end - 1, 4));
    EXPECT_EQ(j["misfit"].get<float>(), item(end - 7, 0));
    EXPECT_EQ(j["mean_pairs"].get<float>(), item(end - 7, 1));
    const size_t reports = static_cast<size_t>(std::count(lines.begin(), lines.end(), " "));
    EXPECT_EQ(j["steps"].get<size_t>(), reports);
    EXPECT_EQ(j["damped"].get<bool>(), damped);
    EXPECT_TRUE(j["weights"].get<bool>());
    EXPECT_EQ(j["max_lag"].get<float>(), 18.0f);
    EXPECT_EQ(j["start_index"].get<int>(), 1);
    EXPECT_EQ(j["lags"].get<int>(), 18);
    // The damped fit names why it ended, and the result records the same
    // reason; the plain steps run all 7 and say nothing.
    const auto ended = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("damped fit ended: ", 0) == 0; });
    const std::string reason = j["stopped"].get<std::string>();
    if (damped) {
      ASSERT_NE(ended, lines.end());
      EXPECT_EQ(ended->rfind("damped fit ended: " + reason + " after ", 0), 0u) << *ended;
      EXPECT_EQ(j["converged"].get<bool>(), reason == "converged" || reason == "at a bound");
    } else {
      EXPECT_EQ(ended, lines.end());
      EXPECT_EQ(reason, "steps used");
      EXPECT_FALSE(j["converged"].get<bool>());
      EXPECT_EQ(reports, 7u);
    }
  }
}

TEST(FitgramOptions, ResultSaysWhyThePlainStepsStopped) {
  // From nu = 0.1 with all four free the first step sends nu below 0, which
  // ends the steps: the result says so rather than looking like a full run.
  FitRun r = fit("", {"sv.txt", "--max-lag", "6", "--start-index", "1", "--start", "0.2,0.9,0.6,0.1", "--free",
                      "1,1,1,1", "--no-weights", "--steps", "20", "--result", "r.json"});
  ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
  nlohmann::json j = nlohmann::json::parse(r.result);
  EXPECT_EQ(j["stopped"].get<std::string>(), "nu left (0, 1)");
  EXPECT_EQ(j["steps"].get<int>(), 1);
  EXPECT_FALSE(j["converged"].get<bool>());
}

TEST(FitgramOptions, BadValuesEndTheRunWithOneLine) {
  // A whole fit that writes a result; each case changes one value.
  const std::vector<std::pair<std::string, std::string>> whole{
      {"--start-index", "1"}, {"--free", "1,1,1,0"}, {"--result", "r.json"}};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // part of the error line
  };
  const Case cases[] = {
      {{"--max-lag", "0", "--start", "0.2,0.8,0.3,0.5"},
       2,
       "--max-lag: \"0\": the maximum lag must be a positive number of km"},
      {{"--max-lag", "ten", "--start", "0.2,0.8,0.3,0.5"}, 2, "--max-lag: \"ten\" is not a number"},
      {{"--max-lag", "1e300", "--start", "0.2,0.8,0.3,0.5"}, 2, "\"1e300\" is out of range"},
      {{"--max-lag", "0.2", "--start", "0.2,0.8,0.3,0.5"}, 1, "--max-lag 0.2: no lag of the file lies within it"},
      // Starting values outside the model's domain: the parse refuses them.
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,1"}, 2, "--start: \"0.2,0.8,0.3,1\": nu must lie inside (0, 1)"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0,0.5"}, 2, "--start: \"0.2,0.8,0,0.5\": Ko must be positive"},
      {{"--max-lag", "10", "--start", "0.2,0.8,-0.3,0.5"}, 2, "Ko must be positive"},
      {{"--max-lag", "10", "--start", "0.2,0,0.3,0.5"}, 2, "H2 must be positive"},
      {{"--max-lag", "10", "--start", "-0.2,0.8,0.3,0.5"}, 2, "N2 must not be negative"},
      {{"--max-lag", "10", "--start", "0.2,0.8,NaN,0.5"}, 2, "Ko is not a finite number"},
      {{"--max-lag", "10", "--start", "nan,0.8,0.3,nan"}, 2, "N2 is not a finite number"},
      {{"--max-lag", "10", "--start", "0.2,Infinity,0.3,0.5"}, 2, "H2 is not a finite number"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3"},
       2,
       "--start: wants 4 values, or 6 with the angle and the ratio, not \"0.2,0.8,0.3\""},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--steps", "0"}, 2, "--steps: \"0\": must be at least 1"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--start-index", "11"},
       1,
       "--start-index 11: must lie between 1 and 10"},
      // Below 1 no file can take it: refused with the command line.
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--start-index", "0"},
       2,
       "--start-index: \"0\": the start index counts from 1"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--steps", "1e300"},
       2,
       "\"1e300\" is out of range for an integer"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--output", "x"}, 2, "--output"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--no-weights"}, 2, "--weights excludes --no-weights"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--result", "sv.txt"}, 1, "over the input"},
      {{"--max-lag", "10", "--start", "0.2,0.8,0.3,0.5", "--bins", "3"}, 2, "--bins"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"sv.txt", "--weights"};
    for (const auto& [option, value] : whole)
      if (std::find(c.args.begin(), c.args.end(), option) == c.args.end()) args.insert(args.end(), {option, value});
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.says);
    fgtest::Sandbox box("fitgram");
    box.put("sv.txt", kFile);
    auto r = box.run("fitgram", args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("fitgram: ", 0), 0u) << r.err;
    if (c.status == 2) {
      EXPECT_TRUE(r.err.ends_with(" (try --help)\n")) << r.err;
    }
    EXPECT_EQ(box.files(), std::set<std::string>{"sv.txt"});
    EXPECT_EQ(box.get("sv.txt"), kFile);
  }
}

TEST(FitgramOptions, ThePageNeverReplacesTheInput) {
  fgtest::Sandbox box("fitgram");
  box.put("varplot.ps", kFile);
  auto r = box.run("fitgram", {"varplot.ps", "--max-lag", "10", "--start-index", "1", "--start", "0.2,0.8,0.3,0.5",
                               "--free", "1,1,1,0", "--weights", "--plot"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("will not write \"varplot.ps\" over the input"), std::string::npos) << r.err;
  EXPECT_EQ(box.get("varplot.ps"), kFile);
}

TEST(FitgramOptions, HelpListsEachOptionWithItsQuestion) {
  fgtest::Sandbox box("fitgram");
  auto r = box.run("fitgram", {"--help"});
  EXPECT_EQ(r.status, 0);
  const std::pair<const char*, const char*> rows[] = {
      {"SVFILE", "enter semi-variogram file name"}, {"--max-lag", "maximum lag, km"},
      {"--start-index", "input start lag index"},   {"--start", "input starting parameters: N2,H2,Ko,nu"},
      {"--free", "enter free parameter codes"},     {"--weights", "include covariance?"},
      {"--no-weights", "include covariance?"},      {"--steps", "input number of inversions"},
      {"--plot", "plot inversion results?"},        {"--no-plot", "plot inversion results?"},
      {"--damped", "Levenberg-Marquardt"},          {"--result", "JSON"},
  };
  for (const auto& [option, question] : rows) {
    // The option's entry runs from its name to the next line that starts an entry.
    size_t at = r.out.find("  " + std::string(option) + " ");
    ASSERT_NE(at, std::string::npos) << option;
    size_t next = r.out.find("\n  -", at + 1);
    EXPECT_NE(r.out.substr(at, next - at).find(question), std::string::npos) << option;
  }
}
