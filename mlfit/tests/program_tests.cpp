/*
 * Runs the mlfit program end to end in a sandbox and checks its exit status, its report, its line
 * on stderr and its JSON result file. Input tables come from fields drawn with known parameters or
 * are typed out record by record, are put into the sandbox, and the outputs are read back from
 * there. Several tests run the program twice and compare the outputs as whole strings, so the
 * report and the file must not depend on the thread count or on the shape of the table. Because
 * reruns reuse a result file's name, its text is saved before the second run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console/format.h"
#include "console/testkit.h"
#include "fixture.h"
#include "mlfit/report.h"
#include "model/params.h"

namespace sv::mlfit {
namespace {

namespace tk = testkit;

// The column order that table() and the typed records below follow: depth third, grain size ("gs")
// eighth. The line end is a literal of its own because a backslash inside a raw string would stay
// a backslash.
const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
                            "\n";

// Writes a data set as a table the program reads. Depths are whole already, so the cast to an
// integer loses nothing; grain sizes are rounded to single precision, so the program fits values
// slightly off those in d. The columns between them and the last one are constants.
std::string table(const Data& d) {
  std::string t = kHeader;
  for (size_t i = 0; i < d.size(); ++i)
    t += num(d.lat[i]) + ", " + num(d.lon[i]) + ", " + num(static_cast<int32_t>(d.depth[i])) + ", 0, 20, 50, 30, " +
         num(static_cast<float>(d.y[i])) + ", 1.2\n";
  return t;
}

TEST(StoppedText, AtABoundNamesTheParametersOnTheirBounds) {
  // One stop reason, the parameters flagged as on a bound, and the text expected.
  struct Case {
    fitcore::Stop stop;
    std::vector<int> on;
    std::string says;
  };
  const Case cases[] = {
      {fitcore::Stop::kAtBound, {model::kH2}, "at a bound (H2)"},
      {fitcore::Stop::kAtBound, {model::kN2, model::kNu}, "at a bound (N2, nu)"},
      {fitcore::Stop::kAtBound, {model::kRatio}, "at a bound (ratio)"},
      {fitcore::Stop::kConverged, {}, "converged"},
      // Only "at a bound" names them: the other reasons read as before.
      {fitcore::Stop::kStepsUsedUp, {model::kN2}, "iterations used up"},
      {fitcore::Stop::kSingularInformation, {model::kN2}, "the information is singular at the end: no standard errors"},
  };
  for (const Case& c : cases) {
    // Just the stop reason and the flags are set; the rest of the result keeps its initial state,
    // which the text must not need.
    FitResult r;
    r.stop = c.stop;
    for (int j : c.on) r.on_bound[j] = true;
    EXPECT_EQ(stopped_text(r), c.says);
  }
}

// googletest constructs this fixture anew for each test, so a file put or overwritten by one test
// does not pass through it to the next.
class Program : public ::testing::Test {
 protected:
  // The default input has a trend of 0.002 per metre of depth. Tests that leave out --detrend fit
  // the same table with that trend still in the values.
  void SetUp() override { box.put("t.txt", table(testing::field(300, {0.1, 0.9, 0.15, 0.5}, true, 21))); }
  // The thread count goes in through the environment, not the arguments, so one argument list can
  // be run at two counts and the outputs compared as they are.
  tk::Outcome run(const std::vector<std::string>& args, const std::string& threads = "2") {
    return box.run("mlfit", args, "", {{"MLFIT_THREADS", threads}}, 60);
  }
  tk::Sandbox box{"mlfit"};
};

TEST_F(Program, ReportsTheFitAndWritesTheResultTheSameOnAnyThreads) {
  const tk::Outcome o = run({"t.txt", "--detrend", "--neighbours", "12", "--result", "fit.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The leading line breaks pin a name to the start of its line, so that "N2 = " inside some other
  // sentence would not count.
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

  // Must be taken here: the next run writes to the same file name.
  const std::string first = box.get("fit.json");
  // The same arguments down to the result's name, so the thread count is the one difference
  // between the runs.
  const tk::Outcome one = run({"t.txt", "--detrend", "--neighbours", "12", "--result", "fit.json"}, "1");
  EXPECT_EQ(one.out, o.out);
  EXPECT_EQ(box.get("fit.json"), first);
}

// Code 0 in the fourth place holds nu at its start, and the report then says "held" where a free
// parameter has its error. The start values are separated by blanks here and by commas in other
// tests; both forms have to be read.
TEST_F(Program, HeldParametersAndTheExactForm) {
  const tk::Outcome o = run({"t.txt", "--exact", "--start", "0.2 1 0.1 0.5", "--free", "1,1,1,0"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("likelihood: exact\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nnu = 0.5 held\n"), std::string::npos) << o.out;
}

TEST_F(Program, RefusesUnusableInputWithOneLine) {
  std::string two = kHeader + "36, -122, 100, 0, 20, 50, 30, 2.5, 1\n36.1, -122, 100, 0, 20, 50, 30, 2.5, 1\n";
  // The grain sizes run from 0 to 4 so that the refusal can come from the shared position and not
  // from values that do not vary.
  std::string same = kHeader;
  for (int i = 0; i < 5; ++i) same += "36, -122, 100, 0, 20, 50, 30, " + std::to_string(i) + ", 1\n";
  std::string nodepth = two + "36.2, -122, -99, 0, 20, 50, 30, 2.5, 1\n";
  // Thirty samples, the grain size constant; then a line in depth exactly.
  std::string flat = kHeader, line = kHeader;
  // Positions form a lattice of 5 by 6 in steps of 0.1 degree, none repeated. Depth is 100 + 10i
  // and the second table's grain size 1 + 0.25i, which makes the slope 0.25 / 10 = 0.025 and the
  // intercept 1 - 0.025 * 100 = -1.5, the numbers the refusal quotes. Quarters are exact in single
  // precision, so rounding puts no sample off the line.
  for (int i = 0; i < 30; ++i) {
    const std::string pos = "36." + std::to_string(i / 6) + ", -122." + std::to_string(i % 6) + ", ";
    flat += pos + std::to_string(100 + 10 * i) + ", 0, 20, 50, 30, 2.5, 1\n";
    line += pos + std::to_string(100 + 10 * i) + ", 0, 20, 50, 30, " + num(static_cast<float>(1 + 0.25 * i)) + ", 1\n";
  }
  // Three usable records once the -99 grain sizes are left out.
  std::string unmeasured = two + "36.2, -122, 100, 0, 20, 50, 30, -99, 1\n";
  box.put("flat.txt", flat);
  box.put("line.txt", line);
  box.put("unmeasured.txt", unmeasured);
  box.put("two.txt", two);
  box.put("same.txt", same);
  box.put("nodepth.txt", nodepth);
  // An earlier result. A run that is refused must leave it as it is, so the program may not open
  // the file for writing before its checks are done.
  box.put("old.json", "{}\n");
  // In these cases status 2 goes with options that are wrong in themselves, and status 1 with data
  // that cannot be fitted or a result that would replace the input. The text need only occur
  // somewhere in the message, so some cases give just its telling part.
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
      {{"t.txt", "--anisotropic", "--start", "0.1,0.9,0.15,0.5,inf,0.5"}, 2, "angle is not a finite number"},
      {{"t.txt", "--anisotropic", "--start", "0.1,0.9,0.15,0.5,30"}, 2, "--start: wants 4 values"},
      {{"flat.txt"}, 1, "mlfit: \"flat.txt\": the grain sizes do not vary: every value is 2.5; nothing to fit"},
      {{"flat.txt", "--detrend"}, 1, "the grain sizes do not vary: every value is 2.5"},
      {{"line.txt", "--detrend"},
       1,
       "mlfit: \"line.txt\": the grain sizes lie on a line in depth (gs = -1.5 + 0.025 * depth)"},
      {{"unmeasured.txt"}, 1, "mlfit: \"unmeasured.txt\": 2 usable records; the fit needs at least 3"},
      {{"t.txt", "--start", "1e300,0.9,0.15,0.5"},
       2,
       "--start: \"1e300,0.9,0.15,0.5\": N2 1e+300 lies outside single precision, in which the fit is reported"},
      {{"t.txt", "--start", "0.1,0.9,1e-50,0.5"}, 2, "Ko 1e-50 lies outside single precision"},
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
    // One line end in all: a refusal must not be followed by a second message.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(box.get("old.json"), "{}\n");
  }
  // One case names t.txt as its own result; the header still standing shows that the input was not
  // overwritten.
  EXPECT_EQ(box.get("t.txt").substr(0, kHeader.size()), kHeader);
}

TEST_F(Program, AFailedFitSaysWhyInTheReportTheFileAndTheStatus) {
  // Four samples 100 km apart with Ko held at 100 per km: no correlation
  // between any two, so N2 and H2 act alike and the information of the
  // two is singular. No standard error exists; the fit must not pass for one.
  box.put("far.txt", kHeader +
                         "36, -122, 100, 0, 20, 50, 30, 2.5, 1\n37, -122, 100, 0, 20, 50, 30, 3.5, 1\n"
                         "36, -121, 100, 0, 20, 50, 30, 1.5, 1\n37, -121, 100, 0, 20, 50, 30, 2.0, 1\n");
  // With N2 0.2 and H2 1 the covariance is 1.2 times the identity. Its derivatives by N2 and by H2
  // are then both the identity, so the four entries of their information are equal and its
  // determinant is 0. Ko and nu are held so that the fit cannot move away from this.
  const tk::Outcome o =
      run({"far.txt", "--exact", "--start", "0.2 1 100 0.5", "--free", "1,1,0,0", "--result", "r.json"});
  const std::string why = "the information is singular at the end: no standard errors";
  // The status is 1 although the report and the file are both written: a script that looks at the
  // status alone must notice.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "mlfit: the fit failed: " + why + "\n");
  EXPECT_NE(o.out.find("\nstopped: " + why + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("converged"), std::string::npos) << o.out;
  const nlohmann::json j = nlohmann::json::parse(box.get("r.json"));
  EXPECT_EQ(j["stopped"], why);
  // Null and not 0, because 0 is the error written for a held parameter.
  EXPECT_TRUE(j["N2"]["error"].is_null());
}

TEST_F(Program, DegenerateTablesFailWithTheirReasonAndNoNumberPassesForAnError) {
  // Four samples, six on one meridian, and a start far from the data: the
  // information is singular where the fit ends. Each says so, on the stopped
  // line, in the file and by its status; no error reads as a number.
  std::string four = kHeader, meridian = kHeader;
  for (const char* r : {"36, -122, 100, 0, 20, 50, 30, 2.5, 1\n", "36.1, -122.05, 120, 0, 20, 50, 30, 3.5, 1\n",
                        "36.05, -121.9, 140, 0, 20, 50, 30, 1.5, 1\n", "36.2, -122.1, 90, 0, 20, 50, 30, 2.0, 1\n"})
    four += r;
  // Latitudes 30.5 to 35.5 on one longitude. The grain sizes come out as 0.5, 2.5, 4.5, 1.5, 3.5,
  // 0.5, which vary without lying on a line in latitude.
  for (int i = 0; i < 6; ++i)
    meridian += "3" + std::to_string(i) + ".5, -122, 100, 0, 20, 50, 30, " + std::to_string(i * 7 % 5) + ".5, 1\n";
  box.put("four.txt", four);
  box.put("meridian.txt", meridian);
  const std::string why = "the information is singular at the end: no standard errors";
  // The last case starts Ko at 1e30, far from the data but inside single precision, so the option
  // is accepted and it is the fit that fails; 1e-50 is refused before any fit.
  const std::vector<std::vector<std::string>> cases = {
      {"four.txt"},     {"four.txt", "--exact"},     {"four.txt", "--anisotropic"},
      {"meridian.txt"}, {"meridian.txt", "--exact"}, {"t.txt", "--start", "0.1,1,1e30,0.5", "--neighbours", "12"}};
  for (std::vector<std::string> args : cases) {
    args.insert(args.end(), {"--result", "r.json"});
    const tk::Outcome o = run(args);
    EXPECT_EQ(o.status, 1) << args[0] << "\n" << o.out;
    EXPECT_EQ(o.err, "mlfit: the fit failed: " + why + "\n");
    EXPECT_NE(o.out.find("\nstopped: " + why + "\n"), std::string::npos) << o.out;
    // Spellings of a number that is none, along with the word that would claim success.
    for (const char* never : {"converged", "NaN", "Infinity", "+- inf"})
      EXPECT_EQ(o.out.find(never), std::string::npos) << never << "\n" << o.out;
    const nlohmann::json j = nlohmann::json::parse(box.get("r.json"));
    EXPECT_EQ(j["stopped"], why);
    // The estimates are still written as numbers; it is the errors that become null.
    for (const char* k : {"N2", "H2", "Ko", "nu", "lo"}) {
      EXPECT_TRUE(j[k]["value"].is_number()) << k;
      EXPECT_TRUE(j[k]["error"].is_null()) << k << " " << args[0];
    }
  }
}

TEST_F(Program, RecordsWithoutAGrainSizeAreLeftOutAndSaidOnce) {
  // The table with three records of grain size -99 fits as the table
  // without them: the same report, the same file, one line on stderr.
  const std::string t = box.get("t.txt");
  std::string with = kHeader;
  // Start of the next record to copy, at first just past the header. Each turn copies one record
  // and puts an unmeasured one after it, so the three stand between usable records and not
  // together at the end.
  size_t at = kHeader.size();
  for (int k = 0; k < 3; ++k) {
    const size_t next = t.find('\n', at) + 1;
    with += t.substr(at, next - at) + "36.3, -122.2, 500, 0, 20, 50, 30, -99, 1\n";
    at = next;
  }
  with += t.substr(at);
  box.put("with.txt", with);
  const tk::Outcome plain = run({"t.txt", "--neighbours", "12", "--result", "plain.json"});
  const tk::Outcome o = run({"with.txt", "--neighbours", "12", "--result", "with.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(o.err, "mlfit: 3 records without a grain size (-99) left out\n");
  std::string out = o.out;
  // The report names its input, so that name is replaced before the two reports are compared
  // whole.
  out.replace(out.find("with.txt"), 8, "t.txt");
  EXPECT_EQ(out, plain.out);
  EXPECT_EQ(box.get("with.json"), box.get("plain.json"));
}

TEST_F(Program, HeldParametersStayExactlyWhereTheyWereGiven) {
  // Each start lies outside the box a free parameter keeps to (Ko below
  // 0.01 per extent, nu within 1e-6 of 0), or would be moved by the axes'
  // search: held, it must be reported and written exactly as given.
  struct Held {
    // Options added to the common ones, the report line expected, and the JSON key with its value.
    std::vector<std::string> args;
    std::string line, key;
    double value;
  };
  // The lower bound of Ko is near 0.01 / 50 = 2e-4 per km for a field of about 50 km, so 1e-5 lies
  // well below it. The last two cases hold Ko under --anisotropic, once with four start values and
  // once with six.
  const Held cases[] = {
      {{"--start", "0.1,0.9,1e-5,0.5", "--free", "1,1,0,0"}, "\nKo = 1e-05 held\n", "Ko", 1e-5},
      {{"--start", "0.1,0.9,0.15,1e-7", "--free", "1,1,1,0"}, "\nnu = 1e-07 held\n", "nu", 1e-7},
      {{"--anisotropic", "--start", "0.1,0.9,0.02,0.5", "--free", "1,1,0,1"}, "\nKo = 0.02 held\n", "Ko", 0.02},
      {{"--anisotropic", "--start", "0.1,0.9,0.02,0.5,30,0.5", "--free", "1,1,0,1,1,1"},
       "\nKo = 0.02 held\n",
       "Ko",
       0.02},
  };
  for (const Held& c : cases) {
    std::vector<std::string> args{"t.txt", "--neighbours", "12", "--result", "h.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tk::Outcome o = run(args);
    EXPECT_NE(o.out.find(c.line), std::string::npos) << c.line << "\n" << o.out << o.err;
    const nlohmann::json j = nlohmann::json::parse(box.get("h.json"));
    // Compared without a tolerance: the decimal in the file must read back as the very double
    // given on the command line.
    EXPECT_EQ(j[c.key]["value"].get<double>(), c.value) << c.line;
    EXPECT_EQ(j[c.key]["error"], 0) << c.line;
    // The ratio is looked at just where the file has one; holding Ko must not let it pass 1.
    if (j.contains("ratio")) {
      EXPECT_LE(j["ratio"]["value"].get<double>(), 1.0);
    }
  }
}

TEST_F(Program, SamplesNearThePolesAreWarnedOf) {
  struct Polar {
    double south;  // the latitude of the field's southern edge
    std::string err;
  };
  const Polar cases[] = {
      {79.0, ""},
      {84.0,
       "mlfit: warning: 300 samples lie poleward of 80 degrees, where the flat-earth distance misjudges "
       "distances\n"},
  };
  for (const Polar& c : cases) {
    // Drawn again for each case, since the latitudes are changed in place.
    Data d = testing::field(300, {0.1, 0.9, 0.15, 0.5}, false, 21);
    // Moved north (and squeezed into the degree above 79 or 84).
    double lo = 90;
    for (double lat : d.lat) lo = std::min(lo, lat);
    // The field spans at most 0.45 degrees of latitude, so a tenth of it is 0.045: the first case
    // ends near 79.045, short of 80 with all its samples, and the second has all 300 beyond it.
    for (double& lat : d.lat) lat = c.south + (lat - lo) / 10;
    box.put("p.txt", table(d));
    const tk::Outcome o = run({"p.txt", "--neighbours", "12"});
    EXPECT_EQ(o.err, c.err) << c.south;
  }
  // One sample there.
  Data d = testing::field(300, {0.1, 0.9, 0.15, 0.5}, false, 21);
  // South of the equator, so the count must go by the size of the latitude and not its sign. A
  // single sample also changes the wording to "1 sample lies".
  d.lat[7] = -85;
  box.put("p.txt", table(d));
  const tk::Outcome o = run({"p.txt", "--neighbours", "12"});
  EXPECT_NE(o.err.find("mlfit: warning: 1 sample lies poleward of 80 degrees"), std::string::npos) << o.err;
}

TEST_F(Program, AnisotropicFitReportsTheAxesAndTheNeighbourChoicesTheSameOnAnyThreads) {
  // Drawn with angle 120, ratio 0.4 and a constant mean, hence no --detrend below.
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
  // A plain difference without wrapping. In the fixture's metric 120 and 300 degrees are the same
  // axis, so the program has to report the one near 120. The tolerance is four of the fit's own
  // standard errors, which also ties the errors to the truth.
  EXPECT_NEAR(j["angle"]["value"].get<double>(), 120, 4 * j["angle"]["error"].get<double>());
  EXPECT_NEAR(j["ratio"]["value"].get<double>(), 0.4, 4 * j["ratio"]["error"].get<double>());
  // The choice at iteration 0 counts, so a converged fit has at least one.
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

// At ratio 1 the squared lengths along and across the axes add up to dx² + dy² whatever the angle,
// so turning the axes changes no distance and the likelihood says nothing about the angle. The fit
// must still succeed and give errors for the other parameters. The table has a trend in depth,
// hence --detrend.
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
  // The exact form conditions on no neighbours, so there is no count to give, not even 0.
  EXPECT_TRUE(j["neighbour_choices"].is_null());
}

// The same samples as a plain table, in other shapes: the same fit, and the
// JSON says the column and the transform.
TEST_F(Program, PlainTablesGiveTheCulledTablesFit) {
  // Drawn once and written in three shapes, so that any difference between the fits comes from the
  // reading.
  const Data d = testing::field(120, {0.1, 0.9, 0.15, 0.5}, true, 5);
  box.put("c.txt", table(d));
  // The first table starts with a byte order mark, mixes quoted and bare names in mixed case, and
  // has a text column to skip. The second has no header and is separated by runs of blanks, so its
  // columns can be told by number alone.
  std::string csv = "\xEF\xBB\xBF\"Depth\",Note,\"Longitude\",GS_phi,\"LAT\"\n", blanks;
  for (size_t i = 0; i < d.size(); ++i) {
    // The same casts as in table(): the digits must be equal in all three files for the results to
    // be equal.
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
  // "3,2,1,4" gives the places of longitude, latitude, value and depth, in that order, for lines
  // that read value, latitude, longitude, depth. The last run names the culled table's own column:
  // the fit stays the same, but the result gains the two keys.
  const std::vector<std::vector<std::string>> runs = {
      {"p.csv", "--value", "gs_PHI"}, {"h.txt", "--columns", "3,2,1,4"}, {"c.txt", "--value", "gs"}};
  for (const auto& r : runs) {
    std::vector<std::string> args = r;
    for (const char* a : {"--detrend", "--neighbours", "10", "--result", "r.json"}) args.push_back(a);
    const tk::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    // The first line names the input file, so the comparison starts at its end.
    EXPECT_EQ(o.out.substr(o.out.find('\n')), want.out.substr(want.out.find('\n'))) << r[0];
    // The message and the JSON spell the column as the header does, GS_phi, although the option
    // said gs_PHI.
    EXPECT_EQ(o.err, r[0] == "p.csv" ? "\"p.csv\": 2 records without a value of GS_phi left out\n" : "");
    nlohmann::json j = nlohmann::json::parse(box.get("r.json")), c = nlohmann::json::parse(box.get("c.json"));
    EXPECT_EQ(j["transform"], "none");
    EXPECT_EQ(j["value"], r[0] == "p.csv" ? "GS_phi" : r[0] == "h.txt" ? "column 1" : "gs");
    // With the two added keys gone, the rest must equal the culled table's result key for key.
    j.erase("transform");
    j.erase("value");
    EXPECT_EQ(j, c) << r[0];
  }
  // Without the new options the culled table's result has neither key.
  EXPECT_FALSE(nlohmann::json::parse(box.get("c.json")).contains("value"));
  const tk::Outcome bad = run({"p.csv", "--value", "mud"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--value \"mud\": \"p.csv\" has no such column"), std::string::npos) << bad.err;
  // Here the column is found, in yet another case, so the refusal is about the transform.
  const tk::Outcome tf = run({"p.csv", "--value", "gs_phi", "--transform", "sqrt"});
  EXPECT_EQ(tf.status, 2);
  EXPECT_NE(tf.err.find("--transform: \"sqrt\" is neither log nor logit"), std::string::npos) << tf.err;
}

}  // namespace
}  // namespace sv::mlfit
