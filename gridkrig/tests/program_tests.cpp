#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "console/format.h"
#include "console/freeformat.h"
#include "console/testkit.h"
#include "gridkrig/draw.h"
#include "gridkrig/gridkrig.h"
#include "gridkrig/rand.h"

namespace fs = std::filesystem;
using sv::testkit::slurp;
using namespace sv::gridkrig;

namespace {

// The program runs in the sandbox's work/ and finds its files beside it.
using sv::testkit::Sandbox;
const std::string kData = "../atl.dir/li_map.dir";
const std::string kIn = kData + "/lishelf_rc.xyzgr", kOut = kData + "/lishelf_res.xyzg";

std::string console_for(int ndin) {
  std::string s = "ndin: " + std::to_string(ndin) + "\n";
  for (int i = 1; i <= 20; ++i) s += "iteration: " + std::to_string(i) + "\n";
  return s;
}

float twenty_times_over_twenty(float z) {
  float sum = z;
  for (int i = 1; i < 20; ++i) sum = sum + z;
  return sum / 20.0f;
}

}  // namespace

TEST(Program, EmptyInputWritesAnEmptyFile) {
  Sandbox box("gridkrig");
  box.put(kIn, "");
  const auto r = box.run("gridkrig");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_for(0));
  ASSERT_TRUE(fs::exists(box.path(kOut)));
  EXPECT_EQ(box.get(kOut), "");
}

TEST(Program, OneOrTwoSamplesKeepTheirValues) {
  Sandbox box("gridkrig");
  // Numbers may run over lines and be separated by commas; the rest of a
  // record's last line is ignored.
  box.put(kIn, "-72.5, 40.5\n 7.25 0.3 0.2 trailing words\n-72.51 40.52 8 1.7 0.1\n");
  const auto r = box.run("gridkrig");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_for(2));
  EXPECT_EQ(box.get(kOut), sv::free_line(-72.5f, 40.5f, 7.25f, twenty_times_over_twenty(0.3f), 0.3f) + "\n" +
                               sv::free_line(-72.51f, 40.52f, 8.0f, twenty_times_over_twenty(1.7f), 1.7f) + "\n");
  // 20 copies of 0.3 summed in single precision do not come back to 0.3 exactly.
  EXPECT_NE(twenty_times_over_twenty(0.3f), 0.3f);

  box.put(kIn, "-72.5 40.5 1 0.3 0.2\n");
  EXPECT_EQ(box.run("gridkrig").out, console_for(1));
  EXPECT_EQ(box.get(kOut), sv::free_line(-72.5f, 40.5f, 1.0f, twenty_times_over_twenty(0.3f), 0.3f) + "\n");
}

TEST(Program, RepeatedPositionAndCutShortRecordAreDropped) {
  Sandbox box("gridkrig");
  box.put(kIn, "-72.5 40.5 1 0.3 0.2\n-72.5 40.5 2 9.9 0.5\n-72.4 40.6 3 0.4 0.2\n-72.3 40.7 4 0.5\n");
  const auto r = box.run("gridkrig");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_for(2));
  const std::string out = box.get(kOut);
  EXPECT_EQ(out.substr(0, out.find('\n')), sv::free_line(-72.5f, 40.5f, 1.0f, twenty_times_over_twenty(0.3f), 0.3f));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(ReadSamples, WeightsAreInverseSquaresOfTheDeviation) {
  std::istringstream is("-72.5 40.5 1 0.3 0.2\n-72.4 40.5 1 0.3 0.4\n-72.3 40.5 1 0.3 -0.4\n");
  sv::FreeReader rd(is, "weights");
  const Samples s = read_samples(rd);
  ASSERT_EQ(s.ndin(), 3);
  EXPECT_EQ(s.weight[0], 25.0);
  EXPECT_EQ(s.weight[0], 4.0 * s.weight[1]);  // twice the deviation, a quarter of the weight
  EXPECT_EQ(s.weight[2], s.weight[1]);
  EXPECT_EQ(s.weight[1], static_cast<double>((1.0f / 0.4f) * (1.0f / 0.4f)));
}

TEST(Program, RefusedInputLeavesTheEarlierOutputIntact) {
  struct Case {
    const char* input;
    const char* message;  // a piece of the error line
  };
  const Case cases[] = {
      {"-72.5 40.5 1 0.3 0.2\n-72.4 40.5 1 0.3 0\n", "lishelf_rc.xyzgr\", line 2: standard deviation 0"},
      {"-72.5 40.5 1 0.3 1e-30\n", "line 1: standard deviation 1e-30"},  // 1/s^2 overflows
      {"-72.5 40.5 1 0.3 1e30\n", "line 1: standard deviation 1e+30"},   // 1/s^2 is 0
      {"-72.5 40.5 1 0.3 nan\n", "line 1: standard deviation NaN"},
      {"-72.5 40.5 1 0.3 0.2\n\n-75 40.5 1 0.3 0.2\n", "line 3: position -75 40.5 lies outside the region"},
      {"-72.5 41.2 1 0.3 0.2\n", "line 1: position -72.5 41.2 lies outside"},
      {"-72.5 40.5 1 x 0.2\n", "line 1: \"x\" is not a number"},
  };
  for (const auto& c : cases) {
    Sandbox box("gridkrig");
    box.put(kOut, "earlier\n");
    box.put(kIn, c.input);
    const auto r = box.run("gridkrig");
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("gridkrig: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "") << c.input;
    EXPECT_EQ(box.get(kOut), "earlier\n") << c.input;
  }
}

TEST(Program, ByteOrderMarkGivesTheSameOutput) {
  // The samples as a Windows editor saves them: a byte-order mark, CRLF ends.
  const std::string lines[] = {"-72.5 40.5 1 0.3 0.2", "-72.49 40.5 2 0.5 0.1", "-72.5 40.51 3 0.1 0.3"};
  Sandbox box("gridkrig");
  std::string plain, windows = "\xEF\xBB\xBF";
  for (const auto& l : lines) {
    plain += l + "\n";
    windows += l + "\r\n";
  }
  box.put(kIn, plain);
  const auto r1 = box.run("gridkrig");
  ASSERT_EQ(r1.status, 0) << r1.err;
  const std::string first = box.get(kOut);
  box.put(kIn, windows);
  const auto r2 = box.run("gridkrig");
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_EQ(r2.out, console_for(3));
  EXPECT_EQ(box.get(kOut), first);
}

TEST(Program, MissingInputOrUnwritableOutput) {
  Sandbox box("gridkrig");
  fs::create_directories(box.path(kData));
  auto r = box.run("gridkrig");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open \"../atl.dir/li_map.dir/lishelf_rc.xyzgr\""), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(box.path(kOut)));

  // A folder in the output's place: the passes run, then writing fails and
  // leaves no stray temporary file.
  box.put(kIn, "-72.5 40.5 1 0.3 0.2\n");
  fs::create_directories(box.path(kOut) / "occupied");
  r = box.run("gridkrig");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, console_for(1));
  EXPECT_NE(r.err.find("lishelf_res.xyzg"), std::string::npos) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(box.path(kData)), fs::directory_iterator()), 2);
}

TEST(Program, SecondRunGivesTheSameOutput) {
  Sandbox box("gridkrig");
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> ux(-72.8f, -72.6f), uy(40.3f, 40.45f), uz(0.0f, 9.0f), us(0.05f, 1.5f);
  std::ostringstream in;
  for (int q = 0; q < 150; ++q) in << sv::free_line(ux(gen), uy(gen), static_cast<float>(q), uz(gen), us(gen)) << "\n";
  box.put(kIn, in.str());
  const auto r1 = box.run("gridkrig");
  ASSERT_EQ(r1.status, 0) << r1.err;
  const std::string first = box.get(kOut);
  const auto r2 = box.run("gridkrig");
  EXPECT_EQ(r2.out, r1.out);
  EXPECT_EQ(box.get(kOut), first);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 150);
  // One line per sample in input order, whatever the visiting order, and
  // kriging moved most values away from the measured ones.
  std::istringstream given(in.str());
  sv::FreeReader want(given, "input"), got(box.path(kOut).string());
  float x, y, d, z, s, gx, gy, gd, ave, gz;
  int moved = 0;
  while (want.try_read(x, y, d, z, s)) {
    ASSERT_TRUE(got.try_read(gx, gy, gd, ave, gz));
    EXPECT_EQ(std::vector<float>({gx, gy, gd, gz}), std::vector<float>({x, y, d, z}));
    moved += ave != z;
  }
  EXPECT_GT(moved, 100);
}

namespace {

Samples random_samples(unsigned seed, int n, float decades = 3.0f) {
  std::mt19937 gen(seed);
  // A small corner of the region (out to the widened first column and row)
  // keeps the neighbourhoods dense and the sweeps at the grid edge; standard
  // deviations over three decades make the weights very uneven.
  std::uniform_real_distribution<float> ux(-73.905f, -73.7f), uy(39.946f, 40.1f), uz(-2.0f, 6.0f),
      ue(-decades / 2, decades / 2);
  std::ostringstream in;
  for (int q = 0; q < n; ++q)
    in << sv::free_line(ux(gen), uy(gen), static_cast<float>(q), uz(gen), std::pow(10.0f, ue(gen))) << "\n";
  std::istringstream is(in.str());
  sv::FreeReader rd(is, "random");
  return read_samples(rd);
}

void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
  EXPECT_EQ(differ, 0u);
}

}  // namespace

TEST(Passes, FastPathMatchesThePlainPathBitForBit) {
  for (unsigned seed : {1u, 2u}) {
    const Samples s = random_samples(seed, 400);
    ASSERT_EQ(s.ndin(), 400);
    std::ostringstream c1, c2;
    rand_reset();
    const auto plain = run_passes(s, c1, Path::plain);
    rand_reset();
    const auto fast = run_passes(s, c2, Path::fast);
    expect_same_bits(plain, fast);
    EXPECT_EQ(c1.str(), c2.str());
  }
  // Also with a covariance of its own: a long range (beyond the cut to the
  // large-argument value less often) and a short one (nearly always beyond it).
  for (const Covariance cov : {Covariance{2.5f, 0.03f}, Covariance{0.1f, 3.0f}}) {
    const Samples s = random_samples(7, 300);
    std::ostringstream c1, c2;
    rand_reset();
    const auto plain = run_passes(s, c1, Path::plain, npass, cov);
    rand_reset();
    const auto fast = run_passes(s, c2, Path::fast, npass, cov);
    expect_same_bits(plain, fast);
    EXPECT_EQ(c1.str(), c2.str());
  }
}

TEST(Passes, AnotherCovarianceKeepsThePassesAndTheDraws) {
  const Samples s = random_samples(5, 200);
  std::vector<float> runs[3];
  const Covariance covs[] = {Covariance{}, Covariance{0.5625f, 0.22f}, Covariance{3.0f, 0.05f}};
  for (int k = 0; k < 3; ++k) {
    rand_reset();
    std::ostringstream c;
    runs[k] = run_passes(s, c, Path::fast, npass, covs[k]);
  }
  expect_same_bits(runs[0], runs[1]);
  // The draws do not depend on the covariance: in every pass the same two
  // samples come first and keep their measured values; the kriged ones move.
  size_t moved = 0;
  for (int it = 0; it < npass; ++it) {
    std::vector<int> kept[2];
    for (int i = 0; i < s.ndin(); ++i) {
      const size_t at = static_cast<size_t>(it) * s.ndin() + i;
      for (int k = 0; k < 2; ++k)
        if (runs[k * 2][at] == s.zin[i]) kept[k].push_back(i);
      moved += runs[0][at] != runs[2][at];
    }
    EXPECT_EQ(kept[0], kept[1]) << "pass " << it + 1;
    EXPECT_EQ(kept[0].size(), 2u) << "pass " << it + 1;
  }
  EXPECT_GT(moved, static_cast<size_t>(npass) * 190);
}

TEST(Passes, ExactWeightsDrawnByTheTreeMatchThePlainWalk) {
  // Deviations within one decade: the running weights are exact and the
  // draw takes the tree; six decades over 3000 samples are not.
  for (float decades : {1.0f, 6.0f}) {
    const Samples s = random_samples(9, 3000, decades);
    EXPECT_EQ(subset_sums_exact(s.weight), decades == 1.0f);
    std::ostringstream c1, c2;
    rand_reset();
    const auto plain = run_passes(s, c1, Path::plain, 4);
    rand_reset();
    const auto fast = run_passes(s, c2, Path::fast, 4);
    expect_same_bits(plain, fast);
    EXPECT_EQ(c1.str(), c2.str());
  }
}

TEST(Passes, DrawsThatFindNoSampleAreRepeatedAlike) {
  // u = 1 on the first draw of a pass makes the target the whole weight, which
  // the walk never exceeds; u = 0 picks the first sample left.
  const Samples s = random_samples(3, 40);
  std::vector<float> runs[2];
  for (int k = 0; k < 2; ++k) {
    rand_reset();
    randcom.flag = 1;
    randcom.i = 0, randcom.j = 23, randcom.k = 54;
    for (uint32_t p = 0; p < 55; ++p) randcom.table[p] = (p + 1) * 2654435761u;
    const uint32_t u[] = {0xFFFFFF, 0xFFFFFF, 0, 0x800000, 0xFFFFFF, 0, 0, 0xFFFFFF};
    uint32_t prev = randcom.table[0] = 12345;
    for (int q = 0; q < 8; ++q) prev = prev + (randcom.table[24 + q] = u[q] - prev);
    std::ostringstream c;
    runs[k] = run_passes(s, c, k == 0 ? Path::plain : Path::fast, 3);
  }
  expect_same_bits(runs[0], runs[1]);
}

TEST(Passes, TargetsAtZeroAndBelowAreDrawnAlike) {
  // One weight of 1e20 swallows the others in the total; once it is drawn the
  // running total falls to 0 and then below, and every target with it.
  std::ostringstream in;
  in << "-73.8 40.0 0 1.5 1e-10\n";
  for (int q = 1; q < 30; ++q)
    in << sv::free_line(-73.8f + 0.003f * static_cast<float>(q), 40.0f + 0.002f * static_cast<float>(q % 7),
                        static_cast<float>(q), 0.1f * static_cast<float>(q), 1.0f)
       << "\n";
  std::istringstream is(in.str());
  sv::FreeReader rd(is, "uneven");
  const Samples s = read_samples(rd);
  ASSERT_EQ(s.weight[0], static_cast<double>((1.0f / 1e-10f) * (1.0f / 1e-10f)));
  std::vector<float> runs[2];
  for (int k = 0; k < 2; ++k) {
    rand_reset();
    std::ostringstream c;
    runs[k] = run_passes(s, c, k == 0 ? Path::plain : Path::fast, 6);
  }
  expect_same_bits(runs[0], runs[1]);
}

TEST(Passes, KrigedValuesAreFiniteAndAveragedInPassOrder) {
  const Samples s = random_samples(4, 120);
  rand_reset();
  std::ostringstream c;
  const auto zres = run_passes(s, c, Path::fast, 20);
  // The first two visits keep the measured value; the others are kriged, so
  // each pass has at least two unchanged values and no NaN.
  for (int it = 0; it < 20; ++it) {
    int same = 0;
    for (int i = 0; i < s.ndin(); ++i) {
      const float v = zres[static_cast<size_t>(it) * s.ndin() + i];
      ASSERT_FALSE(std::isnan(v));
      same += v == s.zin[i];
    }
    EXPECT_GE(same, 2);
  }
  const auto ave = averages(zres, s.ndin());
  float sum = zres[5];
  for (int it = 1; it < 20; ++it) sum = sum + zres[static_cast<size_t>(it) * s.ndin() + 5];
  EXPECT_EQ(ave[5], sum / 20.0f);
}

TEST(Program, OptionsNameTheFilesAndTheCovariance) {
  Sandbox box("gridkrig");
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> ux(-72.8f, -72.6f), uy(40.3f, 40.45f), uz(0.0f, 9.0f), us(0.05f, 1.5f);
  std::ostringstream in;
  for (int q = 0; q < 60; ++q) in << sv::free_line(ux(gen), uy(gen), static_cast<float>(q), uz(gen), us(gen)) << "\n";
  box.put(kIn, in.str());
  const auto plain = box.run("gridkrig");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string want = box.get(kOut);
  box.put("mine.xyz", in.str());
  // The defaults spelled out, and other files: the same bytes.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--input", "mine.xyz", "--output", "res.xyz"},
           {"--sill", "0.5625", "--decay", "0.22", "--input", "mine.xyz", "--output", "res.xyz"},
           {"--sill", "5625e-4", "--decay", ".22"}}) {
    fs::remove(box.path("res.xyz"));
    const auto r = box.run("gridkrig", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(box.get(args.size() > 4 || args[0] == "--input" ? "res.xyz" : kOut), want);
  }
  // Another model: the same passes, other values.
  const auto other = box.run("gridkrig", {"--sill", "2", "--decay", "0.05", "--output", "other.xyz"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, plain.out);
  const std::string got = box.get("other.xyz");
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 60);
  EXPECT_NE(got, want);

  struct Bad {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Bad& b :
       {Bad{{"--sill", "0"}, "--sill: \"0\": must be a positive number"},
        Bad{{"--decay", "-0.2"}, "--decay: \"-0.2\": must be a positive number"},
        Bad{{"--decay", "nan"}, "--decay: \"nan\": must be a positive number"},
        Bad{{"--sill", "1 2"}, "--sill: wants 1 value"}, Bad{{"--sill", "x"}, "--sill: \"x\" is not a number"}}) {
    const auto r = box.run("gridkrig", b.args);
    EXPECT_EQ(r.status, 2) << b.says;
    EXPECT_EQ(r.err.rfind(std::string("gridkrig: ") + b.says, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(box.get(kOut), want);
}

TEST(Program, NeverWritesOverItsInputHoweverNamed) {
  Sandbox box("gridkrig");
  const std::string text = "-72.5 40.5 1 0.3 0.2\n-72.51 40.52 8 1.7 0.1\n";
  box.put(kIn, text);
  box.put("mine.xyz", text);
  fs::create_hard_link(box.path("mine.xyz"), box.path("hard.xyz"));
  const fs::path in = box.path(kIn);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--output", "../atl.dir/li_map.dir/lishelf_rc.xyzgr"},
                                             {"--output", "../atl.dir/./li_map.dir/lishelf_rc.xyzgr"},
                                             {"--input", "mine.xyz", "--output", "hard.xyz"},
                                             {"--input", "./mine.xyz", "--output", "mine.xyz"}}) {
    const auto r = box.run("gridkrig", args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_NE(r.err.find("over the input"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(in), text);
    EXPECT_EQ(box.get("mine.xyz"), text);
    EXPECT_FALSE(fs::exists(box.path(kOut)));
  }
}
