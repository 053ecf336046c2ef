// The demo data generator, and the demo pipeline run end to end on a small set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "console/testkit.h"
#include "demo/generator.h"
#include "demo/tables.h"

namespace fs = std::filesystem;
using sv::testkit::fresh_dir;
using sv::testkit::slurp;

namespace {

// Reads without checking that the file opened: a missing file gives an empty vector, so callers
// rely on their own count checks to notice it.
std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Keeps empty fields, which a stream-based split would lose: n separators always give n + 1
// fields, so "a,,b" gives "a", "" and "b", and a separator at the end gives a last empty field.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : s) {
    if (c == sep)
      f.push_back(cur), cur.clear();
    else
      cur += c;
  }
  f.push_back(cur);
  return f;
}

// Reads lines of a name followed by a number into a map. Blank lines, # lines and lines whose
// second word is no number are passed over; a name that occurs twice keeps its last value.
std::map<std::string, double> read_truth(const fs::path& p) {
  std::map<std::string, double> m;
  for (auto& l : lines_of(p)) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream s(l);
    std::string k;
    double v;
    if (s >> k >> v) m[k] = v;
  }
  return m;
}

}  // namespace

// ---------------------------------------------------------------- models

TEST(Covariance, VonKarmanCorrelationAgainstClosedForms) {
  // At nu = 1/2 the von Karman correlation is exp(-r).
  for (double r : {0.0, 1e-6, 0.01, 0.5, 1.0, 3.0, 10.0})
    EXPECT_NEAR(demo::vk_correlation(r, 0.5), std::exp(-r), 1e-12) << "r = " << r;
  // Small r: 1 - r^(2 nu) Gamma(1-nu) / (Gamma(1+nu) 2^(2 nu)) to leading order.
  double nu = 0.3, r = 1e-4;
  // With nu = 0.3 and r = 1e-4 the leading term is about 0.0038. The next term falls with r
  // squared, far below the 1% allowed, so the test checks the steep start of the curve and not
  // just its limit of 1.
  double lead = std::pow(r, 2 * nu) * std::tgamma(1 - nu) / (std::tgamma(1 + nu) * std::pow(2, 2 * nu));
  EXPECT_NEAR(1 - demo::vk_correlation(r, nu), lead, lead * 0.01);
  // Falls monotonically for every order.
  for (double n : {0.1, 0.4, 0.9}) {
    // The correlation at r = 0 is 1, so the first step, at r = 0.1, must already have fallen below
    // it.
    double prev = 1.0;
    for (double x = 0.1; x < 20; x += 0.1) {
      double c = demo::vk_correlation(x, n);
      EXPECT_LT(c, prev) << "nu " << n << " r " << x;
      prev = c;
    }
  }
}

TEST(Covariance, FlatEarthDistance) {
  // The latitudes differ by 0.009 degrees, and 0.009 * 1000/9 = 1 km; with equal longitudes the
  // cosine factor plays no part.
  EXPECT_NEAR(demo::flat_km(40, -120, 40.009, -120), 1.0, 1e-9);       // 1000/9 km per degree
  EXPECT_NEAR(demo::flat_km(60, 10, 60, 11), 1000.0 / 9 * 0.5, 1e-9);  // cos 60 = 1/2
  EXPECT_DOUBLE_EQ(demo::flat_km(35, -121, 36, -122), demo::flat_km(36, -122, 35, -121));
}

TEST(Covariance, SimulatedFieldHasTheModelCovariance) {
  // Three points 0, 5 and 20 km apart along a meridian; many draws.
  std::vector<double> lat{40.0, 40.045, 40.18}, lon{-125, -125, -125};
  const double h2 = 0.8, ko = 0.15, nu = 0.5;
  demo::Rng rng(7);
  const int n = 20000;
  double s[3][3] = {};
  for (int k = 0; k < n; ++k) {
    auto z = demo::simulate_field(lat, lon, {0, h2, ko, nu}, rng);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] += z[i] * z[j] / n;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double want = h2 * demo::vk_correlation(ko * demo::flat_km(lat[i], lon[i], lat[j], lon[j]), nu);
      EXPECT_NEAR(s[i][j], want, 0.03) << i << "," << j;  // about 3 standard errors of 20000 draws
    }
}

TEST(Covariance, AnisotropicDistance) {
  // Offsets of 10 km north (along a meridian) and 10 km east (along the
  // equator, where a degree of longitude is 1000/9 km), against the formula
  // worked by hand: along = dx sin a + dy cos a, across = dx cos a - dy sin a.
  const double north[4] = {40, -125, 40.09, -125}, east[4] = {0, 10, 0, 10.09};
  auto hand = [](double dx, double dy, double angle, double ratio) {
    const double a = angle * std::numbers::pi / 180;
    const double along = dx * std::sin(a) + dy * std::cos(a), across = (dx * std::cos(a) - dy * std::sin(a)) / ratio;
    return std::hypot(along, across);
  };
  struct Case {
    const double* p;
    double angle, ratio, want;
  };
  const Case cases[] = {
      {north, 0, 0.5, 10},
      {north, 90, 0.5, 20},
      {east, 90, 0.5, 10},
      {east, 0, 0.5, 20},
      {north, 30, 0.5, std::sqrt(100 * (0.75 + 4 * 0.25))},  // cos^2 30 + (sin 30 / 0.5)^2
      {north, 160, 0.5, hand(0, 10, 160, 0.5)},
      {east, 160, 0.5, hand(10, 0, 160, 0.5)},
      {north, 160, 0.25, hand(0, 10, 160, 0.25)},
      {east, 45, 1, 10},
  };
  for (const Case& c : cases) {
    const double* p = c.p;
    EXPECT_NEAR(demo::aniso_km(p[0], p[1], p[2], p[3], c.angle, c.ratio), c.want, 1e-9)
        << "angle " << c.angle << " ratio " << c.ratio << (p == north ? " north" : " east");
    EXPECT_DOUBLE_EQ(demo::aniso_km(p[2], p[3], p[0], p[1], c.angle, c.ratio),
                     demo::aniso_km(p[0], p[1], p[2], p[3], c.angle, c.ratio));
  }
  // Along the shelf (160 degrees) the lag is the distance, across it twice that.
  const double a = 160 * std::numbers::pi / 180, lat = 40, lon = -125;
  const double k = 1000.0 / 9;
  auto offset = [&](double az,
                    double km) {  // a point km away at azimuth az from (lat, lon), iterated for the mean latitude
    const double dy = km * std::cos(az), dx = km * std::sin(az);
    double lat2 = lat + dy / k, lon2 = lon;
    for (int it = 0; it < 5; ++it) lon2 = lon + dx / (k * std::cos((lat + lat2) / 2 * std::numbers::pi / 180));
    return std::pair{lat2, lon2};
  };
  const auto [la1, lo1] = offset(a, 8);
  const auto [la2, lo2] = offset(a + std::numbers::pi / 2, 8);
  EXPECT_NEAR(demo::aniso_km(lat, lon, la1, lo1, 160, 0.5), 8, 1e-9);
  EXPECT_NEAR(demo::aniso_km(lat, lon, la2, lo2, 160, 0.5), 16, 1e-9);
  // A ratio of 1 is the isotropic distance at any angle, and the model's lag
  // is then flat_km itself, bit for bit.
  for (double angle : {0.0, 37.0, 160.0}) {
    const demo::VonKarman m{0.2, 0.8, 0.15, 0.5, angle, 1};
    EXPECT_EQ(demo::model_km(m, lat, lon, la1, lo1), demo::flat_km(lat, lon, la1, lo1));
    EXPECT_NEAR(demo::aniso_km(lat, lon, la1, lo1, angle, 1), demo::flat_km(lat, lon, la1, lo1), 1e-12);
  }
}

TEST(Covariance, AnisotropicFieldHasTheModelCovariance) {
  // The origin, a point 5 km east and one 5 km north; the major axis east
  // (angle 90), the range across it half: at nu = 1/2 the covariances are
  // h2 exp(-5 ko) eastwards and h2 exp(-10 ko) northwards.
  const double lat0 = 40, c = std::cos(lat0 * std::numbers::pi / 180);
  std::vector<double> lat{lat0, lat0, lat0 + 0.045}, lon{-125, -125 + 0.045 / c, -125};
  const demo::VonKarman m{0, 0.8, 0.15, 0.5, 90, 0.5};
  demo::Rng rng(11);
  const int n = 20000;
  double s01 = 0, s02 = 0, s00 = 0;
  for (int k = 0; k < n; ++k) {
    auto z = demo::simulate_field(lat, lon, m, rng);
    s00 += z[0] * z[0] / n, s01 += z[0] * z[1] / n, s02 += z[0] * z[2] / n;
  }
  EXPECT_NEAR(s00, 0.8, 0.03);
  EXPECT_NEAR(s01, 0.8 * std::exp(-0.75), 0.03);
  EXPECT_NEAR(s02, 0.8 * std::exp(-1.5), 0.03);
  // Ratio 1 at any angle draws the isotropic field, number for number.
  demo::Rng a(5), b(5);
  EXPECT_EQ(demo::simulate_field(lat, lon, {0, 0.8, 0.15, 0.5, 37, 1}, a),
            demo::simulate_field(lat, lon, {0, 0.8, 0.15, 0.5}, b));
}

TEST(Random, SameSeedSameNumbersAndSensibleMoments) {
  demo::Rng a(42), b(42), c(43);
  // One different draw in the hundred is enough to tell the seeds apart; single equal values would
  // not be an error.
  bool differs = false;
  for (int k = 0; k < 100; ++k) {
    double x = a.normal();
    EXPECT_EQ(x, b.normal());
    differs |= x != c.normal();
  }
  EXPECT_TRUE(differs);
  demo::Rng r(1);
  double m = 0, v = 0;
  const int n = 100000;
  for (int k = 0; k < n; ++k) {
    double x = r.normal();
    m += x / n;
    // This is the second moment about zero, not about m. The mean is held within 0.015, so the
    // difference is at most 0.015 squared, about 0.0002, and does not matter to the check.
    v += x * x / n;
  }
  // The standard error of the mean is 1 / sqrt(100000), about 0.003, and that of the second moment
  // about 0.0045, so 0.015 leaves more than three of either. The seed is fixed, so the outcome
  // does not vary between runs.
  EXPECT_NEAR(m, 0, 0.015);
  EXPECT_NEAR(v, 1, 0.015);
  for (int k = 0; k < 1000; ++k) {
    int i = r.below(5);
    EXPECT_TRUE(i >= 0 && i < 5);
  }
}

TEST(Bathymetry, BilinearDepthAndHoles) {
  demo::Rng rng(3);
  demo::Bathymetry b = demo::make_bathymetry(0.1, rng);
  // Nodes sit on both edges, so there is one more than there are steps: 11 degrees of longitude at
  // 0.1 make 110 steps and 111 nodes, and 17 degrees of latitude make 171.
  EXPECT_EQ(b.ncols, 111);
  EXPECT_EQ(b.nrows, 171);
  // At a node the depth is minus its elevation; between nodes it lies between them.
  int i = 10, j = 80;
  // The node must hold data, or the comparison that follows would be against the nodata value.
  ASSERT_NE(b.at(i, j), b.nodata);
  EXPECT_NEAR(b.depth(b.latmin + j * b.cell, b.lonmin + i * b.cell), -b.at(i, j), 1e-6);
  double mid = b.depth(b.latmin + (j + 0.5) * b.cell, b.lonmin + (i + 0.5) * b.cell);
  // Depth is minus elevation, so the highest corner gives the smallest depth. Corners at -100,
  // -110, -120 and -130 m bound the depth by 100 and 130. If one of the corners were a hole, mid
  // would be NaN and both comparisons would fail.
  double lo = -std::max({b.at(i, j), b.at(i + 1, j), b.at(i, j + 1), b.at(i + 1, j + 1)});
  double hi = -std::min({b.at(i, j), b.at(i + 1, j), b.at(i, j + 1), b.at(i + 1, j + 1)});
  EXPECT_GE(mid, lo);
  EXPECT_LE(mid, hi);
  // Outside the grid, and next to a nodata node, there is no depth.
  EXPECT_TRUE(std::isnan(b.depth(31.9, -120)));
  // Latitude 40 is inside the grid, so only the longitude, just past the eastern edge, can be the
  // cause of the NaN here.
  EXPECT_TRUE(std::isnan(b.depth(40, -115.9)));
  int holes = 0;
  // Each node is taken as the lower-left corner of a cell and the depth asked for at that cell's
  // centre. The last row and column start no cell, hence the loops end one short.
  for (int jj = 0; jj + 1 < b.nrows; ++jj)
    for (int ii = 0; ii + 1 < b.ncols; ++ii)
      if (b.at(ii, jj) == b.nodata) {
        ++holes;
        EXPECT_TRUE(std::isnan(b.depth(b.latmin + (jj + 0.5) * b.cell, b.lonmin + (ii + 0.5) * b.cell)));
      }
  // Without a hole in the grid the checks in the loop would never have run.
  EXPECT_GT(holes, 0);
  // Land east of the coast, deep water far west of it.
  EXPECT_LT(b.depth(40, -121), 0);
  // Depth is positive downwards: land comes out negative, and the sea well offshore is deeper than
  // 2500 m.
  EXPECT_GT(b.depth(40, -126.5), 2500);
}

TEST(Extract, LineLayout) {
  demo::ExtractLine e{36.5, -121.25, 1234, 0, 1, 77, 0, 20, 50, 30, 5.6, 1.2};
  std::string l = demo::extract_line(e, "W74-1-003", "BOX CORE", "W74-1", "1974/06/13", "OSU", "olive silt,");
  auto f = split(l, ',');
  // Twelve numbers and six texts make 18 fields with 17 commas between them. The comma carried by
  // the last text is the eighteenth, and brings the split to 19.
  ASSERT_EQ(f.size(), 19u);  // 18 commas
  EXPECT_EQ(f[0], "36.50000");
  EXPECT_EQ(f[1], "-121.25000");
  EXPECT_EQ(f[2], "1234");
  EXPECT_EQ(f[6], "77");
  EXPECT_EQ(f[11], "0");
  EXPECT_EQ(f[15], "5.60");
  EXPECT_EQ(f[16], "1.20");
  // A missing grain size is written as a bare -99, not with the two decimals of a measured one
  // such as 5.60.
  e.gs = -99;
  EXPECT_EQ(split(demo::extract_line(e, "a", "b", "c", "d", "e", "f,"), ',')[15], "-99");
  // Every used field has to end inside the first 140 characters.
  EXPECT_THROW(demo::extract_line(e, std::string(120, 'x'), "b", "c", "d", "e", "f,"), sv::Failure);
}

// ---------------------------------------------------------------- a whole set

class Generated : public ::testing::Test {
 protected:
  // Runs once before the first test of the class. The tests share these files and the returned
  // counts, so they must leave the work directory and the kriging input as they are.
  static void SetUpTestSuite() {
    root = fresh_dir("demo-gen");
    demo::Options o;
    // The kriging input goes by default to ../atl.dir beside the output directory. Putting the
    // output one level down, in work, keeps both inside root, where the teardown removes them.
    o.out = (root / "work").string();
    o.samples = 300;
    o.krig_samples = 300;
    o.cell = 0.1;
    truth = demo::generate(o);
  }
  static void TearDownTestSuite() { fs::remove_all(root); }
  static fs::path root;
  static demo::Truth truth;
};
fs::path Generated::root;
demo::Truth Generated::truth;

// Sorts the lines into the same classes as the generator's counters. A line counts only in the
// first class that fits, so the order of the tests matters: one outside the box with key 0 adds to
// outside alone. The extra line in the file is the header.
TEST_F(Generated, ExtractHoldsTheMessItClaims) {
  auto lines = lines_of(root / "work/PAC_EXT.TXT");
  ASSERT_EQ(static_cast<int>(lines.size()), truth.lines + 1);
  int outside = 0, key0 = 0, missing = 0, deeper = 0, repeats = 0, no_depth = 0;
  std::string prev_pos;
  std::set<std::string> positions;
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    ASSERT_GE(std::count(l.begin(), l.end(), ','), 18) << l;
    // Only the first 140 characters are split, since the fields that are used must end within
    // them; the text beyond may be cut off or hold further commas.
    auto f = split(l.substr(0, 140), ',');
    ASSERT_GE(f.size(), 18u) << l;
    double lat = std::stod(f[0]), lon = std::stod(f[1]), top = std::stod(f[3]), base = std::stod(f[4]);
    int key = std::stoi(f[6]);
    double gs = std::stod(f[15]);
    std::string pos = f[0] + "," + f[1];
    // The bounds are strict, so a position exactly on an edge of the box counts as outside.
    bool in_box = lat > 32 && lat < 49 && lon > -127 && lon < -116;
    if (!in_box)
      ++outside;
    else if (key == 0)
      ++key0;
    else if (gs == -99)
      ++missing;
    else if (!(top < 0.5 && base < 2.0))
      ++deeper;
    else {
      // A repeat has the position of the last line that passed all the filters. Rejected lines do
      // not change prev_pos, so one lying between two equal positions does not hide the repeat. A
      // missing depth is counted only on the first line of such a run.
      if (pos == prev_pos)
        ++repeats;
      else if (std::stoi(f[2]) == -99)
        ++no_depth;
      // The set counts a position once even if it comes back later in the file, where comparing
      // with the previous line would not notice it.
      positions.insert(pos);
      prev_pos = pos;
    }
  }
  EXPECT_EQ(outside, truth.outside);
  EXPECT_EQ(key0, truth.key_zero);
  EXPECT_EQ(missing, truth.gs_missing);
  EXPECT_EQ(deeper, truth.deeper);
  EXPECT_EQ(repeats, truth.repeats);
  EXPECT_EQ(no_depth, truth.depth_missing);
  EXPECT_EQ(static_cast<int>(positions.size()), truth.positions);
  // Guards against a set so small that it holds none of these cases, when equal counts of zero
  // would prove nothing.
  EXPECT_GT(truth.depth_missing, 0);
  EXPECT_GT(truth.repeats, 0);
}

TEST_F(Generated, GridAndKrigingInputAreWhatTheProgramsRead) {
  // The grid header uses keywords cull recognises, the body has nrows rows of ncols integers.
  sv::FreeReader g((root / "work/pac_bathy.asc").string());
  std::map<std::string, std::string> head;
  for (int k = 0; k < 6; ++k) {
    std::istringstream s(g.line());
    std::string key, value;
    s >> key >> value;
    head[key] = value;
  }
  for (const char* k : {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"})
    EXPECT_EQ(head.count(k), 1u) << k;
  int ncols = std::stoi(head["ncols"]), nrows = std::stoi(head["nrows"]);
  std::vector<int32_t> row(ncols);
  for (int j = 0; j < nrows; ++j) g.read_array(std::span<int32_t>(row));
  std::string rest;
  EXPECT_FALSE(g.next_line(rest));

  // gridkrig's input: five numbers a line, inside its region, s > 0; duplicates
  // repeat the previous line's position and the truth file lists each position once.
  sv::FreeReader k((root / "atl.dir/li_map.dir/lishelf_rc.xyzgr").string());
  float x, y, d, z, s, px = 0, py = 0;
  int n = 0, dup = 0;
  while (k.try_read(x, y, d, z, s)) {
    ++n;
    EXPECT_TRUE(x > -73.9f && x < -71.6f && y > 39.95f && y < 41.1f) << x << " " << y;
    EXPECT_GT(s, 0);
    if (x == px && y == py) ++dup;
    px = x, py = y;
  }
  EXPECT_EQ(n, truth.krig_lines);
  EXPECT_EQ(dup, truth.krig_duplicates);
  int truth_lines = 0;
  for (auto& l : lines_of(root / "work/krig_truth.txt")) truth_lines += !l.empty() && l[0] != '#';
  EXPECT_EQ(truth_lines, n - dup);

  auto t = read_truth(root / "work/truth.txt");
  EXPECT_DOUBLE_EQ(t["H2"], truth.grain.h2);
  EXPECT_DOUBLE_EQ(t["Ko"], truth.grain.ko);
  EXPECT_EQ(t["lines"], truth.lines);
  // The demo's field is anisotropic, its major axis along the shelf.
  EXPECT_EQ(t["angle"], 160);
  EXPECT_EQ(t["ratio"], 0.5);
}

TEST_F(Generated, SameSeedSameFilesOtherSeedOtherFiles) {
  auto again = [&](uint64_t seed, const char* tag) {
    demo::Options o;
    o.out = (root / tag).string();
    o.krig_path = (root / tag / "k.xyz").string();
    o.seed = seed;
    o.samples = 300;
    o.krig_samples = 300;
    o.cell = 0.1;
    demo::generate(o);
    return root / tag;
  };
  fs::path a = again(19740613, "a"), b = again(5, "b");
  for (const char* f : {"PAC_EXT.TXT", "pac_bathy.asc", "krig_truth.txt", "truth.txt"})
    EXPECT_EQ(slurp(a / f), slurp(root / "work" / f)) << f;
  EXPECT_EQ(slurp(a / "k.xyz"), slurp(root / "atl.dir/li_map.dir/lishelf_rc.xyzgr"));
  EXPECT_NE(slurp(b / "PAC_EXT.TXT"), slurp(a / "PAC_EXT.TXT"));

  // The isotropic field (ratio 1, however asked for) changes the grain sizes
  // only: the stations, the grid and gridkrig's input stay.
  auto isotropic = [&](const char* tag, demo::VonKarman model, bool flag) {
    demo::Options o;
    o.out = (root / tag).string();
    o.krig_path = (root / tag / "k.xyz").string();
    o.samples = 300;
    o.krig_samples = 300;
    o.cell = 0.1;
    o.model_set = true;
    o.model = model;
    o.isotropic = flag;
    demo::generate(o);
    return root / tag;
  };
  fs::path i4 = isotropic("i4", {0.2, 0.8, 0.15, 0.5}, false),
           iflag = isotropic("if", {0.2, 0.8, 0.15, 0.5, 160, 0.5}, true);
  EXPECT_EQ(slurp(i4 / "PAC_EXT.TXT"), slurp(iflag / "PAC_EXT.TXT"));
  EXPECT_NE(slurp(i4 / "PAC_EXT.TXT"), slurp(a / "PAC_EXT.TXT"));
  EXPECT_EQ(slurp(i4 / "k.xyz"), slurp(a / "k.xyz"));
  EXPECT_EQ(slurp(i4 / "pac_bathy.asc"), slurp(a / "pac_bathy.asc"));
  auto positions = [](const fs::path& p) {
    std::string out;
    for (auto& l : lines_of(p)) out += l.substr(0, l.find(',', l.find(',') + 1)) + "\n";
    return out;
  };
  EXPECT_EQ(positions(i4 / "PAC_EXT.TXT"), positions(a / "PAC_EXT.TXT"));
  EXPECT_EQ(read_truth(i4 / "truth.txt")["ratio"], 1);
}

// ---------------------------------------------------------------- tables for coverage studies

namespace {

struct Record {
  double lat, lon, gs;
  int depth;
};

std::vector<Record> read_table(const fs::path& p) {
  sv::FreeReader r(p.string());
  r.line("the header");
  std::vector<Record> v;
  double lat, lon;
  int32_t depth, g, s, m, c;
  float gs, sort;
  while (r.try_read(lat, lon, depth, g, s, m, c, gs, sort)) {
    EXPECT_EQ(g + s + m + c, 100) << p;
    v.push_back({lat, lon, gs, depth});
  }
  return v;
}

}  // namespace

TEST(Tables, EachSeedItsOwnTableInTheRegionWithTheTruthBeside) {
  const fs::path root = fresh_dir("demo-tables");
  demo::TableSet set;
  set.out = (root / "a").string();
  set.count = 2;
  set.samples = 200;
  set.first_seed = 5;
  demo::write_tables(set);
  set.out = (root / "b").string();
  set.count = 1;
  set.first_seed = 6;
  demo::write_tables(set);
  EXPECT_EQ(demo::table_path("d", 6), "d/aniso_6.txt");
  // A table depends on its seed only, not on the others written with it.
  EXPECT_EQ(slurp(root / "a/aniso_6.txt"), slurp(root / "b/aniso_6.txt"));
  EXPECT_NE(slurp(root / "a/aniso_5.txt"), slurp(root / "a/aniso_6.txt"));
  // The header cull writes, then the records.
  EXPECT_EQ(lines_of(root / "a/aniso_5.txt").front(), R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")");
  const auto rec = read_table(root / "a/aniso_5.txt");
  ASSERT_EQ(rec.size(), 200u);
  std::set<std::pair<double, double>> seen;
  for (const Record& r : rec) {
    EXPECT_TRUE(r.lat >= demo::kTableLatMin && r.lat <= demo::kTableLatMax) << r.lat;
    EXPECT_TRUE(r.lon > -124.5 && r.lon < -121.5) << r.lon;
    EXPECT_GE(r.depth, 5);
    EXPECT_TRUE(seen.insert({r.lat, r.lon}).second) << "repeated position " << r.lat << " " << r.lon;
  }
  auto t = read_truth(root / "a/tables_truth.txt");
  for (auto [key, want] : {std::pair{"N2", 0.2},
                           {"H2", 0.8},
                           {"Ko", 0.15},
                           {"nu", 0.5},
                           {"angle", 160.0},
                           {"ratio", 0.5},
                           {"samples", 200.0},
                           {"first_seed", 5.0},
                           {"tables", 2.0}})
    EXPECT_EQ(t[key], want) << key;
  fs::remove_all(root);
}

TEST(Tables, TheFieldVariesFasterAcrossTheShelfThanAlongIt) {
  // The semivariance at lags of 1 to 6 km, by direction (within 15 degrees),
  // with the azimuths measured here: lowest along the major axis (160),
  // highest across it (70), and the mirror direction (20) in between, which
  // a sign slip in the angle would swap with 160.
  const fs::path root = fresh_dir("demo-tables-field");
  demo::TableSet set;
  set.out = root.string();
  set.count = 1;
  demo::write_tables(set);
  const auto rec = read_table(root / "aniso_1.txt");
  ASSERT_EQ(rec.size(), 1500u);
  const double dirs[] = {20, 70, 110, 160};
  double sum[4] = {}, pairs[4] = {};
  const double k = 1000.0 / 9, rad = std::numbers::pi / 180;
  for (size_t i = 0; i < rec.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      const double dy = (rec[j].lat - rec[i].lat) * k;
      const double dx = (rec[j].lon - rec[i].lon) * k * std::cos((rec[i].lat + rec[j].lat) / 2 * rad);
      const double d = std::hypot(dx, dy);
      if (d < 1 || d > 6) continue;
      const double az = std::fmod(std::atan2(dx, dy) / rad + 180, 180);
      for (int q = 0; q < 4; ++q) {
        const double gap = std::abs(std::fmod(az - dirs[q] + 270, 180) - 90);
        if (gap <= 15) sum[q] += 0.5 * (rec[i].gs - rec[j].gs) * (rec[i].gs - rec[j].gs), ++pairs[q];
      }
    }
  double g[4];
  for (int q = 0; q < 4; ++q) {
    ASSERT_GT(pairs[q], 500) << dirs[q];
    g[q] = sum[q] / pairs[q];
  }
  EXPECT_LT(g[3], g[0]) << "160 against 20";
  EXPECT_LT(g[3], g[2]) << "160 against 110";
  EXPECT_LT(g[0], g[1]) << "20 against 70";
  EXPECT_GT(g[1] - g[3], 0.1) << "across against along";
  fs::remove_all(root);
}

// ---------------------------------------------------------------- the pipeline

// One run of the whole demo on the small set (CTest runs every test in its own
// process, so the stages are checked in one test rather than one run each).
// The pipeline skips the stage of a program not built yet; here every program
// of the suite must be built, or the test fails naming the one missing.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"demo_gen", "sampletab", "cull", "lagbin", "fitgram", "drawgram", "gridkrig", "mapgram",
                          "bootgram", "mlfit", "krigmap"})
      sv::testkit::program_path(p);
    bin = sv::testkit::bin_dir();
    // Set last, so root stays empty if a program is missing and the steps above stop the setup.
    root = fresh_dir("demo-run");
  }
  void TearDown() override {
    // The teardown runs even after a failed setup; with root empty there is no directory to keep
    // or remove.
    if (root.empty()) return;
    if (HasFailure())
      std::cerr << "demo run kept in " << root << "\n";
    else
      fs::remove_all(root);
  }
  fs::path work() const { return root / "work"; }
  std::string bin;
  fs::path root;
};

TEST_F(Pipeline, EveryStageWritesOutputThatParses) {
  std::string cmd =
      "./pipeline '" + bin + "' '" + root.string() + "' --small > '" + (root / "summary.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(root / "summary.txt");
  std::string summary = slurp(root / "summary.txt");
  EXPECT_NE(summary.find("== Files"), std::string::npos) << summary;
  EXPECT_NE(summary.find("== Pictures"), std::string::npos) << summary;
  auto t = read_truth(work() / "truth.txt");

  {
    SCOPED_TRACE("sample table");
    sv::FreeReader r((work() / "pac_ext.data").string());
    r.line("the header");
    double lat, lon;
    int32_t depth, g, s, m, c;
    float top, base, gs, sort;
    int n = 0;
    while (r.try_read(lat, lon, depth, top, base, g, s, m, c, gs, sort)) ++n;
    EXPECT_EQ(n, t["lines"] - t["outside"] - t["key_zero"] - t["gs_missing"]);
  }
  {
    SCOPED_TRACE("culled table");
    sv::FreeReader r((work() / "pac_ext_sf.txt").string());
    r.line("the header");
    double lat, lon;
    int32_t depth, g, s, m, c;
    float gs, sort;
    int n = 0, no_depth = 0;
    while (r.try_read(lat, lon, depth, g, s, m, c, gs, sort)) {
      ++n;
      no_depth += depth == -99;
    }
    EXPECT_EQ(n, t["positions"]);
    EXPECT_EQ(no_depth, 0);  // every missing depth lies in a cell of the grid
  }
  for (const char* f : {"sv_raw.txt", "sv_dt.txt"}) {
    SCOPED_TRACE(f);
    sv::FreeReader r((work() / f).string());
    int32_t count;
    r.read(count);
    EXPECT_GT(count, 5);
    float prev = -1;
    for (int k = 0; k < count; ++k) {
      float x, y;
      int32_t n;
      r.read(x, y, n);
      EXPECT_GT(x, prev);
      EXPECT_GE(n, 5);
      EXPECT_GE(y, 0);
      prev = x;
    }
  }
  EXPECT_TRUE(fs::exists(work() / "dg_dt.out"));
  // The detrended fit takes the plain steps, all 20; the raw fit the damped
  // ones, up to 20, ending with the line that says why.
  for (const char* log : {"fitgram_detrended.txt", "fitgram_raw.txt"}) {
    SCOPED_TRACE(log);
    int reports = 0;
    bool ended = false;
    for (auto& l : lines_of(root / "logs" / log)) {
      ended |= l.rfind("damped fit ended: ", 0) == 0;
      if (l.rfind("N2 = ", 0) != 0) continue;
      ++reports;
      std::istringstream s(l.substr(5));
      float v, e;
      std::string pm;
      s >> v >> pm >> e;
      EXPECT_FALSE(s.fail()) << l;
    }
    if (std::string(log) == "fitgram_detrended.txt") {
      EXPECT_EQ(reports, 20);
      EXPECT_FALSE(ended);
    } else {
      EXPECT_GE(reports, 1);
      EXPECT_LE(reports, 20);
      EXPECT_TRUE(ended);
    }
  }
  auto pages = [&](const char* stage) {
    int n = 0;
    for (auto& e : fs::directory_iterator(root / "pages"))
      if (e.path().extension() == ".ps" && e.path().filename().string().find(stage) != std::string::npos) {
        ++n;
        EXPECT_EQ(slurp(e.path()).rfind("%!PS", 0), 0u) << e.path();
      }
    return n;
  };
  EXPECT_EQ(pages("fitgram_detrended"), 1);  // the result; a run on options draws no preview
  EXPECT_EQ(pages("fitgram_raw"), 1);
  EXPECT_EQ(pages("drawgram"), 2);
  // Samples by grain size and depth, measured and filtered values, the
  // kriged grain size and its standard error on the isotropic and the
  // anisotropic fit, the semivariogram map, and the median mud percentage
  // and its probability of exceeding 50 %.
  EXPECT_EQ(pages("map-"), 11);
  EXPECT_EQ(pages("fitgram_dir"), 1);
  {
    SCOPED_TRACE("anisotropy");
    for (const char* f : {"fit_aniso.json", "ml_aniso.json"}) {
      const std::string json = slurp(work() / f);
      for (const char* key : {"\"angle\"", "\"ratio\""}) EXPECT_NE(json.find(key), std::string::npos) << f << key;
    }
    for (const char* f : {"sv_dt_dir0.txt", "sv_dt_dir45.txt", "sv_dt_dir90.txt", "sv_dt_dir135.txt", "gs_map_var.nc",
                          "gs_map_aniso.nc", "cv_aniso.txt"})
      EXPECT_TRUE(fs::exists(work() / f)) << f;
  }
  {
    SCOPED_TRACE("bootgram");
    const std::string json = slurp(work() / "boot.json");
    for (const char* key : {"\"fit\"", "\"bootstrap\"", "\"replicates\": 200", "\"p97.5\""})
      EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
    EXPECT_EQ(pages("bootgram"), 1);
    EXPECT_NE(summary.find("== Bootstrap of the detrended fit"), std::string::npos) << summary;
  }
  {
    SCOPED_TRACE("mlfit");
    const std::string json = slurp(work() / "ml.json");
    for (const char* key : {"\"N2\"", "\"nu\"", "\"loglik\"", "\"neighbours\": 30", "\"stopped\""})
      EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
    EXPECT_NE(summary.find("== Maximum likelihood on the samples"), std::string::npos) << summary;
  }
  {
    SCOPED_TRACE("mud on the logit scale");
    const std::string json = slurp(work() / "ml_mud.json");
    for (const char* key : {"\"value\": \"m\"", "\"transform\": \"logit\""})
      EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
    for (const char* f : {"mud_map.nc", "mud_se.nc", "mud50.nc"}) EXPECT_TRUE(fs::exists(work() / f)) << f;
  }
  {
    SCOPED_TRACE("gridkrig output");
    sv::FreeReader r((root / "atl.dir/li_map.dir/lishelf_res.xyzg").string());
    float x, y, d, ave, z;
    int n = 0;
    while (r.try_read(x, y, d, ave, z)) {
      ++n;
      EXPECT_TRUE(std::isfinite(ave)) << "line " << n;
    }
    EXPECT_EQ(n, t["krig_lines"] - t["krig_duplicates"]);
  }
  {
    SCOPED_TRACE("krigmap output");
    EXPECT_TRUE(fs::exists(work() / "gs_map.nc"));
    EXPECT_TRUE(fs::exists(work() / "gs_se.nc"));
    EXPECT_NE(summary.find("  cross-validation: n = "), std::string::npos) << summary;
    // The map is compared with the true field at its nodes; with the demo's
    // noise (N2 = 0.2) its error cannot be far below the noise, nor far above
    // the field's spread.
    const size_t at = summary.find("nodes with a prediction: rms(map - true mean grain size) = ");
    ASSERT_NE(at, std::string::npos) << summary;
    const double rms = std::stod(summary.substr(summary.find("= ", at) + 2));
    EXPECT_GT(rms, 0.05);
    EXPECT_LT(rms, 1.5);
  }
}

// The whole analysis scripted as one command line per program, run with
// standard input closed, writes the files and reports that the same runs
// answered from answer files write.
// The demo's grid as scientists hold bathymetry, netCDF written by GMT with
// the same nodes, in floats and in integers: cull's table is the same, byte
// for byte, as from the ASCII grid.
TEST_F(Pipeline, CullFillsTheSameDepthsFromTheGridAsNetcdf) {
  fs::create_directories(work());
  // std::system starts a new shell for each command, so the change of directory must be repeated
  // in front of each one.
  const std::string in_work = "cd '" + work().string() + "' && ";
  ASSERT_EQ(std::system((in_work + "'" + bin + "/demo_gen' --out . > gen.log && '" + bin +
                         "/sampletab' < /dev/null > sampletab.log && '" + bin + "/cull' > cull.log 2>&1")
                            .c_str()),
            0)
      << slurp(work() / "cull.log");
  // The nodes of the ASCII grid as longitude, latitude, elevation.
  std::istringstream grid(slurp(work() / "pac_bathy.asc"));
  std::map<std::string, double> h;
  for (int k = 0; k < 6; ++k) {
    std::string key;
    double v;
    grid >> key >> v;
    // Header names are lowered so that the look-ups below work whatever case the grid uses.
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    h[key] = v;
  }
  const int ncols = static_cast<int>(h["ncols"]), nrows = static_cast<int>(h["nrows"]);
  const double w = h["xllcorner"], s = h["yllcorner"], cell = h["cellsize"];
  std::ofstream xyz(work() / "nodes.xyz");
  // The ASCII grid lists its northernmost row first, so the rows are read with j falling from
  // nrows - 1 to 0. The corner is taken as the position of the first node, with no half-cell
  // shift.
  for (int j = nrows - 1; j >= 0; --j)
    for (int i = 0; i < ncols; ++i) {
      // Kept as text so that the elevation reaches GMT exactly as the grid has it.
      std::string z;
      ASSERT_TRUE(grid >> z);
      xyz << sv::num(w + i * cell) << ' ' << sv::num(s + j * cell) << ' ' << z << '\n';
    }
  // Closing flushes the nodes to disk before gmt opens the file.
  xyz.close();
  // The region runs from the first node to the last, hence ncols - 1 steps; using ncols would add
  // a column. The -di option makes GMT turn the nodata value into NaN.
  const std::string region = "-R" + sv::num(w) + "/" + sv::num(w + (ncols - 1) * cell) + "/" + sv::num(s) + "/" +
                             sv::num(s + (nrows - 1) * cell) + " -I" + sv::num(cell) + " -di" +
                             sv::num(h["nodata_value"]);
  // Taken from the run on the ASCII grid; the runs below write to names of their own and leave it
  // alone.
  const std::string culled = slurp(work() / "pac_ext_sf.txt");
  ASSERT_FALSE(culled.empty());
  for (const char* g : {"float.nc", "int.nc=ni"}) {
    // The part after = only tells GMT to store integers and is not in the file's name. A name
    // without = is kept whole, since substr to npos takes everything.
    const std::string name = std::string(g).substr(0, std::string(g).find('='));
    const std::string cmd = in_work + "gmt xyz2grd nodes.xyz " + region + " -G" + g +
                            " --GMT_HISTORY=false > gmt.log 2>&1 && '" + bin + "/cull' --grid " + name + " --output " +
                            name + ".txt > " + name + ".log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << g << "\n" << slurp(work() / "gmt.log") << slurp(work() / (name + ".log"));
    EXPECT_EQ(slurp(work() / (name + ".txt")), culled) << g;
    EXPECT_EQ(slurp(work() / (name + ".log")), sv::free_line(ncols, nrows, w, s, cell) + " NaN\n") << g;
  }
}

TEST_F(Pipeline, OneCommandLinePerProgramWithStandardInputClosed) {
  const std::string script =
      "sampletab\n"
      "cull\n"
      "lagbin pac_ext_sf.txt sv_dt.txt --max-lag 60 --bins 30 --detrend\n"
      "fitgram sv_dt.txt --max-lag 50 --start-index 1 --start 0.2,0.8,0.15,0.5 --free 1,1,1,0 --weights --plot\n"
      "drawgram sv_dt.txt --title 'Grain size' --y 1.5,3 --x 60,6 --model 0.2,0.8,0.15,0.5\n"
      "gridkrig --sill 0.5625 --decay 0.22\n";
  // The same settings typed as answers, in the order of the questions: for lagbin, 60 and 30 are
  // the largest lag and the bins, and the last y asks for detrending. The doubled backslashes
  // leave the line breaks for the shell's printf to make.
  const std::string answered =
      "sampletab < /dev/null\n"
      "cull < /dev/null\n"
      "printf '60\\n30\\npac_ext_sf.txt\\nsv_dt.txt\\ny\\n' | lagbin\n"
      "printf 'sv_dt.txt\\n50\\n1\\nn\\nn\\n0.2 0.8 0.15 0.5\\n1 1 1 0\\ny\\n20\\nn\\nn\\ny\\nn\\nn\\n' | fitgram\n"
      "printf '1\\nsv_dt.txt\\nGrain size\\n1.5 3\\n60 6\\ny\\n0.2 0.8 0.15 0.5\\nn\\nn\\n' | drawgram\n"
      "gridkrig < /dev/null\n";
  // Each run has its own parent directory, because the kriging files go to ../atl.dir and would
  // otherwise be shared.
  const fs::path with_options = root / "options" / "work", with_answers = root / "answers" / "work";
  for (const auto& [dir, text] : {std::pair{with_options, script}, std::pair{with_answers, answered}}) {
    fs::create_directories(dir);
    sv::testkit::spit(dir / "run.sh", text);
    // The shell's standard input is closed by 0<&-; in the answered script each program gets its
    // own from a pipe or /dev/null. With -e the first failing program ends the script, so the exit
    // status covers them all.
    const std::string cmd = "cd '" + dir.string() + "' && '" + bin + "/demo_gen' --small --out . > gen.log && PATH='" +
                            bin + ":'\"$PATH\" VARPLOT_VIEWER= sh -e run.sh 0<&- > run.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir << "\n" << slurp(dir / "run.log");
  }
  EXPECT_EQ(slurp(with_options / "run.log").find("input"), std::string::npos) << "a question was asked";
  // fitgram's page is replaced by drawgram's; its reports stay in the log.
  auto reports = [](const fs::path& log) {
    // Keeps only the lines with an estimate and its error; the questions, which appear in just one
    // of the logs, fall away.
    std::string r;
    for (const auto& l : lines_of(log))
      if (l.find(" +- ") != std::string::npos) r += l + "\n";
    return r;
  };
  const std::string fitted = reports(with_options / "run.log");
  EXPECT_EQ(std::count(fitted.begin(), fitted.end(), '\n'), 20 * 6);  // 20 steps of six lines
  EXPECT_EQ(fitted, reports(with_answers / "run.log"));
  // Cuts the creation date, which differs from run to run, up to the end of its line. A page
  // without one is returned unchanged.
  auto undated = [](std::string page) {
    const size_t at = page.find("%%CreationDate: ");
    return at == std::string::npos ? page : page.erase(at, page.find('\n', at) - at);
  };
  EXPECT_EQ(undated(slurp(with_options / "varplot.ps")), undated(slurp(with_answers / "varplot.ps")));
  for (const char* f : {"pac_ext.data", "pac_ext_sf.txt", "dg.out", "dg_dt.out", "sv_dt.txt",
                        "../atl.dir/li_map.dir/lishelf_res.xyzg"}) {
    const std::string got = slurp(with_options / f);
    // Two empty files would also compare equal.
    EXPECT_FALSE(got.empty()) << f;
    EXPECT_EQ(got, slurp(with_answers / f)) << f;
  }
}
