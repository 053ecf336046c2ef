/*
 * Runs the krigmap program as a user would, in a sandbox directory with made-up samples, and
 * judges it by its exit status, its printed text and the files it leaves. Grids are read back
 * through the gmt command, so these tests need GMT on the path and check that another program
 * understands the files. The expected counts follow from the formulas in table() and bathy(), so a
 * change there changes numbers in several tests. Where a test runs the program more than once with
 * the same output names, it must read the files before the next run replaces them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console/format.h"
#include "console/testkit.h"
#include "grid/nodes.h"
#include "kriging/kriging.h"
#include "krigmap/run.h"

namespace sv::krigmap {
namespace {

namespace tk = testkit;

// A culled table of n samples on a smooth field plus a depth trend; every
// 13th record lacks its grain size and every 17th its depth.
std::string table(int n) {
  std::ostringstream t;
  t << R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
    << "\n";
  // Steps by an irrational-looking fraction, modulo 1, scatter the positions evenly without a
  // random generator, so each run sees the same table. Of 300 records, 23 lack the grain size (i =
  // 4, 17, ..., 290), which leaves the 277 samples the tests expect.
  for (int i = 0; i < n; ++i) {
    const double lat = 44 + 0.5 * std::fmod(i * 0.618034, 1.0), lon = -125 + 0.8 * std::fmod(i * 0.414214, 1.0);
    const int depth = i % 17 == 5 ? -99 : 100 + (i * 37) % 900;
    // A record without a depth still has a valid grain size, its trend taken at 400, so that only
    // a detrended run must drop it. The values stay between 0.7 and 4.5.
    const double gs =
        i % 13 == 4 ? -99 : 1.5 + 0.002 * (depth < 0 ? 400 : depth) + std::sin(9 * lat) * std::cos(7 * lon);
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
    // Values go from -1000 in the first column to -200 in the last, as elevations, so the depths
    // are 1000 down to 200. All 14 rows are alike, and only the first column holds the text
    // "-1000", which a later test replaces.
    for (int i = 0; i < 21; ++i) g << (i ? " " : "") << -(1000 - 40 * i);
    g << "\n";
  }
  return g.str();
}

// GoogleTest builds a new fixture for each test, so every test starts with a sandbox holding just
// t.txt and bathy.asc, and no test sees another's outputs.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    box.put("t.txt", table(300));
    box.put("bathy.asc", bathy());
  }
  tk::Outcome run(const std::vector<std::string>& args, const tk::Env& env = {}) {
    return box.run("krigmap", args, "", env, 60);
  }
  tk::Sandbox box{"krigmap"};
};

// The values of a grid as GMT reads them back: lon lat value per node.
std::vector<std::array<double, 3>> gmt_nodes(const std::string& grid) {
  // Error text joins the same stream. A line that does not split into two numbers and a word is
  // dropped, so when gmt fails the list comes back short or empty, and callers check its size
  // before they trust its values.
  const std::string cmd = "gmt grd2xyz " + grid + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::array<double, 3>> out;
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) {
    std::array<double, 3> v{};
    char z[64];
    if (std::sscanf(buf, "%lf %lf %63s", &v[0], &v[1], z) == 3) {
      // strtod takes "NaN" as well as numbers, so nodes without a prediction stay in the list and
      // keep their place in the order.
      v[2] = std::strtod(z, nullptr);
      out.push_back(v);
    }
  }
  pclose(p);
  return out;
}

// The text of grdinfo, for searching. It is empty when the command could not be started.
std::string gmt_info(const std::string& grid) {
  FILE* p = popen(("gmt grdinfo " + grid + " 2>&1").c_str(), "r");
  std::string s;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) s += buf;
  if (p) pclose(p);
  return s;
}

TEST_F(Program, WritesGridsGmtReadsBackAndTheSameBytesOnAnyThreadCount) {
  const std::vector<std::string> args{"t.txt",     "--model", "0.05,0.4,0.3,0.5", "--region", "-125/-124.2/44/44.5",
                                      "--spacing", "3m",      "--output",         "p.nc",     "--stddev",
                                      "s.nc",      "--cv",    "cv.txt",           "--result", "cv.json"};
  // A spacing of 3m is 3/60 = 0.05 degrees, so the region has 0.8/0.05 + 1 = 17 columns and
  // 0.5/0.05 + 1 = 11 rows, 187 nodes in all.
  const tk::Outcome one = run(args, {{"KRIGMAP_THREADS", "1"}});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err, "");
  for (const char* want :
       {"records without a grain size left out: 23\n", "samples kriged: 277\n",
        "map: 17 x 11 nodes over -125/-124.2/44/44.5 every 0.05/0.05 degrees; without a prediction: 0\n",
        "cross-validation: n = 277, mean error = "})
    EXPECT_NE(one.out.find(want), std::string::npos) << want << "\n" << one.out;
  // Kept in memory now, because the run with two threads writes to the same names.
  const std::string p1 = box.get("p.nc"), s1 = box.get("s.nc"), cv1 = box.get("cv.txt"), j1 = box.get("cv.json");
  const tk::Outcome two = run(args, {{"KRIGMAP_THREADS", "2"}});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(box.get("cv.txt"), cv1);
  EXPECT_EQ(box.get("cv.json"), j1);
  EXPECT_EQ(box.get("p.nc"), p1);
  EXPECT_EQ(box.get("s.nc"), s1);
  // The exact set of names also shows that no file written aside is left behind after the commit.
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "bathy.asc", "p.nc", "s.nc", "cv.txt", "cv.json"}));

  // GMT reads the region, spacing, registration, names and every value.
  const std::string info = gmt_info(box.path("p.nc").string());
  for (const char* want :
       {"Gridline node registration used", "x_min: -125 x_max: -124.2 x_inc: 0.05", "y_min: 44 y_max: 44.5 y_inc: 0.05",
        "n_columns: 17", "n_rows: 11", "Title: Kriged mean grain size", "name: mean grain size"})
    EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
  const auto nodes = gmt_nodes(box.path("p.nc").string()), errs = gmt_nodes(box.path("s.nc").string());
  ASSERT_EQ(nodes.size(), 187u);
  ASSERT_EQ(errs.size(), 187u);
  for (size_t k = 0; k < nodes.size(); ++k) {
    EXPECT_TRUE(std::isfinite(nodes[k][2]) && nodes[k][2] > 0 && nodes[k][2] < 6) << nodes[k][2];
    EXPECT_TRUE(errs[k][2] >= 0 && errs[k][2] < std::sqrt(0.9)) << errs[k][2];
  }
  // The north-west corner comes first, as GMT lists a grid.
  EXPECT_EQ(nodes[0][0], -125);
  EXPECT_EQ(nodes[0][1], 44.5);

  // The cross-validation table and its summary agree.
  std::istringstream cv(cv1);
  std::string line;
  // The header is taken off first, so that the loop below counts samples only.
  std::getline(cv, line);
  EXPECT_EQ(line, "# lon lat measured predicted stderr z");
  int rows = 0;
  double sz2 = 0;
  while (std::getline(cv, line)) {
    double lon, lat, m, p, se, z;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &lon, &lat, &m, &p, &se, &z), 6) << line;
    // The measured value is printed as the single-precision number it is;
    // read back as one, it gives z to the last bits.
    const std::string measured = line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1));
    // The substring ends at the line's third space, so what follows its last space is the measured
    // value alone. For a line starting "-124.7 44.2 2.31 " that is "2.31", 4 characters. A float
    // widened to double and printed in full would run past the 12 allowed.
    EXPECT_LE(measured.size() - measured.rfind(' ') - 1, 12u) << line;
    // Without this step m would be the double nearest to the decimal text, which can differ from
    // the float by more than the 1e-12 that z is held to.
    m = static_cast<float>(m);
    EXPECT_NEAR(z, (m - p) / se, 1e-12 * (1 + std::fabs(z)));
    sz2 += z * z;
    ++rows;
  }
  EXPECT_EQ(rows, 277);
  const nlohmann::json j = nlohmann::json::parse(j1);
  EXPECT_EQ(j["n"], 277);
  // The summary's mean of z squared is recomputed from the printed rows, so the table must carry
  // enough digits to reproduce it.
  EXPECT_NEAR(j["mean_z2"].get<double>(), sz2 / rows, 1e-12);
}

// A ratio of 1 at any angle is today's isotropic run to the byte. An
// anisotropic map (its nodes walked by rows, or by columns for an axis near
// north) holds at every node what the kriging gives there, the same bytes on
// any thread count, from --model or a fit file, and names its angle and ratio.
TEST_F(Program, AnisotropicModel) {
  const std::vector<std::string> base{"t.txt",     "--region", "-125/-124.2/44/44.5",
                                      "--spacing", "3m",       "--output",
                                      "p.nc",      "--stddev", "s.nc",
                                      "--cv",      "cv.txt",   "--result",
                                      "cv.json"};
  // Puts the extra options after the common ones. The base names no model, so each caller has to
  // add --model or --fit.
  const auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), base.begin(), base.end());
    return extra;
  };
  // Everything a run produces, the printed text included. The defaulted comparison covers all five
  // members, so two equal Outputs mean equal bytes throughout.
  struct Outputs {
    std::string out, p, s, cv, json;
    bool operator==(const Outputs&) const = default;
  };
  const auto outputs = [&](const std::vector<std::string>& args, const char* threads) {
    const tk::Outcome o = run(args, {{"KRIGMAP_THREADS", threads}});
    // A lambda that returns a value cannot use ASSERT_EQ, which returns nothing on failure, so a
    // failed run is recorded and the files are read anyway.
    EXPECT_EQ(o.status, 0) << o.err;
    return Outputs{o.out, box.get("p.nc"), box.get("s.nc"), box.get("cv.txt"), box.get("cv.json")};
  };
  const Outputs iso = outputs(with({"--model", "0.05,0.4,0.3,0.5"}), "2");
  // The printed text is compared too, so a ratio of 1 must leave the angle and the ratio out of
  // the model line and the summary, whatever angle was given.
  EXPECT_TRUE(iso == outputs(with({"--model", "0.05,0.4,0.3,0.5,0,1"}), "2"));
  EXPECT_TRUE(iso == outputs(with({"--model", "0.05,0.4,0.3,0.5,63,1"}), "1"));
  EXPECT_FALSE(nlohmann::json::parse(iso.json)["model"].contains("angle"));

  // The same samples and nodes are built inside the test, to krige each node directly and hold the
  // program's map against the result.
  const Data d = load(box.path("t.txt").string(), false);
  const NodeLayout layout = node_layout({-125, -124.2, 44, 44.5}, parse_spacing("3m"));
  // Traced through walk_columns, with ratio 0.4 and mid-latitude 44.25: at 30 degrees ex = 0.608
  // and ey = 0.889, and 0.608 * 0.05 = 0.0304 is below 0.889 * 0.0358 = 0.0318, so columns. At 90
  // degrees ex = 1 and ey = 0.4, and 0.05 is not below 0.0143, so rows. The margin at 30 is small:
  // another region or spacing may turn it to rows, and the column walk would go untested here.
  for (const double angle : {30.0, 90.0}) {  // here by columns, and by rows
    const std::string model = "0.05,0.4,0.3,0.5," + num(angle) + ",0.4";
    const Outputs one = outputs(with({"--model", model}), "1");
    EXPECT_NE(one.out.find("model: N2 = 0.05, H2 = 0.4, Ko = 0.3, nu = 0.5, angle = " + num(angle) + ", ratio = 0.4\n"),
              std::string::npos)
        << one.out;
    // Guards against an angle and ratio that are read and printed but never reach the kriging.
    EXPECT_NE(one.p, iso.p);
    EXPECT_NE(one.cv, iso.cv);
    const nlohmann::json j = nlohmann::json::parse(one.json)["model"];
    EXPECT_EQ(j["angle"], angle);
    EXPECT_EQ(j["ratio"], 0.4);
    EXPECT_TRUE(one == outputs(with({"--model", model}), "2")) << angle;

    // GMT lists the nodes from the north-west corner, row by row.
    const Kriger kr(d.lat, d.lon, d.value, Model{0.05, 0.4, 0.3, 0.5, angle, 0.4}, {32, HUGE_VAL});
    Kriger::Work w;
    const auto nodes = gmt_nodes(box.path("p.nc").string()), errs = gmt_nodes(box.path("s.nc").string());
    ASSERT_EQ(nodes.size(), static_cast<size_t>(layout.nodes()));
    ASSERT_EQ(errs.size(), nodes.size());
    // Runs along GMT's list while jr counts the layout's rows down from the northernmost, since
    // the layout numbers them from the south.
    size_t k = 0;
    for (int64_t jr = layout.ny - 1; jr >= 0; --jr)
      for (int64_t i = 0; i < layout.nx; ++i, ++k) {
        const Estimate e = kr.at(layout.lat(jr), layout.lon(i), kr.size(), w);
        // The predictions are stored in single precision, so both sides are narrowed to float and
        // must then agree exactly, with no tolerance. This holds only while the Kriger above has
        // the same neighbourhood as a run that names none.
        EXPECT_EQ(static_cast<float>(nodes[k][2]), static_cast<float>(e.value)) << angle << ": " << i << " " << jr;
        EXPECT_EQ(static_cast<float>(errs[k][2]), static_cast<float>(e.se)) << angle << ": " << i << " " << jr;
      }
  }
  box.put("fit.json", R"({"N2": {"value": 0.05, "error": 0.01}, "H2": {"value": 0.4, "error": 0.1},)"
                      R"( "Ko": {"value": 0.3, "error": 0.1}, "nu": {"value": 0.5, "error": 0.1},)"
                      R"( "angle": {"value": 0, "error": 5}, "ratio": {"value": 0.4, "error": 0.1}})");
  // Equal printed text means the output does not tell whether the model came from a file or the
  // command line. The thread counts differ as well, so this also covers the column walk that angle
  // 0 selects.
  const Outputs fit = outputs(with({"--fit", "fit.json"}), "2");
  EXPECT_TRUE(fit == outputs(with({"--model", "0.05,0.4,0.3,0.5,0,0.4"}), "1"));
}

TEST_F(Program, DetrendsAgainstDepthFromTheGrid) {
  const tk::Outcome o =
      run({"t.txt", "--model", "0.05,0.4,0.3,0.5", "--detrend", "--depth-grid", "bathy.asc", "--region",
           "-125.3/-124.2/44/44.5", "--spacing", "0.1", "--output", "p.nc", "--max-distance", "20"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The table has 18 records without a depth, but two of them (i = 56 and 277) also lack the grain
  // size and are already counted there. That leaves 16, and 277 - 16 = 261 samples.
  for (const char* want :
       {"records without a water depth left out: 16\n", "samples kriged: 261\n", "depth line: gs = "})
    EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
  // West of the grid no node has a depth.
  const auto nodes = gmt_nodes(box.path("p.nc").string());
  ASSERT_EQ(nodes.size(), 12u * 6u);
  // The nodes at -125.3 and -125.2 must be NaN and those from -125.1 on must not. The limit lies
  // halfway between two nodes, so rounding in a longitude cannot change a node's side. The
  // equality also shows that --max-distance 20 blanks no node here.
  for (const auto& n : nodes) EXPECT_EQ(std::isnan(n[2]), n[0] < -125.15) << n[0] << " " << n[1] << " " << n[2];
}

// A depth grid in 0..360 degrees of longitude gives the nodes the depths
// the same grid in -180..180 gives them.
TEST_F(Program, DepthGridInEitherLongitudeConvention) {
  std::string east = bathy();
  // The 16 characters are exactly the old entry, and 234.9 is -125.1 + 360, the same meridian.
  east.replace(east.find("xllcorner -125.1"), 16, "xllcorner 234.9");
  box.put("east.asc", east);
  // Each call overwrites p.nc, so the nodes are read back and returned before the next grid is
  // tried.
  const auto map = [&](const std::string& grid) {
    const tk::Outcome o =
        run({"t.txt", "--model", "0.05,0.4,0.3,0.5", "--detrend", "--depth-grid", grid, "--region",
             "-125.3/-124.2/44/44.5", "--spacing", "0.1", "--output", "p.nc", "--max-distance", "20"});
    EXPECT_EQ(o.status, 0) << o.err;
    return gmt_nodes(box.path("p.nc").string());
  };
  const auto west = map("bathy.asc"), other = map("east.asc");
  ASSERT_EQ(other.size(), west.size());
  size_t deep = 0;
  for (size_t k = 0; k < west.size(); ++k) {
    // NaN is unequal to itself, so missing nodes are compared by isnan and only the others by
    // value.
    EXPECT_EQ(std::isnan(other[k][2]), std::isnan(west[k][2])) << k;
    if (!std::isnan(west[k][2])) {
      EXPECT_EQ(other[k][2], west[k][2]) << k;
    }
    deep += !std::isnan(other[k][2]);
  }
  // Ten of the twelve columns lie on the grid. The count keeps the loop from passing on two maps
  // that are both blank.
  EXPECT_EQ(deep, 10u * 6u);

  // Land 99 m high is a depth of -99 m, not a node without a depth.
  std::string land = bathy();
  // Turns the first column of all 14 rows into land. The search starts over each time and ends
  // because "99" brings in no new match. The height is chosen so that the depth becomes -99, the
  // number that marks a missing depth in the sample table: a grid's depth must not be tested
  // against that mark.
  for (size_t at = land.find("-1000"); at != std::string::npos; at = land.find("-1000")) land.replace(at, 5, "99");
  box.put("land.asc", land);
  const auto high = map("land.asc");
  ASSERT_EQ(high.size(), west.size());
  size_t on_land = 0;
  for (size_t k = 0; k < high.size(); ++k)
    if (std::fabs(high[k][0] + 125.1) < 1e-9) {  // the grid's first column, all land
      EXPECT_FALSE(std::isnan(high[k][2])) << k;
      ++on_land;
    }
  // One node for each of the six rows, so the check above did run.
  EXPECT_EQ(on_land, 6u);
}

// Without --region the map covers every sample, its edges whole multiples
// of the spacing; the pole is one point, whose row holds one value, and
// samples near it are warned of; one neighbour is one.
TEST_F(Program, DefaultRegionPolesAndWords) {
  const Data d = load(box.path("t.txt").string(), false);
  // Three kinds of spacing: one that does not divide the samples' extent, one in minutes, and one
  // that differs between east-west and north-south, so that mixed-up axes would show.
  for (const char* spacing : {"0.07", "3m", "0.1/0.03"}) {
    const tk::Outcome o = run({"t.txt", "--model", "0.05,0.4,0.3,0.5", "--spacing", spacing, "--output", "p.nc"});
    ASSERT_EQ(o.status, 0) << o.err;
    const size_t at = o.out.find("nodes over ");
    ASSERT_NE(at, std::string::npos) << o.out;
    Region r;
    ASSERT_EQ(std::sscanf(o.out.c_str() + at, "nodes over %lf/%lf/%lf/%lf", &r.w, &r.e, &r.s, &r.n), 4) << o.out;
    const Spacing sp = parse_spacing(spacing);
    // The first sample lies at -125, 44. With 0.07, -125/0.07 = -1785.7 goes down to -1786, a west
    // edge of -125.02, while with 3m it is already the multiple -2500 and the edge stays at -125.
    for (const auto& [v, inc] : {std::pair{r.w, sp.dx}, {r.e, sp.dx}, {r.s, sp.dy}, {r.n, sp.dy}})
      EXPECT_NEAR(v / inc, std::nearbyint(v / inc), 1e-9) << spacing << ": " << v;
    // No tolerance here: an edge printed even slightly inside the outermost sample fails.
    for (size_t i = 0; i < d.lat.size(); ++i) {
      EXPECT_TRUE(d.lon[i] >= r.w && d.lon[i] <= r.e && d.lat[i] >= r.s && d.lat[i] <= r.n)
          << spacing << ": " << d.lat[i] << " " << d.lon[i] << " off " << o.out;
    }
    EXPECT_EQ(o.out.find("99999"), std::string::npos) << o.out;  // no digits of rounding
  }

  std::ostringstream polar;
  polar << R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
        << "\n";
  for (int i = 0; i < 40; ++i)
    polar << 78 + 0.28 * (i % 40) << ", " << -180 + 37 * i % 360 << ", 300, 1, 60, 30, 9, " << 2 + 0.05 * (i % 7)
          << ", 1.2\n";
  // Latitudes run from 78 in steps of 0.28, so the samples with i = 8 to 39 lie above 80 degrees:
  // the 32 that the warning counts.
  box.put("polar.txt", polar.str());
  const tk::Outcome o = run({"polar.txt", "--model", "0.05,0.4,0.01,0.5", "--region", "-180/180/80/90", "--spacing",
                             "30/2", "--neighbours", "1", "--output", "p.nc"});
  // The warning goes to the error stream but the run still succeeds.
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "krigmap: warning: 32 samples lie poleward of 80 degrees, where the flat-earth distance "
            "misjudges distances\n");
  // Counts the nodes of the row at 90 degrees and holds each to the first one's value. 360/30 + 1
  // = 13 nodes, the first and last being the same meridian. They agree because chunk_points gives
  // all of them the row's first longitude; with a single neighbour, differing longitudes could
  // pick different samples.
  size_t pole = 0;
  double first = NAN;
  for (const auto& n : gmt_nodes(box.path("p.nc").string()))
    if (n[1] == 90) {
      if (pole++ == 0) first = n[2];
      EXPECT_EQ(n[2], first) << n[0];
    }
  EXPECT_EQ(pole, 13u);
  const std::string info = gmt_info(box.path("p.nc").string());
  EXPECT_NE(info.find(", 1 neighbour"), std::string::npos) << info;
  EXPECT_EQ(info.find("1 neighbours"), std::string::npos) << info;
}

// Pairs of samples at 25 positions: each left out is predicted with a
// finite standard error above the nugget's, and every z counts.
TEST_F(Program, CrossValidationAtRepeatedPositions) {
  std::ostringstream t;
  t << R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
    << "\n";
  for (int i = 0; i < 50; ++i)
    t << 44 + 0.02 * (i / 2 % 5) << ", " << -125 + 0.03 * (i / 10) << ", 300, 1, 60, 30, 9, " << 2 + 0.1 * (i % 3)
      << ", 1.2\n";
  // Samples i and i + 1, for even i, share a position but differ in value, as i % 3 changes
  // between them. Leaving one out therefore keeps a sample at distance zero from the point to
  // predict.
  box.put("pairs.txt", t.str());
  const tk::Outcome o = run({"pairs.txt", "--model", "0.05,0.4,0.3,0.5", "--cv", "cv.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("cross-validation: n = 50, "), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("positive standard error"), std::string::npos) << o.out;
  std::istringstream cv(box.get("cv.txt"));
  std::string line;
  std::getline(cv, line);
  int rows = 0;
  while (std::getline(cv, line)) {
    double lon, lat, m, p, se, z;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &lon, &lat, &m, &p, &se, &z), 6) << line;
    // The nugget variance is 0.05. An exact copy of the twin's value would give a standard error
    // of 0 and no finite z, which is why the bound is strict.
    EXPECT_TRUE(std::isfinite(z) && se > std::sqrt(0.05)) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 50);
}

TEST_F(Program, RefusesWithOneLineAndWritesNothing) {
  // Lacks nu on purpose. Cases that use it beside --model must be refused before that is noticed.
  box.put("fit.json", R"({"fit": {"N2": 0.2, "H2": 0.8, "Ko": 0.15}})");
  const std::vector<std::string> base{"t.txt", "--spacing", "0.1", "--output", "p.nc"};
  struct Case {
    std::vector<std::string> args;
    const char* says;
    int status = 1;  // 2: the command line itself is wrong
  };
  // Adds options to a map run that lacks only its model. Cases that need an option of the base
  // changed or absent spell out their whole command line.
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  box.put("ratio.json", R"({"fit": {"N2": 0.2, "H2": 0.8, "Ko": 0.15, "nu": 0.5, "angle": 30, "ratio": 1.5}})");
  box.put("angle.json", R"({"fit": {"N2": 0.2, "H2": 0.8, "Ko": 0.15, "nu": 0.5, "angle": 30}})");
  // The status follows where the fault lies, not what it is: a ratio of 1.5 gives 2 from --model
  // but 1 from ratio.json. The spacing of 0.1s is well formed, yet over 360 by 160 degrees it asks
  // for about 12,960,001 x 5,760,001 nodes, far above 1e+08, so it is refused with status 1.
  const Case cases[] = {
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "-124/-125/44/45"}),
       "--region: \"-124/-125/44/45\": W = -124 is not below E = -125", 2},
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "-125/-124/45/45"}), "S = 45 is not below N = 45", 2},
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "0/1/0"}), "--region: \"0/1/0\": wants W/E/S/N", 2},
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "x/1"}), "wants W/E/S/N", 2},  // counted before read
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "0/1/nan/1"}), "\"nan\" is not a finite number", 2},
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "0/1/-91/1"}), "latitudes lie within -90 to 90", 2},
      {with({"--model", "0.2,0.8,0.15,0.5", "--region", "-180/181/0/1"}), "more than 360 degrees of longitude", 2},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--spacing", "0", "--output", "p.nc"}, "not a positive spacing", 2},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--spacing", "0.1s", "--region", "-180/180/-80/80", "--output", "p.nc"},
       "at most 1e+08"},
      {with({"--model", "0.2,0.8,0.15,0.5", "--neighbours", "0"}), "--neighbours: \"0\": at least 1", 2},
      {with({"--model", "-0.1,0.8,0.15,0.5"}), "--model: \"-0.1,0.8,0.15,0.5\": N2 must not be negative", 2},
      {with({"--model", "0.2,0,0.15,0.5"}), "H2 must be positive", 2},
      {with({"--model", "0.2,0.8,0,0.5"}), "Ko must be positive", 2},
      {with({"--model", "0.2,0.8,0.15,1"}), "nu must lie inside (0, 1)", 2},
      {with({"--model", "0.2,0.8,0.15"}), "--model: wants 4 values", 2},
      {with({"--model", "0.2,0.8,0.15,0.5,30"}), "--model: wants 4 values, or 6 with the angle and the ratio", 2},
      {with({"--model", "0.2,0.8,0.15,0.5,30,0"}), "--model: \"0.2,0.8,0.15,0.5,30,0\": ratio must lie inside (0, 1]",
       2},
      {with({"--model", "0.2,0.8,0.15,0.5,30,1.5"}), "ratio must lie inside (0, 1]", 2},
      {with({"--model", "0.2,0.8,0.15,0.5,nan,0.5"}), "--model: \"0.2,0.8,0.15,0.5,nan,0.5\": angle is not a finite",
       2},
      {with({"--fit", "ratio.json"}), "\"ratio.json\": ratio must lie inside (0, 1]"},
      {with({"--fit", "angle.json"}), "an angle without a ratio"},
      {{"t.txt", "--spacing", "0.1", "--output", "p.nc"}, "no model", 2},
      {with({"--model", "0.2 0.8 0.15 0.5", "--fit", "fit.json"}), "--model excludes --fit", 2},
      {with({"--fit", "fit.json"}), "no value of nu"},
      {with({"--fit", "none.json"}), "cannot open \"none.json\""},
      {with({"--model", "0.2,0.8,0.15,0.5", "--detrend", "--depth-grid", "none.asc"}), "none.asc"},
      {with({"--model", "0.2,0.8,0.15,0.5", "--detrend"}), "--detrend: the map needs node depths from --depth-grid", 2},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--spacing", "0.1", "--output", "t.txt"}, "over the input"},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--cv", "bathy.asc", "--detrend", "--depth-grid", "bathy.asc"},
       "over the input"},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--spacing", "0.1", "--output", "a.nc", "--stddev", "a.nc"},
       "--stddev: names the same file as --output, \"a.nc\"",
       2},
      {{"none.txt", "--model", "0.2,0.8,0.15,0.5", "--cv", "cv.txt"}, "none.txt"},
      // Options that cannot make a run together are a command-line slip.
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5"}, "--output: nothing to write", 2},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--output", "p.nc"}, "--spacing: a map needs", 2},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--cv", "cv.txt", "--depth-grid", "bathy.asc"},
       "--depth-grid: is used only with --detrend",
       2},
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--spacing", "0.1", "--output", "p.nc", "--result", "r.json"},
       "--result: holds the cross-validation's summary",
       2},
      // An output that cannot be written is refused before the work.
      {{"t.txt", "--model", "0.2,0.8,0.15,0.5", "--cv", "nodir/cv.txt"}, "cannot write \"nodir/cv.txt\""},
  };
  // Taken after the JSON files are in place, so that any name added later comes from a run.
  const std::set<std::string> before = box.files();
  for (const Case& c : cases) {
    const tk::Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.says << "\n" << o.err;
    // One newline exactly: neither a second message nor a usage text may follow the refusal.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(o.err.starts_with("krigmap: ")) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.says << "\n" << o.err;
    // Nothing may be printed before the refusal, so the checks have to come ahead of the run's
    // first lines.
    EXPECT_EQ(o.out, "") << c.says;
    EXPECT_EQ(box.files(), before) << c.says;
  }
}

// The culled table rewritten as plain tables (other order, extra columns,
// other names; headerless lon lat value): the same grid and cross-validation.
TEST_F(Program, PlainTablesGiveTheCulledTablesMap) {
  std::istringstream in(table(300));
  std::string line, csv = "GS,Sorting,\"Latitude\",Longitude\n", blanks;
  // Drops the culled table's own header, since the CSV text already starts with a new one.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    // Splits at ", ". After the last field find gives npos, min turns it into the line's length,
    // and a = b + 2 then ends the loop. For "44.00000, -125.00000" the fields start at 0 and 10.
    for (size_t a = 0, b; a <= line.size(); a = b + 2) {
      b = std::min(line.find(", ", a), line.size());
      f.push_back(line.substr(a, b - a));
    }
    // Fields 0, 1 and 7 are latitude, longitude and grain size. A missing size is printed as
    // "-99.00"; the CSV gets an empty cell for it, and the headerless table leaves the record out,
    // so both ways of missing must lead to the same 277 samples.
    const bool none = f[7] == "-99.00";
    csv += (none ? "" : f[7]) + ",1.2," + f[0] + "," + f[1] + "\n";
    if (!none) blanks += f[1] + " " + f[0] + " " + f[7] + "\n";
  }
  box.put("p.csv", csv);
  box.put("h.txt", blanks);
  const std::vector<std::string> tail{"--model", "0.05,0.4,0.3,0.5", "--spacing", "0.1", "--output", "g.nc", "--cv",
                                      "cv.txt"};
  auto with = [&](std::vector<std::string> a) {
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  ASSERT_EQ(run(with({"t.txt"})).status, 0);
  const auto grid = gmt_nodes(box.path("g.nc").string());
  const std::string cv = box.get("cv.txt");
  // An empty reference would equal any other failed reading of a grid.
  ASSERT_FALSE(grid.empty());
  // The name gs has to find the column headed GS, so case must not matter. The second table has no
  // header and is read by column number: longitude, latitude, value.
  for (const auto& args : {with({"p.csv", "--value", "gs"}), with({"h.txt", "--columns", "1,2,3"})}) {
    const tk::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    // Exact equality works only because no node is NaN, which would differ from itself; a distance
    // limit added to these runs would break it.
    EXPECT_EQ(gmt_nodes(box.path("g.nc").string()), grid) << args[0];
    EXPECT_EQ(box.get("cv.txt"), cv) << args[0];
  }
}

// On the logit scale: the median back on the percentage scale, the standard
// error on the logit scale, and P(mud > 50) = 1 - Phi((logit 50 - m) / se);
// without a transform the same on the raw scale.
TEST_F(Program, ProbabilityOfExceedanceNodeByNode) {
  std::string csv = "lon,lat,mud\n";
  for (int i = 0; i < 200; ++i) {
    const double lat = 44 + 0.5 * std::fmod(i * 0.618034, 1.0), lon = -125 + 0.8 * std::fmod(i * 0.414214, 1.0);
    // The exponent stays within -3 to 3, so these values lie between about 4.7 and 95.3 and none
    // of them is a percentage the logit refuses.
    const double mud = 100 / (1 + std::exp(-(std::sin(9 * lat) * std::cos(7 * lon) * 3)));
    csv += num(lon) + "," + num(lat) + "," + fixed(mud, 6, 2) + "\n";
  }
  csv += "-124.5,44.2,0\n";
  box.put("m.csv", csv);
  const std::vector<std::string> base{"m.csv",     "--value",  "mud",      "--model",       "0.05,1,0.3,0.5",
                                      "--spacing", "0.1",      "--output", "o.nc",          "--stddev",
                                      "s.nc",      "--exceed", "50",       "--probability", "p.nc"};
  tk::Outcome o = run(base);
  EXPECT_EQ(o.status, 0) << o.err;  // raw scale
  // Recomputes each probability from the other two grids. The map holds the median in percent, so
  // it is taken back to the logit first, while the standard error is used as it stands. A median
  // of 50 has logit 0, equal to the threshold's, and gives 0.5 * erfc(0) = 0.5.
  auto check = [&](double threshold, bool logit) {
    const auto m = gmt_nodes(box.path("o.nc").string()), se = gmt_nodes(box.path("s.nc").string()),
               p = gmt_nodes(box.path("p.nc").string());
    ASSERT_EQ(p.size(), m.size());
    ASSERT_EQ(p.size(), se.size());
    ASSERT_FALSE(p.empty());
    double lo = 1, hi = 0;
    for (size_t k = 0; k < p.size(); ++k) {
      const double mean = logit ? std::log(m[k][2] / (100 - m[k][2])) : m[k][2];
      const double t = logit ? std::log(threshold / (100 - threshold)) : threshold;
      EXPECT_NEAR(p[k][2], 0.5 * std::erfc((t - mean) / (se[k][2] * std::sqrt(2.0))), 1e-6) << k;
      if (logit) {
        EXPECT_TRUE(m[k][2] > 0 && m[k][2] < 100);
      }
      lo = std::min(lo, p[k][2]);
      hi = std::max(hi, p[k][2]);
    }
    // The probabilities must reach both sides, or a map of 0.5 everywhere might pass.
    EXPECT_LT(lo, 0.2);
    EXPECT_GT(hi, 0.8);
  };
  check(50, false);
  std::vector<std::string> args = base;
  // The clamp is what lets the value of 0 through; the first case at the end shows the same run
  // without it stopping there.
  for (const char* a : {"--transform", "logit", "--clamp", "0.5"}) args.push_back(a);
  o = run(args);
  ASSERT_EQ(o.status, 0) << o.err;
  check(50, true);
  EXPECT_NE(gmt_info(box.path("o.nc").string()).find("median of mud (inverse logit of the kriged logit)"),
            std::string::npos);
  EXPECT_NE(gmt_info(box.path("s.nc").string()).find("standard error of logit(mud), on the logit scale"),
            std::string::npos);
  EXPECT_NE(gmt_info(box.path("p.nc").string()).find("probability that mud exceeds 50"), std::string::npos);

  // A node too far from the samples has no prediction, and so no
  // probability either: NaN, never a probability of 0.
  args.push_back("--max-distance");
  args.push_back("4");
  o = run(args);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto far_m = gmt_nodes(box.path("o.nc").string()), far_p = gmt_nodes(box.path("p.nc").string());
  ASSERT_EQ(far_p.size(), far_m.size());
  size_t blank = 0;
  for (size_t k = 0; k < far_p.size(); ++k) {
    // Both grids must be blank at the same nodes, and the two counts after the loop make sure that
    // the limit blanked some nodes but not all.
    EXPECT_EQ(std::isnan(far_p[k][2]), std::isnan(far_m[k][2])) << k << " " << far_p[k][2];
    blank += std::isnan(far_m[k][2]);
  }
  EXPECT_GT(blank, 0u);
  EXPECT_LT(blank, far_m.size());

  struct Case {
    std::vector<std::string> extra;
    std::string says;
    int status;
  };
  // These are appended to the base, so --exceed and --value occur twice and the later one has to
  // win for the expected message to appear.
  const std::vector<Case> cases = {
      {{"--transform", "logit"}, "line 202: --transform logit needs a percentage in (0, 100), not mud 0", 1},
      {{"--transform", "logit", "--clamp", "1", "--exceed", "100"}, "--exceed: 100 is no value of the logit", 2},
      {{"--value", "sand"}, "--value \"sand\": \"m.csv\" has no such column", 2},
  };
  // Cuts off the last two arguments, --probability and its file, so they must stay at the end of
  // the base.
  std::vector<std::string> no_prob(base.begin(), base.end() - 2);
  o = run(no_prob);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("--exceed: the probability map needs --probability FILE"), std::string::npos) << o.err;
  for (const Case& c : cases) {
    std::vector<std::string> a = base;
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    // Earlier runs left a full o.nc, so it is emptied first: any content found afterwards would
    // come from the refused run.
    box.put("o.nc", "");
    const tk::Outcome r = run(a);
    EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(box.get("o.nc"), "") << c.says;
  }
}

}  // namespace
}  // namespace sv::krigmap
