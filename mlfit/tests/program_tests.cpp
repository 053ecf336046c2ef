#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console/format.h"
#include "console/testkit.h"
#include "fixture.h"

namespace sv::mlfit {
namespace {

namespace tk = testkit;

const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
                            "\n";

std::string table(const Data& d) {
  std::string t = kHeader;
  for (size_t i = 0; i < d.size(); ++i)
    t += num(d.lat[i]) + ", " + num(d.lon[i]) + ", " + num(static_cast<int32_t>(d.depth[i])) + ", 0, 20, 50, 30, " +
         num(static_cast<float>(d.y[i])) + ", 1.2\n";
  return t;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { box.put("t.txt", table(testing::field(300, {0.1, 0.9, 0.15, 0.5}, true, 21))); }
  tk::Outcome run(const std::vector<std::string>& args, const std::string& threads = "2") {
    return box.run("mlfit", args, "", {{"MLFIT_THREADS", threads}}, 60);
  }
  tk::Sandbox box{"mlfit"};
};

TEST_F(Program, ReportsTheFitAndWritesTheResultTheSameOnAnyThreads) {
  const tk::Outcome o = run({"t.txt", "--detrend", "--neighbours", "12", "--result", "fit.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const char* want :
       {"mlfit: 300 samples of \"t.txt\"\n", "mean: a + b*depth, 0 records without a depth left out\n",
        "likelihood: Vecchia, 12 neighbours, maxmin order\n",
        "\nN2 = ", "\nnu = ", "\nlo = ", "\nlog-likelihood: ", "\nstopped: converged\n"})
    EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
  const nlohmann::json j = nlohmann::json::parse(box.get("fit.json"));
  for (const char* k : {"N2", "H2", "Ko", "nu", "lo"}) {
    EXPECT_TRUE(j[k]["value"].is_number()) << k;
    EXPECT_TRUE(j[k]["error"].is_number()) << k;
  }
  EXPECT_EQ(j["neighbours"], 12);
  EXPECT_EQ(j["n"], 300);
  EXPECT_TRUE(j["loglik"].is_number());
  EXPECT_EQ(j["stopped"], "converged");

  const std::string first = box.get("fit.json");
  const tk::Outcome one = run({"t.txt", "--detrend", "--neighbours", "12", "--result", "fit.json"}, "1");
  EXPECT_EQ(one.out, o.out);
  EXPECT_EQ(box.get("fit.json"), first);
}

TEST_F(Program, HeldParametersAndTheExactForm) {
  const tk::Outcome o = run({"t.txt", "--exact", "--start", "0.2 1 0.1 0.5", "--free", "1,1,1,0"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("likelihood: exact\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nnu = 0.5 held\n"), std::string::npos) << o.out;
}

TEST_F(Program, RefusesUnusableInputWithOneLine) {
  std::string two = kHeader + "36, -122, 100, 0, 20, 50, 30, 2.5, 1\n36.1, -122, 100, 0, 20, 50, 30, 2.5, 1\n";
  std::string same = kHeader;
  for (int i = 0; i < 5; ++i) same += "36, -122, 100, 0, 20, 50, 30, " + std::to_string(i) + ", 1\n";
  std::string nodepth = two + "36.2, -122, -99, 0, 20, 50, 30, 2.5, 1\n";
  box.put("two.txt", two);
  box.put("same.txt", same);
  box.put("nodepth.txt", nodepth);
  box.put("old.json", "{}\n");
  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Refusal cases[] = {
      {{"two.txt"}, 1, "mlfit: \"two.txt\": 2 usable records; the fit needs at least 3"},
      {{"nodepth.txt", "--detrend"},
       1,
       "mlfit: \"nodepth.txt\": 2 usable records with a depth; the fit needs at least 3"},
      {{"same.txt"}, 1, "mlfit: \"same.txt\": all 5 samples lie at one position (36 -122)"},
      {{"t.txt", "--neighbours", "0"}, 2, "--neighbours: \"0\": must be at least 1"},
      {{"t.txt", "--neighbours", "5", "--exact"}, 2, "--neighbours excludes --exact"},
      {{"t.txt", "--neighbours", "1e300"}, 2, "\"1e300\" is out of range for an integer"},
      {{"t.txt", "--start", "0.1,0.9,0.15,1"}, 2, "nu must lie inside (0, 1)"},
      {{"t.txt", "--start", "-1,0.9,0.15,0.5"}, 2, "N2 must not be negative"},
      {{"t.txt", "--start", "0.1,0.9,0.15"}, 2, "--start"},
      {{"t.txt", "--result", "t.txt"}, 1, "over the input"},
      {{"t.txt", "--start", "0.1,0.9,0.15,0.5,30,0.5"}, 2, "--start: six values (angle and ratio) need --anisotropic"},
      {{"t.txt", "--free", "1,1,1,1,0,1"}, 2, "--free: six codes (angle and ratio) need --anisotropic"},
      {{"t.txt", "--anisotropic", "--start", "0.1,0.9,0.15,0.5,30,1.5"}, 2, "ratio must lie inside (0, 1]"},
      {{"t.txt", "--anisotropic", "--start", "0.1,0.9,0.15,0.5,180,0.5"}, 2, "angle must lie inside [0, 180)"},
      {{"t.txt", "--anisotropic", "--start", "0.1,0.9,0.15,0.5,30"}, 2, "--start: wants 4 values"},
  };
  for (const Refusal& c : cases) {
    // Each case would replace old.json, except the one that names its own
    // result file.
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--result") == args.end())
      args.insert(args.end(), {"--result", "old.json"});
    const tk::Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << c.says << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(box.get("old.json"), "{}\n");
  }
  EXPECT_EQ(box.get("t.txt").substr(0, kHeader.size()), kHeader);
}

TEST_F(Program, AFailedFitSaysWhyInTheReportTheFileAndTheStatus) {
  // Four samples 100 km apart with Ko held at 100 per km: no correlation
  // between any two, so N2 and H2 act alike and the information of the
  // two is singular. No standard error exists; the fit must not pass for one.
  box.put("far.txt", kHeader +
                         "36, -122, 100, 0, 20, 50, 30, 2.5, 1\n37, -122, 100, 0, 20, 50, 30, 3.5, 1\n"
                         "36, -121, 100, 0, 20, 50, 30, 1.5, 1\n37, -121, 100, 0, 20, 50, 30, 2.0, 1\n");
  const tk::Outcome o =
      run({"far.txt", "--exact", "--start", "0.2 1 100 0.5", "--free", "1,1,0,0", "--result", "r.json"});
  const std::string why = "the information is singular at the end: no standard errors";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "mlfit: the fit failed: " + why + "\n");
  EXPECT_NE(o.out.find("\nstopped: " + why + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("converged"), std::string::npos) << o.out;
  const nlohmann::json j = nlohmann::json::parse(box.get("r.json"));
  EXPECT_EQ(j["stopped"], why);
  EXPECT_TRUE(j["N2"]["error"].is_null());
}

TEST_F(Program, AnisotropicFitReportsTheAxesAndTheNeighbourChoicesTheSameOnAnyThreads) {
  box.put("a.txt", table(testing::anisotropic_field(400, {0.1, 0.9, 0.15, 0.5, 120, 0.4}, false, 25)));
  const std::vector<std::string> args{"a.txt", "--anisotropic", "--neighbours", "12", "--result", "fit.json"};
  const tk::Outcome o = run(args);
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* want :
       {"likelihood: Vecchia, 12 neighbours, maxmin order, both in the metric of the estimate\n",
        "\nneighbours chosen again at iteration 0 for angle ", "\nangle = ", "\nratio = ", "\nstopped: converged\n"})
    EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
  EXPECT_EQ(o.out.find("undetermined"), std::string::npos) << o.out;
  const nlohmann::json j = nlohmann::json::parse(box.get("fit.json"));
  for (const char* k : {"N2", "H2", "Ko", "nu", "lo", "angle", "ratio"}) {
    EXPECT_TRUE(j[k]["value"].is_number()) << k;
    EXPECT_TRUE(j[k]["error"].is_number()) << k;
  }
  EXPECT_NEAR(j["angle"]["value"].get<double>(), 120, 4 * j["angle"]["error"].get<double>());
  EXPECT_NEAR(j["ratio"]["value"].get<double>(), 0.4, 4 * j["ratio"]["error"].get<double>());
  EXPECT_GE(j["neighbour_choices"].get<int>(), 1);
  EXPECT_EQ(j["angle_undetermined"], false);
  const std::string first = box.get("fit.json");
  const tk::Outcome one = run(args, "1");
  EXPECT_EQ(one.out, o.out);
  EXPECT_EQ(box.get("fit.json"), first);

  // Six codes hold the angle at its start; its error is then 0.
  const tk::Outcome held = run({"a.txt", "--anisotropic", "--neighbours", "12", "--start", "0.1,0.9,0.15,0.5,100,0.5",
                                "--free", "1,1,1,1,0,1", "--result", "held.json"});
  ASSERT_EQ(held.status, 0) << held.err;
  EXPECT_NE(held.out.find("\nangle = 100 held\n"), std::string::npos) << held.out;
  EXPECT_EQ(nlohmann::json::parse(box.get("held.json"))["angle"]["error"], 0);
}

TEST_F(Program, AnisotropicFitOfAnIsotropicFieldLeavesTheAngleUndetermined) {
  // Six start values, the ratio 1: the angle has no information there.
  const tk::Outcome o =
      run({"t.txt", "--anisotropic", "--exact", "--detrend", "--start", "0.1 0.9 0.15 0.5 0 1", "--result", "r.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("likelihood: exact, anisotropic\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nangle undetermined: the ratio lies within 2 standard errors of 1"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find(" +- undetermined\n"), std::string::npos) << o.out;
  const nlohmann::json j = nlohmann::json::parse(box.get("r.json"));
  EXPECT_TRUE(j["angle"]["error"].is_null());
  EXPECT_TRUE(j["ratio"]["error"].is_number());
  EXPECT_TRUE(j["nu"]["error"].is_number());
  EXPECT_EQ(j["angle_undetermined"], true);
  EXPECT_TRUE(j["neighbour_choices"].is_null());
}

// The same samples as a plain table, in other shapes: the same fit, and the
// JSON says the column and the transform.
TEST_F(Program, PlainTablesGiveTheCulledTablesFit) {
  const Data d = testing::field(120, {0.1, 0.9, 0.15, 0.5}, true, 5);
  box.put("c.txt", table(d));
  std::string csv = "\xEF\xBB\xBF\"Depth\",Note,\"Longitude\",GS_phi,\"LAT\"\n", blanks;
  for (size_t i = 0; i < d.size(); ++i) {
    const std::string lat = num(d.lat[i]), lon = num(d.lon[i]), z = num(static_cast<int32_t>(d.depth[i])),
                      v = num(static_cast<float>(d.y[i]));
    csv += z + ",x," + lon + "," + v + "," + lat + "\n";
    blanks += v + " " + lat + " " + lon + "  " + z + "\n";
  }
  csv += "0,x,-120,,40\n0,x,-120,NaN,40\n";  // no value: left out, and said
  box.put("p.csv", csv);
  box.put("h.txt", blanks);
  const tk::Outcome want = run({"c.txt", "--detrend", "--neighbours", "10", "--result", "c.json"});
  ASSERT_EQ(want.status, 0) << want.err;
  const std::vector<std::vector<std::string>> runs = {
      {"p.csv", "--value", "gs_PHI"}, {"h.txt", "--columns", "3,2,1,4"}, {"c.txt", "--value", "gs"}};
  for (const auto& r : runs) {
    std::vector<std::string> args = r;
    for (const char* a : {"--detrend", "--neighbours", "10", "--result", "r.json"}) args.push_back(a);
    const tk::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.substr(o.out.find('\n')), want.out.substr(want.out.find('\n'))) << r[0];
    EXPECT_EQ(o.err, r[0] == "p.csv" ? "\"p.csv\": 2 records without a value of GS_phi left out\n" : "");
    nlohmann::json j = nlohmann::json::parse(box.get("r.json")), c = nlohmann::json::parse(box.get("c.json"));
    EXPECT_EQ(j["transform"], "none");
    EXPECT_EQ(j["value"], r[0] == "p.csv" ? "GS_phi" : r[0] == "h.txt" ? "column 1" : "gs");
    j.erase("transform");
    j.erase("value");
    EXPECT_EQ(j, c) << r[0];
  }
  // Without the new options the culled table's result has neither key.
  EXPECT_FALSE(nlohmann::json::parse(box.get("c.json")).contains("value"));
  const tk::Outcome bad = run({"p.csv", "--value", "mud"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--value \"mud\": \"p.csv\" has no such column"), std::string::npos) << bad.err;
  const tk::Outcome tf = run({"p.csv", "--value", "gs_phi", "--transform", "sqrt"});
  EXPECT_EQ(tf.status, 2);
  EXPECT_NE(tf.err.find("--transform: \"sqrt\" is neither log nor logit"), std::string::npos) << tf.err;
}

}  // namespace
}  // namespace sv::mlfit
