/*
 * Runs the bootgram program itself in a sandbox directory and checks what a user would meet: exit
 * status, standard output, the one-line error and the files left behind. The fixtures write a
 * generated table before each test, and a helper supplies a complete working command line to which
 * a test appends its own options. The tests cover good runs, the refusal of bad options and
 * tables, the protection of the input file and tables crossing the date line, first for the plain
 * form and then for the directional one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console/testkit.h"
#include "fixture.h"

namespace sv::bootgram {
namespace {

namespace tk = testkit;

// The extra options go behind the defaults, and the tests rely on the last mention of an option
// being the one that counts: appending --fit-lag 3 overrides the 30 given here. The table must
// stay first, because tests swap it by assigning to element 0.
std::vector<std::string> args_with(std::vector<std::string> extra) {
  std::vector<std::string> a{"t.txt",   "--max-lag",        "40",     "--bins",  "20",        "--fit-lag",    "30",
                             "--model", "0.2,0.8,0.15,0.5", "--free", "1,1,1,0", "--weights", "--replicates", "8"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own sandbox
// holding only t.txt, the default table of 150 samples.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { box.put("t.txt", testing::culled_table({})); }
  tk::Sandbox box{"bootgram"};
};

TEST_F(Program, PrintsTheFitAndItsSpreadAndWritesJson) {
  const tk::Outcome o = box.run("bootgram", args_with({"--json", "boot.json", "--page"}), "", {}, 60);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const char* want : {"samples: 150\n", "quantity fit se p2.5 p16 p50 p84 p97.5 failed\n", "\nnu 0.5 fixed\n",
                           "replicates: 8 seed 1 (exact simulation)\n"})
    EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
  // The newline before and the space after the name tie the match to the start of a row, so a name
  // occurring elsewhere in the output does not count.
  for (const char* q : {"\nN2 ", "\nH2 ", "\nKo ", "\nlo "}) EXPECT_NE(o.out.find(q), std::string::npos) << q;
  const nlohmann::json j = nlohmann::json::parse(box.get("boot.json"));
  EXPECT_EQ(j["bootstrap"]["replicates"], 8);
  EXPECT_TRUE(box.exists("varplot.ps"));
  // Comparing the whole set also catches any temporary file left behind.
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "boot.json", "varplot.ps"}));

  // The same seed, the same output, on any number of threads.
  const tk::Outcome one = box.run("bootgram", args_with({}), "", {{"BOOTGRAM_THREADS", "1"}}, 60);
  const tk::Outcome two = box.run("bootgram", args_with({}), "", {{"BOOTGRAM_THREADS", "2"}}, 60);
  EXPECT_EQ(one.out, two.out);
  // The first run also wrote JSON and a page and had no thread count set. Its output must still be
  // the same, so writing files may not add anything to standard output.
  EXPECT_EQ(one.out, o.out);
}

// A refusal means a non-zero status, exactly one line on standard error, nothing on standard
// output and no output file touched. Malformed option values give status 2, while trouble with the
// table's contents gives status 1.
TEST_F(Program, RefusesBadOptionsAndInputWithOneLine) {
  testing::TableShape two;
  two.samples = 2;
  box.put("two.txt", testing::culled_table(two));
  struct Case {
    std::vector<std::string> args;
    const char* says;
    int status;
  };
  // The defaults give bins of 40 / 20 = 2 km, centred at 1, 3, 5 km and so on. A fit lag of 0.5
  // therefore lies below the first bin, one of 3 takes in two lags, and the default of 30 takes in
  // the 15 from 1 to 29 km, which is why start index 30 is refused. A null message marks a case
  // that must succeed; without it, a broken default command line could pass for a refusal.
  const Case cases[] = {
      {{"--json", "x.json"}, nullptr, 0},  // the baseline runs
      {{"--model", "0.2,0.8,0.15,1.0"}, "--model: \"0.2,0.8,0.15,1.0\": nu must lie inside (0, 1)", 2},
      {{"--model", "0.2 0.8 0.15 0"}, "nu must lie inside (0, 1)", 2},
      {{"--model", "0.2,0.8,0.15"}, "--model", 2},
      {{"--model", "0.2,0.8,x,0.5"}, "\"x\" is not a number", 2},
      {{"--free", "1,1,1"}, "--free", 2},
      {{"--replicates", "0"}, "--replicates: \"0\": at least 2 replicates", 2},
      // One replicate has no spread to measure.
      {{"--replicates", "1"}, "--replicates: \"1\": at least 2 replicates are needed for a spread", 2},
      {{"--fit-lag", "0.5"}, "--fit-lag 0.5: below the first bin, at 1 km", 1},
      // Not cut back to the last bin without a word.
      {{"--fit-lag", "40.5"}, "--fit-lag: \"40.5\": beyond the last bin, which ends at the maximum lag of 40 km", 2},
      // Three free parameters to two lags.
      {{"--fit-lag", "3"},
       "t.txt: 2 lags lie from --start-index 1 to --fit-lag 3 km; a fit of 3 free parameters "
       "needs at least 4",
       1},
      {{"--json", "varplot.ps", "--page"}, "--json and --page both write \"varplot.ps\"", 1},
      {{"--json", "sub/../varplot.ps", "--page"}, "--json and --page both write", 1},
      {{"--start-index", "30"}, "--start-index 30: only 15 lags", 1},
      {{"--bins", "501"}, "--bins: \"501\": the number of bins must be from 1 to 500", 2},
      {{"--bins", "ten"}, "--bins: \"ten\" is not an integer", 2},
      {{"--bogus"}, "--bogus", 2},
      {{"--max-lag", "-3"}, "--max-lag: \"-3\": the maximum lag must be a positive number of km", 2},
      {{"--fit-lag", "0"}, "--fit-lag: \"0\": the fit lag must be a positive number of km", 2},
      {{"--json", "t.txt"}, "over the input", 1},
  };
  // An unknown option is the slip to report, not the table it pushed out.
  const tk::Outcome bogus = box.run("bootgram", {"--bogus"}, "", {}, 60);
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.err.find("--bogus"), std::string::npos) << bogus.err;
  EXPECT_NE(bogus.err.find("(try --help)"), std::string::npos) << bogus.err;
  // Needed before the loop: the path sub/../varplot.ps can only be resolved if sub exists. The
  // case checks that the two outputs are compared as files and not as spelled.
  std::filesystem::create_directory(box.path("sub"));
  for (const Case& c : cases) {
    // Written anew for each case, since the baseline run replaces it with real JSON.
    box.put("x.json", "earlier\n");
    const tk::Outcome o = box.run("bootgram", args_with(c.args), "", {}, 60);
    EXPECT_EQ(o.status, c.status) << c.args[0] << "\n" << o.err;
    // The successful baseline has only its status checked; its output and its x.json would fail
    // the checks that follow.
    if (!c.says) continue;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(box.get("x.json"), "earlier\n");
    EXPECT_FALSE(box.exists("varplot.ps"));
  }

  // Input: a missing table, one of two samples, values no sample can have,
  // and forty samples at one position (a single lag).
  const std::string good = box.get("t.txt");
  auto second_record = [&](const std::string& with) {
    const size_t b = good.find('\n', good.find('\n') + 1) + 1, e = good.find('\n', b);
    std::string t = good;
    return t.replace(b, e - b, with);
  };
  box.put("nan.txt", second_record("36.1, -122.4, 500, 0, 50, 40, 10, nan, 1.0"));
  // The number 1e300 parses as a finite double, so this one has to be caught by the range of
  // latitudes and not by the check for finite values.
  box.put("far.txt", second_record("1e300, -122.4, 500, 0, 50, 40, 10, 2.5, 1.0"));
  std::string one = good.substr(0, good.find('\n') + 1);
  // The grain sizes run through 1 to 7, so the values do vary; it is the zero distance between all
  // pairs that leaves a single lag.
  for (int i = 0; i < 40; ++i) one += "36.1, -122.4, 500, 0, 50, 40, 10, " + std::to_string(1 + i % 7) + ", 1.0\n";
  box.put("one.txt", one);
  const std::pair<const char*, const char*> tables[] = {
      {"none.txt", "none.txt"},
      {"two.txt", "2 samples; at least 3"},
      {"nan.txt", "\"nan.txt\", line 3: grain size NaN is not finite"},
      {"far.txt", "\"far.txt\", line 3: latitude 1e+300 lies beyond the poles"},
      {"one.txt", "one.txt: 1 lag lies from --start-index 1 to --fit-lag 30 km; a fit of 3 free parameters needs"},
  };
  for (auto [table, says] : tables) {
    // This time x.json is the named output and still holds the text from the loop above, so a run
    // that opened it before reading the table would be found out.
    std::vector<std::string> a = args_with({"--json", "x.json"});
    a[0] = table;
    const tk::Outcome o = box.run("bootgram", a, "", {}, 60);
    EXPECT_EQ(o.status, 1) << table;
    EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "") << table;
    EXPECT_EQ(box.get("x.json"), "earlier\n") << table;
  }
}

TEST_F(Program, ThePageNeverReplacesTheTable) {
  // The table itself named varplot.ps, however spelled or linked.
  const std::string t = box.get("t.txt");
  box.put("varplot.ps", t);
  // A hard link is the same file under an unrelated name, so comparing paths, even normalised
  // ones, would not reveal it.
  std::filesystem::create_hard_link(box.path("varplot.ps"), box.path("linked.txt"));
  for (const char* table : {"varplot.ps", "./varplot.ps", "linked.txt"}) {
    std::vector<std::string> a = args_with({"--page"});
    a[0] = table;
    const tk::Outcome o = box.run("bootgram", a, "", {}, 60);
    EXPECT_EQ(o.status, 1) << table;
    EXPECT_NE(o.err.find("will not write \"varplot.ps\" over the input"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    // Checked after each run, because the three names share one file and damage by one run would
    // spoil the next.
    EXPECT_EQ(box.get("varplot.ps"), t);
  }
}

}  // namespace
}  // namespace sv::bootgram

namespace sv::bootgram {
namespace {

TEST_F(Program, TheSameFitEitherSideOfTheDateLine) {
  // The fixture's table (at 122 W) moved onto 180, its longitudes written
  // either side of the line: the same semivariogram and the same fit.
  std::istringstream in(box.get("t.txt"));
  std::string line, moved;
  std::getline(in, line);
  moved = line + "\n";
  while (std::getline(in, line)) {
    const size_t a = line.find(", ") + 2, b = line.find(',', a);
    // The fixture's longitudes lie from -122.5 to -122.15, so the shift takes them to between
    // 179.85 and 180.2. Those above 180 are then written as negative: 180.1 becomes -179.9.
    double lon = std::stod(line.substr(a, b - a)) + 302.35;
    if (lon > 180.0) lon -= 360.0;
    moved += line.substr(0, a) + num(lon) + line.substr(b) + "\n";
  }
  // Makes sure that the moved table really has samples on both sides of the line; otherwise the
  // comparison below would show nothing.
  ASSERT_NE(moved.find(", -179.9"), std::string::npos);
  ASSERT_NE(moved.find(", 179.9"), std::string::npos);
  box.put("moved.txt", moved);
  std::vector<std::string> a = args_with({});
  const tk::Outcome away = box.run("bootgram", a, "", {}, 60);
  a[0] = "moved.txt";
  const tk::Outcome across = box.run("bootgram", a, "", {}, 60);
  ASSERT_EQ(away.status, 0) << away.err;
  ASSERT_EQ(across.status, 0) << across.err;
  // Up to the replicates the output is the data's alone; the fields drawn
  // at the moved positions differ by roundings only.
  auto head = [](const std::string& out) { return out.substr(0, out.find("replicates:")); };
  EXPECT_EQ(head(across.out), head(away.out));
  // Fifteen bins of 2 km, centred from 1 to 29 km, lie within the fit lag of 30.
  EXPECT_NE(head(away.out).find("lags fitted: 1 to 15"), std::string::npos) << away.out;
  std::istringstream x(away.out.substr(away.out.find("\nN2 "))), y(across.out.substr(across.out.find("\nN2 ")));
  // Reads the rows N2, H2 and Ko only. The row after them is nu, which says "fixed" where a number
  // is expected and would put the stream into a failed state.
  for (int q = 0; q < 3; ++q) {
    std::string nx, ny;
    float fx, fy, sx, sy;
    x >> nx >> fx >> sx;
    y >> ny >> fy >> sy;
    // Drops the percentiles and the failure count, so that the next pass starts on a new row. The
    // fits must agree exactly, the standard errors to one part in a thousand.
    std::getline(x, line);
    std::getline(y, line);
    EXPECT_EQ(nx, ny);
    EXPECT_EQ(fx, fy) << nx;
    EXPECT_NEAR(sy, sx, 1e-3 * sx) << nx;
  }
}

}  // namespace
}  // namespace sv::bootgram

namespace sv::bootgram {
namespace {

// The anisotropic form on a table drawn with its major axis at 30 degrees.
class DirectionalProgram : public ::testing::Test {
 protected:
  // The table has no trend with depth, so the command line can do without detrending.
  void SetUp() override {
    testing::TableShape shape;
    shape.samples = 300;
    shape.box_deg = 0.5;
    shape.model = {0.2, 0.8, 0.3, 0.5, 2.5, 30, 0.5};
    shape.trend = 0;
    shape.seed = 8;
    box.put("a.txt", testing::culled_table(shape));
  }
  // Here --model and --free carry six entries, the last two for the angle and the ratio. One test
  // removes --directions by its position in this list, so a new option belongs at the end or that
  // test must be adjusted.
  static std::vector<std::string> args(std::vector<std::string> extra) {
    std::vector<std::string> a{"a.txt",
                               "--max-lag",
                               "30",
                               "--bins",
                               "15",
                               "--fit-lag",
                               "24",
                               "--model",
                               "0.2,0.8,0.3,0.5,0,0.7",
                               "--free",
                               "1,1,1,0,1,1",
                               "--weights",
                               "--directions",
                               "0,45,90,135",
                               "--replicates",
                               "8"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  tk::Sandbox box{"bootgram"};
};

TEST_F(DirectionalProgram, ReportsTheAngleAndTheRatioTheSameOnAnyThreads) {
  const tk::Outcome o = box.run("bootgram", args({"--json", "boot.json", "--page"}), "", {}, 60);
  ASSERT_EQ(o.status, 0) << o.err;
  // Bins of 30 / 15 = 2 km put 12 centres, from 1 to 23 km, within the fit lag of 24. Four
  // directions 45 degrees apart, each with 22.5 either side, together cover the half circle.
  for (const char* want : {"directions: 4 within 22.5 degrees either side\n",
                           "direction 135 lags fitted: 1 to 12 of 15 bins, at 1 to 23 km\n", "\njoint fit: ", "\nlo ",
                           "\nangle ", "\nratio ", "\nnu 0.5 fixed\n"})
    EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
  // Parsed as ordered_json because the plain json type sorts its keys, which would hide the order
  // in which they were written.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(box.get("boot.json"));
  std::vector<std::string> keys;
  for (auto it = j["fit"].begin(); it != j["fit"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"N2", "H2", "Ko", "nu", "lo", "angle", "ratio"}));
  for (const char* q : {"angle", "ratio"}) EXPECT_TRUE(j["bootstrap"][q]["p97.5"].is_number()) << q;
  EXPECT_EQ(j["directions"].dump(), "[0.0,45.0,90.0,135.0]");
  EXPECT_EQ(j["tolerance"], 22.5);
  EXPECT_NE(box.get("varplot.ps").find("azimuth 135"), std::string::npos);

  const tk::Outcome one = box.run("bootgram", args({}), "", {{"BOOTGRAM_THREADS", "1"}}, 60);
  const tk::Outcome two = box.run("bootgram", args({}), "", {{"BOOTGRAM_THREADS", "2"}}, 60);
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.out, o.out);
}

TEST_F(DirectionalProgram, RefusesSlipsWithOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Directions are axes, so 0 and 180 are the same one. A single direction is refused here because
  // the default codes leave both the angle and the ratio free.
  const Case cases[] = {
      {{"--model", "0.2,0.8,0.3,0.5"}, "--model: wants six values N2,H2,Ko,nu,ANGLE,RATIO with --directions"},
      {{"--model", "0.2,0.8,0.3,0.5,30"}, "--model: wants 4 values, or 6 with the angle and the ratio, not"},
      {{"--free", "1,1,1,0"}, "--free: wants six codes with --directions"},
      {{"--free", "1,1,1,0,1"}, "--free: wants 4 values, or 6 with the angle and the ratio, not \"1,1,1,0,1\""},
      {{"--model", "0.2,0.8,0.3,0.5,0,0"}, "ratio must lie inside (0, 1]"},
      {{"--model", "0.2,0.8,0.3,0.5,0,1.5"}, "ratio must lie inside (0, 1]"},
      {{"--model", "0.2,0.8,0.3,0.5,inf,0.5"}, "--model: \"0.2,0.8,0.3,0.5,inf,0.5\": angle is not a finite number"},
      {{"--tolerance", "0"}, "--tolerance: \"0\": the tolerance must be more than 0 and at most 90 degrees"},
      {{"--tolerance", "90.5"}, "the tolerance must be more than 0 and at most 90 degrees"},
      {{"--directions", "0,180"}, "--directions: \"0,180\": 0 and 180 are one direction"},
      {{"--directions", "0,x"}, "--directions: \"x\" is not a number"},
      {{"--directions", "0,90,0"}, "--directions: \"0,90,0\": 0 appears twice"},
      {{"--directions", "30"}, "--directions: one direction cannot tell the angle and the ratio; give two or more"},
  };
  for (const Case& c : cases) {
    const tk::Outcome o = box.run("bootgram", args(c.args), "", {}, 60);
    EXPECT_EQ(o.status, 2) << c.args[1] << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
  }
  // Six values without directions, and a tolerance without them.
  std::vector<std::string> plain = args({});
  // Elements 12 and 13 are --directions and its list. The assertion on element 11 stops the test
  // if the default list has shifted and the wrong pair was erased.
  plain.erase(plain.begin() + 12, plain.begin() + 14);
  ASSERT_EQ(plain[11], "--weights");
  struct Plain {
    std::vector<std::string> extra;
    const char* says;
  };
  // Each case leaves one thing that still wants directions: first the six model values, then the
  // six codes. The third shortens both, so that only the tolerance can be the cause.
  const Plain cases6[] = {
      {{"--free", "1,1,1,0"}, "--model: six values want --directions"},
      {{"--model", "0.2,0.8,0.3,0.5"}, "--free: six codes want --directions"},
      {{"--model", "0.2,0.8,0.3,0.5", "--free", "1,1,1,0", "--tolerance", "30"}, "--tolerance requires --directions"},
  };
  for (const Plain& c : cases6) {
    std::vector<std::string> a = plain;
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    const tk::Outcome o = box.run("bootgram", a, "", {}, 60);
    EXPECT_EQ(o.status, 2) << c.says << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
  // A direction with too few lags for the start index is the data's: status 1.
  const tk::Outcome o = box.run("bootgram", args({"--start-index", "14"}), "", {}, 60);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("a.txt, direction 0: --start-index 14: only 12 lags lie within the fit lag of 24 km"),
            std::string::npos)
      << o.err;
}

}  // namespace
}  // namespace sv::bootgram
