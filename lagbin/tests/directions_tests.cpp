// Directional semivariograms and the semivariogram map, as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "console/cli.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "console/testkit.h"
#include "geometry/anisotropy.h"
#include "grid/gmtgrid.h"
#include "lagbin/lagbin.h"
#include "lagbin/trend.h"
#include "samples/directional.h"
#include "samples/table.h"

namespace fs = std::filesystem;
using namespace sv::samples;
using Result = sv::testkit::Outcome;
using sv::testkit::Sandbox;

namespace {

// A culled table of n samples in a box across the date line at 40 S (both
// conventions of longitude), grain size a wave east-west and noise, so that
// the directions differ.
std::string wave_table(int n) {
  // The fixed seed makes equal calls return equal text, which lets a test build its table twice.
  // The standard does not fix the distribution's algorithm, so expected values are computed in the
  // tests rather than stored.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string t = "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  for (int i = 0; i < n; ++i) {
    const double lat = -40.5 + u(rng), east = -0.6 + 1.2 * u(rng);
    // Odd samples run past 180, even ones wrap to negative: east = 0.3 becomes 180.3 or -179.7,
    // the same meridian.
    const double lon = i % 2 ? 180.0 + east : (east > 0 ? east - 180.0 : 180.0 + east);
    // One wave is 2 pi / 15 = 0.42 degrees of longitude, roughly 36 km at 40 S, so a 40 km lag
    // takes in a whole wave.
    const float gs = static_cast<float>(3.0 + std::sin(east * 15.0) + 0.3 * u(rng));
    t += sv::fixed(lat, 9, 5) + ", " + sv::fixed(lon, 10, 5) + ", " + sv::integer(100 + i, 4) +
         ",  10,  20,  30,  40, " + sv::fixed(gs, 5, 1) + ",   1.2\n";
  }
  return t;
}

// The lagbin run: table.txt, a 40 km lag in 20 bins, no detrending, then
// the test's own options.
std::vector<std::string> args(const std::string& out, std::vector<std::string> more = {}) {
  // 40 km in 20 bins makes bins of 2 km, the width that the tests pass to the library calls. As
  // --no-detrend is already in the list, more cannot hold --detrend.
  std::vector<std::string> a = {"table.txt", out, "--max-lag", "40", "--bins", "20", "--no-detrend"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The semivariogram file of the bins, as lagbin writes it.
std::string file_of(const BinTotals& bins, float xbi) {
  // The first line counts the entries that select_bins keeps, which can be fewer than the bins
  // asked for.
  const auto entries = select_bins(bins, xbi);
  std::string f = sv::free_line(static_cast<int64_t>(entries.size())) + "\n";
  for (const Entry& e : entries) f += sv::free_line(e.x, e.y, e.n) + "\n";
  return f;
}

bool on_path(const char* name) {
  const char* p = std::getenv("PATH");
  return !sv::lagbin::find_program(name, p ? p : "").empty();
}

}  // namespace

// At 90 degrees each direction takes in every pair, so the directional files must equal the plain
// run's byte for byte, whatever the azimuth.
TEST(Directions, Tolerance90GivesTheFileOfEveryDirection) {
  // Detrending goes through tcsh. Without it the loop below still covers the runs that do not
  // detrend.
  const bool detrend = on_path("tcsh");
  Sandbox sb;
  sb.put("table.txt", wave_table(400));
  // A trend1d of the test's own (residuals by line number), as the plain run's.
  fs::create_directories(sb.path("tools"));
  sb.put("tools/trend1d", "#!/bin/sh\nawk '{ print $1, $2 - 0.001 * NR }' \"$1\"\n");
  fs::permissions(sb.path("tools/trend1d"), fs::perms::owner_all);
  // The test's folder goes first so that its trend1d wins over an installed one; the old PATH
  // stays behind it for tcsh and awk.
  const sv::testkit::Env env = {{"PATH", sb.path("tools").string() + ":" + std::getenv("PATH")}};
  for (const char* dt : detrend ? std::vector{"--no-detrend", "--detrend"} : std::vector{"--no-detrend"}) {
    SCOPED_TRACE(dt);
    std::vector<std::string> plain = {"table.txt", "sv.out", "--max-lag", "40", "--bins", "20", dt};
    const Result ref = sb.run("lagbin", plain, "", env);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = sb.get("sv.out");
    // Guards the comparisons below: two files that are both nearly empty would be equal too.
    ASSERT_GT(want.size(), 100u);
    // Element 1 is SVFILE. The later runs write elsewhere, so the reference file is left alone.
    plain[1] = "one.out";
    // A single direction keeps SVFILE's name as it is, with no _dir part.
    for (const char* more : {"--direction=17", "--direction=-100"}) {
      auto a = plain;
      a.insert(a.end(), {std::string(more), "--tolerance", "90"});
      const Result r = sb.run("lagbin", a, "", env);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(sb.get("one.out"), want) << more;
    }
    auto a = plain;
    a.insert(a.end(), {"--direction", "5,95", "--tolerance", "90"});
    ASSERT_EQ(sb.run("lagbin", a, "", env).status, 0);
    EXPECT_EQ(sb.get("one_dir5.out"), want);
    EXPECT_EQ(sb.get("one_dir95.out"), want);
  }
  // Comes last so that the checks without detrending have already run; the skip only reports what
  // was left out.
  if (!detrend) GTEST_SKIP() << "tcsh (the C shell) is not installed: the detrended runs were left out";
}

TEST(Directions, OneFilePerDirectionNamedAfterTheOutput) {
  struct Case {
    std::string out, dirs;
    std::vector<std::string> files;
    std::string err;  // each direction folded, said so
  };
  // The files stand in the order of the directions. Folding adds or takes away multiples of 180:
  // -45 gives 135, 359.5 gives 179.5, -180 gives 0. Only the last extension counts, so gs.v1.txt
  // becomes gs.v1_dir90.txt, and the dot in the folder a.b is not taken for one. The number is its
  // shortest text, 0.001 for 1e-3.
  const Case cases[] = {
      {"gs.var", "0,45,22.5", {"gs_dir0.var", "gs_dir45.var", "gs_dir22.5.var"}, ""},
      {"gs", "45 200", {"gs_dir45", "gs_dir20"}, "lagbin: --direction: 200 taken as 20\n"},
      {"out.d/gs.v1.txt",
       "-90,359.5",
       {"out.d/gs.v1_dir90.txt", "out.d/gs.v1_dir179.5.txt"},
       "lagbin: --direction: -90 taken as 90\nlagbin: --direction: 359.5 taken as 179.5\n"},
      {"gs.var", "-45", {"gs.var"}, "lagbin: --direction: -45 taken as 135\n"},
      {"a.b/gs", "-180,1e-3", {"a.b/gs_dir0", "a.b/gs_dir0.001"}, "lagbin: --direction: -180 taken as 0\n"},
  };
  const std::string text = wave_table(300);
  // Read in a sandbox of its own, so that t.txt does not turn up in the listings compared below.
  const Samples s = [&] {
    Sandbox sb;
    sb.put("t.txt", text);
    return read_table(sb.path("t.txt").string());
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + " " + c.dirs);
    Sandbox sb;
    sb.put("table.txt", text);
    fs::create_directories(sb.path("out.d"));
    fs::create_directories(sb.path("a.b"));
    const Result r = sb.run("lagbin", args(c.out, {"--direction", c.dirs}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    // The listing must match exactly: with several directions, a file under the plain SVFILE name
    // would fail the test.
    std::set<std::string> want = {"table.txt"};
    want.insert(c.files.begin(), c.files.end());
    EXPECT_EQ(sb.files(), want);
    // The tokens are views into c.dirs, which has to stay alive while they are used.
    const std::vector<std::string_view> toks = sv::option_tokens(c.dirs);
    std::vector<double> dirs;
    for (std::string_view t : toks) dirs.push_back(std::stod(std::string(t)));
    // Takes the directions unfolded and returns one set of bins for each, in the same order, so
    // bins[d] belongs to files[d]. 22.5 is the tolerance used when none is given.
    const auto bins = bin_pairs_directional(s.lat, s.lon, s.gs, 2.0f, 20, dirs, 22.5);
    for (size_t d = 0; d < c.files.size(); ++d) {
      EXPECT_EQ(sb.get(c.files[d]), file_of(bins[d], 2.0f)) << c.files[d];
      EXPECT_NE(r.out.find("direction " + sv::num(sv::lagbin::folded_direction(dirs[d])) +
                           " +- 22.5 degrees: " + c.files[d] + "\n"),
                std::string::npos)
          << r.out;
    }
  }
  // The directions do differ: the wave runs east-west.
  const auto ns = bin_pairs_directional(s.lat, s.lon, s.gs, 2.0f, 20, std::vector{0.0, 90.0}, 22.5);
  // Bin 5 holds lags of 8 to 10 km. Sum over count is its semivariance, and north-south it must be
  // less than half of the east-west one; otherwise the file checks could pass with the direction
  // ignored.
  EXPECT_LT(ns[0].sum[5].value() / ns[0].count[5], 0.5 * ns[1].sum[5].value() / ns[1].count[5]);
}

TEST(Directions, SlipsStopWithStatus2AndWriteNothing) {
  struct Case {
    std::vector<std::string> more;
    const char* err;
  };
  // Each text is matched as the start of the message, so some are cut short.
  const Case cases[] = {
      {{"--direction", "0", "--tolerance", "0"},
       "lagbin: --tolerance: \"0\": the tolerance must be more than 0 and at most 90 degrees"},
      {{"--direction", "0", "--tolerance", "91"},
       "lagbin: --tolerance: \"91\": the tolerance must be more than 0 and at most 90 degrees"},
      {{"--direction", "0", "--tolerance", "NaN"}, "lagbin: --tolerance: \"NaN\": the tolerance must be"},
      {{"--tolerance", "10"}, "lagbin: --tolerance requires --direction"},
      {{"--direction", "north"}, "lagbin: --direction: \"north\" is not a number"},
      {{"--direction", "0,Inf"}, "lagbin: --direction: \"0,Inf\": a direction must be a finite number of degrees"},
      {{"--direction", "10,190"}, "lagbin: --direction: \"10,190\": 10 and 190 are one direction"},
      {{"--direction", ""}, "lagbin: --direction: wants at least one direction"},
      // A fold is not said when the command line is refused: one line only.
      {{"--direction", "200", "--tolerance", "0"}, "lagbin: --tolerance: \"0\": the tolerance must be"},
      {{"--map-bins", "4"}, "lagbin: --map-bins requires --map"},
      {{"--map", "m.nc", "--map-bins", "0"},
       "lagbin: --map-bins: \"0\": the map's cells each way must be from 1 to 500"},
      {{"--map", "m.nc", "--map-bins", "501"}, "lagbin: --map-bins: \"501\""},
  };
  // One sandbox serves all cases, since a refused command line leaves nothing behind that could
  // disturb the next.
  Sandbox sb;
  sb.put("table.txt", wave_table(50));
  for (const Case& c : cases) {
    const Result r = sb.run("lagbin", args("sv.out", c.more));
    EXPECT_EQ(r.status, 2) << c.err;
    // rfind from position 0 finds the text only at the very start, which makes this a prefix test.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sb.files(), std::set<std::string>{"table.txt"});
  }
}

TEST(Directions, NoOutputOverTheInputNorOverAnother) {
  struct Case {
    std::vector<std::string> args;
    const char* err;  // a part of the one line on standard error
  };
  // The names to compare are the final ones. In the first case gs.var is harmless, but with
  // direction 90 it becomes the input's own name; in the last, the map meets a file named after
  // direction 45. The third shows that two spellings of one path count as the same file.
  const Case cases[] = {
      {{"gs_dir90.var", "gs.var", "--max-lag", "40", "--bins", "20", "--no-detrend", "--direction", "0,90"},
       "will not write \"gs_dir90.var\" over the input"},
      {args("sv.out", {"--map", "table.txt"}), "will not write \"table.txt\" over the input"},
      {args("sv.out", {"--map", "./sv.out"}), "two outputs of the run are both \"sv.out\" and \"./sv.out\""},
      {args("gs", {"--direction", "0,45", "--map", "gs_dir45"}), "two outputs of the run are both \"gs_dir45\""},
  };
  Sandbox sb;
  const std::string t = wave_table(50);
  sb.put("table.txt", t);
  sb.put("gs_dir90.var", t);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = sb.run("lagbin", c.args);
    // Status 1, not the 2 of a refused command line: these clashes are found by the run, after the
    // parse has accepted every option.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("mean grain size"), std::string::npos) << r.out;
    EXPECT_EQ(sb.files(), (std::set<std::string>{"table.txt", "gs_dir90.var"}));
    // The listing alone cannot show an overwritten file, so the content is compared too.
    EXPECT_EQ(sb.get("gs_dir90.var"), t);
  }
}

TEST(Map, AGridOfOffsetsInKmBesideTheSemivariogram) {
  Sandbox sb;
  sb.put("table.txt", wave_table(300));
  const Samples s = read_table(sb.path("table.txt").string());
  // The reference without a map: asking for one must not change the semivariogram file.
  ASSERT_EQ(sb.run("lagbin", args("plain.out")).status, 0);
  struct Case {
    std::vector<std::string> more;
    int half;
  };
  // Without --map-bins the half-width is the number of bins, 20, which gives 40 x 40 cells.
  const Case cases[] = {{{"--map", "m.nc"}, 20}, {{"--map", "m.nc", "--map-bins", "3"}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.half);
    const Result r = sb.run("lagbin", args("sv.out", c.more));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sb.get("sv.out"), sb.get("plain.out"));
    const std::string side = std::to_string(2 * c.half);
    EXPECT_NE(r.out.find("semivariogram map: m.nc, " + side + " x " + side + " cells of 2 km\n"), std::string::npos)
        << r.out;

    sv::GmtGrid g(sb.path("m.nc").string());
    EXPECT_EQ(g.title(), "semivariogram map");
    EXPECT_EQ(g.x_name(), "east offset [km]");
    EXPECT_EQ(g.y_name(), "north offset [km]");
    EXPECT_EQ(g.z_name(), "semivariance [phi^2]");
    ASSERT_EQ(g.layout().ncols, 2 * c.half);
    ASSERT_EQ(g.layout().nrows, 2 * c.half);
    EXPECT_EQ(g.layout().xinc, 2.0);
    // With half = 20 the first cell spans -40 to -38 km and its centre is -39; the northernmost
    // row is centred on +39.
    EXPECT_EQ(g.west(), 1.0 - 2.0 * c.half);  // the centre of the first cell
    EXPECT_EQ(g.north(), 2.0 * c.half - 1.0);
    sv::DepthGrid nodes;
    g.read(0, g.layout().ncols - 1, 0, g.layout().nrows - 1, nodes);
    // Computed from the same table with the run's 2 km cells. The loop compares node k with
    // gamma[k], so the order of rows and columns is tested along with the values.
    const SemivariogramMap m = semivariogram_map(s.lat, s.lon, s.gs, 2.0, c.half);
    ASSERT_EQ(nodes.floats.size(), m.gamma.size());
    int values = 0;
    for (size_t k = 0; k < m.gamma.size(); ++k) {
      // The nodes are read back as floats, so the double is narrowed first; only then can the
      // comparison be exact.
      const float want = static_cast<float>(m.gamma[k]);
      // A cell without a semivariance is NaN, which equals nothing, itself included, and so needs
      // a test of its own.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(nodes.floats[k])) << k;
      } else {
        EXPECT_EQ(nodes.floats[k], want) << k;
        ++values;
      }
    }
    // A map of nothing but NaN would pass the loop, so at least one cell must hold a number.
    EXPECT_GT(values, 0);
  }
}

// The number of threads may change only the speed. 2000 samples make 1,999,000 pairs, and however
// these are shared out, the files must agree to the byte.
TEST(Directions, SameBytesFromOneAndTwoThreads) {
  Sandbox sb;
  sb.put("table.txt", wave_table(2000));
  for (const char* threads : {"1", "2"}) {
    const Result r = sb.run("lagbin",
                            args(std::string("t") + threads + ".out",
                                 {"--direction", "0,60,120", "--map", std::string("t") + threads + ".nc"}),
                            "", {{"LAGBIN_THREADS", threads}});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const char* f : {"_dir0.out", "_dir60.out", "_dir120.out", ".nc"}) {
    // Rules out a match between two files that are empty or hold next to nothing.
    EXPECT_GT(sb.get(std::string("t1") + f).size(), 50u) << f;
    EXPECT_EQ(sb.get(std::string("t1") + f), sb.get(std::string("t2") + f)) << f;
  }
}
