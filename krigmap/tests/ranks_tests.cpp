// krigmap under mpirun: every output the same bytes as one process's for
// any number of ranks, and a failure on one rank ending all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "console/testkit.h"

namespace sv::krigmap {
namespace {

namespace tk = testkit;

// A culled table of n samples on a smooth field and a depth trend.
std::string table(int n) {
  std::ostringstream t;
  t << R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
    << "\n";
  for (int i = 0; i < n; ++i) {
    const double lat = 44 + 0.5 * std::fmod(i * 0.618034, 1.0), lon = -125 + 0.8 * std::fmod(i * 0.414214, 1.0);
    const int depth = 100 + (i * 37) % 900;
    const double gs = 1.5 + 0.002 * depth + std::sin(9 * lat) * std::cos(7 * lon);
    char line[200];
    std::snprintf(line, sizeof line, "%.5f, %.5f, %d, 1, 60, 30, 9, %.2f, 1.2\n", lat, lon, depth, gs);
    t << line;
  }
  return t.str();
}

// An ESRI grid over the table's area, depth rising to the east.
std::string bathy() {
  std::ostringstream g;
  g << "ncols 21\nnrows 14\nxllcorner -125.1\nyllcorner 43.9\ncellsize 0.05\nnodata_value -9999\n";
  for (int j = 0; j < 14; ++j) {
    for (int i = 0; i < 21; ++i) g << (i ? " " : "") << -(1000 - 40 * i);
    g << "\n";
  }
  return g.str();
}

// Two threads a rank; under mpirun what it needs too.
tk::Env env_of(bool mpirun, const tk::Env& more) {
  tk::Env env = mpirun ? tk::mpirun_env() : tk::Env{};
  env.emplace_back("SEDVARIO_THREADS", "2");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// What a run left: its status, what it said, and every file of the sandbox.
struct Result {
  int status;
  std::string out, err;
  std::map<std::string, std::string> files;
};

class KrigmapRanks : public ::testing::Test {
 protected:
  void SetUp() override {
    box.put("t.txt", table(240));
    box.put("bathy.asc", bathy());
  }
  // Runs krigmap (under mpirun with `ranks` > 0) after clearing the
  // outputs of any earlier run.
  Result run(int ranks, const std::vector<std::string>& args, const tk::Env& more = {}) {
    for (const std::string& f : box.files())
      if (f != "t.txt" && f != "bathy.asc") std::remove(box.path(f).c_str());
    const tk::Outcome o = ranks ? box.run_under(tk::mpirun(ranks), "krigmap", args, env_of(true, more), 120)
                                : box.run("krigmap", args, "", env_of(false, more), 120);
    EXPECT_FALSE(o.timed_out) << ranks << " ranks";
    Result r{o.status, o.out, o.err, {}};
    for (const std::string& f : box.files()) r.files[f] = box.get(f);
    return r;
  }
  tk::Sandbox box{"krigmap-ranks"};
};

TEST_F(KrigmapRanks, EveryOutputIsTheSameBytesOnAnyNumberOfRanks) {
  const std::vector<std::vector<std::string>> cases{
      // 11 rows of nodes: bands of unequal height on 2 and 3 ranks.
      {"t.txt", "--model", "0.05,0.4,0.3,0.5", "--region", "-125/-124.2/44/44.5", "--spacing", "3m", "--output", "p.nc",
       "--stddev", "s.nc", "--cv", "cv.txt", "--result", "cv.json"},
      // Anisotropic, detrended, the probability map too.
      {"t.txt",
       "--model",
       "0.05,0.4,0.3,0.5,30,0.4",
       "--detrend",
       "--depth-grid",
       "bathy.asc",
       "--region",
       "-125/-124.2/44/44.5",
       "--spacing",
       "0.04/0.05",
       "--output",
       "p.nc",
       "--stddev",
       "s.nc",
       "--exceed",
       "2.5",
       "--probability",
       "x.nc",
       "--cv",
       "cv.txt",
       "--result",
       "cv.json"},
      // Two rows of nodes: on three ranks one band is empty.
      {"t.txt", "--model", "0.05,0.4,0.3,0.5,100,0.5", "--region", "-125/-124.2/44/44.05", "--spacing", "0.05",
       "--stddev", "s.nc"},
  };
  for (const auto& args : cases) {
    const Result one = run(0, args);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_GE(one.files.size(), 3u);
    for (int ranks : {1, 2, 3}) {
      const Result r = run(ranks, args);
      EXPECT_EQ(r.status, 0) << ranks << " ranks: " << r.err;
      EXPECT_EQ(r.out, one.out) << ranks << " ranks";
      EXPECT_EQ(r.err, one.err) << ranks << " ranks";
      EXPECT_EQ(r.files.size(), one.files.size()) << ranks << " ranks";
      for (const auto& [name, bytes] : one.files)
        EXPECT_TRUE(r.files.count(name) && r.files.at(name) == bytes) << name << " differs on " << ranks << " ranks";
    }
  }
}

// Whichever rank fails, and wherever (before any exchange, amid the map's
// or the cross-validation's share, after the last exchange), every rank
// ends: one line from rank 0 with the failing rank's message, the usual
// status, and no output file before the work is whole.
TEST_F(KrigmapRanks, AFailureOnAnyRankEndsEveryRankWithOneMessage) {
  const std::vector<std::string> args{"t.txt",     "--model", "0.05,0.4,0.3,0.5", "--region", "-125/-124.2/44/44.5",
                                      "--spacing", "3m",      "--output",         "p.nc",     "--cv",
                                      "cv.txt"};
  struct Case {
    std::string fail;  // rank:stage, or none
    std::vector<std::string> args;
    int status;
    std::string says;
    bool written;  // the outputs were committed before the failure
  };
  const Case cases[] = {
      {"1:start", args, 1, "krigmap: test failure on rank 1 at start\n", false},
      {"2:map", args, 1, "krigmap: test failure on rank 2 at map\n", false},
      {"0:map", args, 1, "krigmap: test failure on rank 0 at map\n", false},
      {"1:cv", args, 1, "krigmap: test failure on rank 1 at cv\n", false},
      {"2:end", args, 1, "krigmap: test failure on rank 2 at end\n", true},
      // Bad input fails alike on every rank: still one line.
      {"",
       {"none.txt", "--model", "0.05,0.4,0.3,0.5", "--cv", "cv.txt"},
       1,
       "krigmap: cannot open \"none.txt\"",
       false},
      {"", {"t.txt", "--model", "0.05,0.4,0.3,1.5", "--cv", "cv.txt"}, 2, "krigmap: --model: ", false},
  };
  for (const Case& c : cases) {
    tk::Env env;
    if (!c.fail.empty()) env.emplace_back("SEDVARIO_TEST_FAIL", c.fail);
    const Result r = run(3, c.args, env);
    EXPECT_EQ(r.status, c.status) << c.fail << " " << r.err;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.fail << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.fail << ": " << r.err;
    EXPECT_EQ(r.files.count("cv.txt") + r.files.count("p.nc"), c.written ? 2u : 0u) << c.fail;
  }
}

}  // namespace
}  // namespace sv::krigmap
