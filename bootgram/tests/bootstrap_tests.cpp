/*
 * Exercises the bootstrap calls directly, without starting the program. Most tests write a table
 * into a temporary directory, point a Settings at it, call run for the fit and its replicates,
 * then pass the Result to summarize, whose percentiles and standard errors they check or turn into
 * JSON. Where exact numbers matter, a Result is filled in by hand instead. Quantities are told
 * apart by position throughout: N2, H2, Ko, nu, lo, then the angle and the ratio, so the free
 * codes, the fitted values and the summary must keep one order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "bootgram/bootstrap.h"
#include "bootgram/report.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/testkit.h"
#include "fitcore/exact_model.h"
#include "fixture.h"

namespace sv::bootgram {
namespace {

// A level maps to the position level / 100 * (n - 1) in the sorted values, and the result is
// interpolated between the two neighbours. With five values, 2.5 gives position 0.1 and so 1.1,
// and 84 gives position 3.36 and so 4.36. A single value answers for any level, and no values at
// all give NaN rather than an error.
TEST(Percentiles, InterpolateBetweenOrderStatistics) {
  const std::vector<float> v{1, 2, 3, 4, 5};
  struct Case {
    double level;
    float want;
  };
  for (const Case& c : {Case{0, 1}, Case{2.5, 1.1f}, Case{50, 3}, Case{84, 4.36f}, Case{100, 5}})
    EXPECT_FLOAT_EQ(percentile(v, c.level), c.want) << c.level;
  EXPECT_FLOAT_EQ(percentile(std::vector<float>{7}, 16), 7);
  EXPECT_TRUE(std::isnan(percentile(std::vector<float>{}, 50)));
}

// The settings of the runs without directions. The bins are 40 / 20 = 2 km wide, and the last free
// code holds nu at 0.5. Tests overwrite single fields, so a changed default here moves the
// expected counts below.
Settings small_settings(const std::string& table) {
  Settings s;
  s.table = table;
  s.max_lag = 40;
  s.bins = 20;
  s.fit_lag = 30;
  s.model = {0.2f, 0.8f, 0.15f, 0.5f};
  s.free = {1, 1, 1, 0};
  s.weights = true;
  s.replicates = 12;
  s.seed = 3;
  return s;
}

TEST(Load, DetrendingLeavesOutMissingDepths) {
  testkit::TempDir dir("bootgram");
  testing::TableShape shape;
  shape.samples = 40;
  shape.missing_depth = 4;
  dir.put("t.txt", testing::culled_table(shape));
  Settings s = small_settings((dir / "t.txt").string());
  // Without detrending the depth is not needed, so the four samples marked -99 are kept.
  EXPECT_EQ(load(s).samples.size(), 40u);
  s.detrend = true;
  const Data d = load(s);
  // The count of samples read stays at 40 although only 40 - 4 = 36 go into the detrended set.
  EXPECT_EQ(d.read, 40u);
  EXPECT_EQ(d.samples.size(), 36u);
  for (int32_t x : d.samples.depth) EXPECT_NE(x, -99);
  // What is left after the trend is taken out must sum to zero, within float rounding.
  EXPECT_NEAR(d.stats.sum, 0.0f, 1e-5);

  // Three samples with a depth are enough, two are not.
  shape.samples = 6;
  // Six samples less four without a depth leave two, one short of the minimum. Turning detrending
  // off makes the same file usable again.
  shape.missing_depth = 4;
  dir.put("few.txt", testing::culled_table(shape));
  s.table = (dir / "few.txt").string();
  EXPECT_THROW(load(s), Failure);
  s.detrend = false;
  EXPECT_EQ(load(s).samples.size(), 6u);
}

// The culled table's gs column, and the same as a plain CSV: the same run;
// the JSON says the column and the transform.
TEST(Run, APlainTablesColumnRunsAsTheCulledTablesDoes) {
  testkit::TempDir dir("bootgram");
  testing::TableShape shape;
  shape.samples = 40;
  dir.put("t.txt", testing::culled_table(shape));
  std::istringstream in(testing::culled_table(shape));
  std::string line, csv = "GS,lon,lat,Note\n";
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    // Cuts the record at each ", ". On the last field find returns npos, which min turns into the
    // line's length, so a ends beyond the line and the loop stops.
    for (size_t a = 0, b; a <= line.size(); a = b + 2) {
      b = std::min(line.find(", ", a), line.size());
      f.push_back(line.substr(a, b - a));
    }
    // Fields 7, 1 and 0 are grain size, longitude and latitude. The new column order and the extra
    // Note column make sure that columns are found by their header and not by position.
    csv += f[7] + "," + f[1] + "," + f[0] + ",x\n";
  }
  dir.put("p.csv", csv);
  Settings c = small_settings((dir / "t.txt").string()), p = small_settings((dir / "p.csv").string());
  c.table_options.value = "gs";
  // The header says GS while the setting asks for gs, so the match must ignore case. The JSON
  // below has to report the header's spelling.
  p.table_options.value = "gs";
  const Result rc = run(c, {}), rp = run(p, {});
  ASSERT_EQ(rc.data.samples.size(), 40u);
  EXPECT_EQ(rp.data.samples.gs, rc.data.samples.gs);
  ASSERT_EQ(rp.entries.size(), rc.entries.size());
  // Exact equality is meant: the numbers are copied as text, so both files must parse to the same
  // floats and give the same bins.
  for (size_t k = 0; k < rc.entries.size(); ++k) EXPECT_EQ(rp.entries[k].y, rc.entries[k].y) << k;
  EXPECT_EQ(to_json(c, summarize(rc, {1, 1, 1, 0}))["fit"], to_json(p, summarize(rp, {1, 1, 1, 0}))["fit"]);
  const nlohmann::ordered_json j = to_json(p, summarize(rp, {1, 1, 1, 0}), rp.data.value);
  EXPECT_EQ(j["value"], "GS");
  EXPECT_EQ(j["transform"], "none");
}

// Replicate i may depend on the seed and on i, but not on which thread computes it or when. The
// run on one thread is the reference, and two and three threads must reproduce it.
TEST(Run, ResultsDoNotDependOnTheThreadCount) {
  testkit::TempDir dir("bootgram");
  dir.put("t.txt", testing::culled_table({}));
  Settings s = small_settings((dir / "t.txt").string());
  s.detrend = true;
  const Result one = run(s, {1, {}});
  const Result two = run(s, {2, {}});
  RunOptions three{3, {}};
  // Starts below zero so that a first report of 0 replicates done is accepted too. After that the
  // count may repeat but not fall, and it must have reached the total by the time run returns.
  int32_t last = -1;
  three.progress = [&](int32_t done, int32_t total) {
    EXPECT_EQ(total, s.replicates);
    EXPECT_GE(done, last);
    last = done;
  };
  const Result many = run(s, three);
  EXPECT_EQ(last, s.replicates);
  for (const Result* r : {&two, &many}) {
    EXPECT_EQ(r->fitted, one.fitted);
    ASSERT_EQ(r->values.size(), one.values.size());
    for (size_t i = 0; i < one.values.size(); ++i) {
      // Bit for bit, a NaN of a failed refit included.
      EXPECT_EQ(std::memcmp(&r->values[i], &one.values[i], sizeof(Values)), 0) << "replicate " << i;
      EXPECT_EQ(r->svar[i], one.svar[i]) << "replicate " << i;
      EXPECT_EQ(r->failed[i], one.failed[i]);
    }
  }
  // Another seed draws other fields.
  s.seed = 4;
  const Result other = run(s, {2, {}});
  EXPECT_NE(other.svar[0], one.svar[0]);
  // The fit comes from the table alone, so a new seed changes the replicates but leaves it as it
  // was.
  EXPECT_EQ(other.fitted, one.fitted);
}

TEST(Run, ReplicatesScatterAroundTheFit) {
  testkit::TempDir dir("bootgram");
  dir.put("t.txt", testing::culled_table({}));
  Settings s = small_settings((dir / "t.txt").string());
  s.replicates = 60;
  s.detrend = true;
  const Result r = run(s, {2, {}});
  const Summary sum = summarize(r, s.free);
  // Index 3 is left out because nu is held by small_settings and has no spread; it is checked
  // separately below.
  for (int q : {0, 1, 2, 4}) {
    const Spread& sp = sum[q];
    EXPECT_FALSE(sp.fixed) << kNames[q];
    EXPECT_GT(sp.se, 0.0f) << kNames[q];
    for (int k = 0; k + 1 < 5; ++k) EXPECT_LE(sp.p[k], sp.p[k + 1]) << kNames[q];
    // The fit lies inside the replicates' range: they are drawn from it.
    EXPECT_GE(sp.fit, sp.p[0]) << kNames[q];
    EXPECT_LE(sp.fit, sp.p[4]) << kNames[q];
    // Fewer than 60 / 4 = 15 refits may fail, or the percentiles would rest on too few values.
    EXPECT_LT(sp.failed, s.replicates / 4);
  }
  // nu is held: no spread.
  EXPECT_TRUE(sum[3].fixed);
  EXPECT_EQ(sum[3].se, 0.0f);
  for (float p : sum[3].p) EXPECT_EQ(p, 0.5f);
  // The band of the replicates' semivariances holds the fitted model: the
  // replicates scatter about it, so it lies inside their 2.5-97.5 % band at
  // (nearly) every lag.
  const Band b = replicate_band(r);
  ASSERT_EQ(b.low.size(), r.entries.size());
  size_t inside = 0;
  for (size_t k = 0; k < b.low.size(); ++k) {
    EXPECT_LE(b.low[k], b.high[k]);
    const double model = fitcore::exact_value(r.fit.params, r.entries[k].x);
    if (b.low[k] <= model && model <= b.high[k]) ++inside;
  }
  // Integer arithmetic: with 20 lags, at least 20 * 9 / 10 = 18 must have the model inside the
  // band.
  EXPECT_GE(inside, b.low.size() * 9 / 10) << inside << " of " << b.low.size();
}

TEST(Run, ExactSimulationUpToItsLimitPlaneWavesBeyond) {
  // The method follows the number of samples the run keeps.
  testkit::TempDir dir("bootgram");
  dir.put("small.txt", testing::culled_table({}));
  std::ostringstream big;
  big << "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  Stream rng(11);
  // The loop runs up to and including kExactLimit, which writes one sample more than the exact
  // method takes. Two replicates are enough, since only the choice of method is looked at.
  for (size_t i = 0; i <= kExactLimit; ++i)
    big << num(36.0 + 0.35 * rng.uniform()) << ", " << num(-122.5 + 0.35 * rng.uniform()) << ", 500, 0, 50, 40, 10, "
        << num(2.5 + rng.normal()) << ", 1.0\n";
  dir.put("big.txt", big.str());
  for (const char* name : {"small.txt", "big.txt"}) {
    Settings s = small_settings((dir / name).string());
    s.replicates = 2;
    const Result r = run(s, {2, {}});
    EXPECT_EQ(r.data.samples.size(), std::string(name) == "big.txt" ? kExactLimit + 1 : 150u);
    EXPECT_EQ(r.method, std::string(name) == "big.txt" ? Method::kSpectral : Method::kExact) << name;
  }
}

// The value lo is derived from Ko and nu, so it varies as soon as either of them is free, and is
// fixed only when both codes are 0.
TEST(Summary, LoIsFixedOnlyWithKoAndNu) {
  Result r;
  r.fitted = {0.1f, 0.8f, 0.15f, 0.5f, 18.9f};
  r.values = {r.fitted, r.fitted};
  r.failed = {0, 1};
  EXPECT_FALSE(summarize(r, {1, 1, 1, 0})[4].fixed);
  EXPECT_FALSE(summarize(r, {1, 1, 0, 1})[4].fixed);
  const auto sum = summarize(r, {1, 1, 0, 0});
  EXPECT_TRUE(sum[4].fixed);
  EXPECT_EQ(sum[4].failed, 1);
  EXPECT_TRUE(std::isnan(sum[0].se));  // one replicate left: no spread to measure
}

TEST(Json, HasTheDocumentedShape) {
  Result r;
  r.fitted = {0.125f, 0.8f, 0.15f, 0.5f, 18.856181f};
  // Ko runs 0.15, 0.14, 0.13, 0.12 and the last replicate is marked failed. The median of the
  // three that count is 0.14, which is checked at the end; with the failed one included it would
  // be 0.135.
  for (int i = 0; i < 4; ++i) r.values.push_back({0.1f + 0.01f * i, 0.8f, 0.15f - 0.01f * i, 0.5f, 18.0f + i});
  r.failed = {0, 0, 0, 1};
  Settings s;
  s.replicates = 4;
  const nlohmann::ordered_json j = to_json(s, summarize(r, {1, 1, 1, 0}));
  // In the documented order, fit first.
  EXPECT_EQ(j.dump().substr(0, 13), "{\"fit\":{\"N2\":");
  ASSERT_EQ(j.size(), 2u);
  ASSERT_EQ(j["fit"].size(), 5u);
  EXPECT_EQ(j["fit"]["N2"].get<double>(), 0.125);
  EXPECT_EQ(j["fit"]["lo"].dump(), "18.85618");  // float's shortest text
  const nlohmann::ordered_json& b = j["bootstrap"];
  // Seven members: the two counts, replicates and failed, and one object for each of the five
  // quantities. The angle and the ratio are absent because this Result is not directional.
  ASSERT_EQ(b.size(), 7u);
  EXPECT_EQ(b.begin().key(), "replicates");
  EXPECT_EQ(b["replicates"], 4);
  EXPECT_EQ(b["failed"], 1);
  for (const char* q : {"N2", "H2", "Ko", "nu", "lo"}) {
    ASSERT_TRUE(b.contains(q)) << q;
    EXPECT_EQ(b[q].size(), 6u) << q;
    for (const char* k : {"se", "p2.5", "p16", "p50", "p84", "p97.5"}) EXPECT_TRUE(b[q][k].is_number()) << q << k;
  }
  EXPECT_EQ(b["nu"]["se"], 0.0);
  EXPECT_EQ(b["nu"]["p97.5"], 0.5);
  EXPECT_EQ(b["Ko"]["p50"].dump(), "0.14");
}

}  // namespace
}  // namespace sv::bootgram

namespace sv::bootgram {
namespace {

// An axis at a and one at a + 180 degrees are the same, so the angle is moved by 180 into the
// half-open range from centre - 90 up to, but not including, centre + 90. Hence 90 about 0 becomes
// -90, while 0 about 90 stays 0, and 44 about 135 becomes 224.
TEST(Angles, UnwrapToWithinNinetyDegreesOfTheCentre) {
  struct Case {
    float a, centre, want;
  };
  const Case cases[] = {
      {45, 45, 45}, {179, 1, -1},      {1, 179, 181}, {0, 90, 0},     {179.5f, 90, 179.5f},
      {90, 0, -90}, {89.5f, 0, 89.5f}, {135, 0, -45}, {44, 135, 224}, {46, 135, 46},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(unwrap_angle(c.a, c.centre), c.want) << c.a << " about " << c.centre;
    const float u = unwrap_angle(c.a, c.centre);
    EXPECT_GE(u, c.centre - 90) << c.a;
    EXPECT_LT(u, c.centre + 90) << c.a;
  }
  // Refits either side of an axis at 2 degrees: their spread is that of the
  // unwrapped angles, a few degrees, not half the circle.
  Result r;
  r.directional = true;
  r.fitted = {0.1f, 0.8f, 0.15f, 0.5f, 18.9f, 2.0f, 0.5f};
  // About the fitted 2 degrees, 178, 179 and 177 become -2, -1 and -3. Sorted, the eight angles
  // are -3, -2, -1, 0, 1, 2, 3, 5: the median is 0.5, and the 97.5 % level falls at position
  // 6.825, giving 3 + 0.825 * 2 = 4.65.
  for (float a : {178.0f, 179.0f, 1.0f, 3.0f, 5.0f, 2.0f, 0.0f, 177.0f}) {
    r.values.push_back(r.fitted);
    r.values.back()[kAngleQ] = a;
  }
  r.failed.assign(r.values.size(), 0);
  const auto sum = summarize(r, {1, 1, 1, 0}, {1, 1});
  const Spread& angle = sum[kAngleQ];
  EXPECT_FALSE(angle.fixed);
  EXPECT_LT(angle.se, 4.0f);
  EXPECT_LT(angle.p[0], 0.0f);  // below 0: the interval crosses north
  EXPECT_NEAR(angle.p[2], 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(angle.p[4], 4.65f);
  // A ratio held at 1 leaves no axis: the angle is fixed with it.
  r.fitted[kRatioQ] = 1;
  EXPECT_TRUE(summarize(r, {1, 1, 1, 0}, {1, 0})[kAngleQ].fixed);
  EXPECT_TRUE(summarize(r, {1, 1, 1, 0}, {0, 1})[kAngleQ].fixed);
  // The axis codes are angle first, then ratio. A free ratio that happens to be fitted as 1 still
  // counts as free.
  EXPECT_FALSE(summarize(r, {1, 1, 1, 0}, {0, 1})[kRatioQ].fixed);
}

// A small anisotropic table (major axis at 30 degrees, ratio 0.5), drawn
// exactly, and the directional settings for it.
Settings anisotropic_settings(testkit::TempDir& dir) {
  testing::TableShape shape;
  shape.samples = 300;
  shape.box_deg = 0.5;
  shape.model = {0.2, 0.8, 0.3, 0.5, 2.5, 30, 0.5};
  shape.trend = 0;
  shape.seed = 8;
  dir.put("a.txt", testing::culled_table(shape));
  Settings s;
  s.table = (dir / "a.txt").string();
  s.max_lag = 30;
  s.bins = 15;
  s.fit_lag = 24;
  s.model = {0.2f, 0.8f, 0.3f, 0.5f};
  s.free = {1, 1, 1, 0};
  s.weights = true;
  s.directions = {0, 45, 90, 135};
  s.angle = 0;
  s.ratio = 0.7f;
  s.axis_free = {1, 1};
  s.replicates = 16;
  return s;
}

TEST(Directional, RefitsEveryReplicateJointlyWhateverTheThreads) {
  testkit::TempDir dir("bootgram");
  const Settings s = anisotropic_settings(dir);
  const Result one = run(s, {1, {}});
  const Result two = run(s, {2, {}});
  ASSERT_TRUE(one.directional);
  ASSERT_EQ(one.directional_entries.size(), 4u);
  EXPECT_TRUE(one.directional_fit.converged());
  // The fields are drawn from the fitted anisotropic model.
  EXPECT_EQ(one.field.params.angle, one.fitted[kAngleQ]);
  EXPECT_EQ(one.field.params.ratio, one.fitted[kRatioQ]);
  EXPECT_LT(one.field.params.ratio, 1.0);
  EXPECT_EQ(one.fitted, two.fitted);
  ASSERT_EQ(one.values.size(), 16u);
  for (size_t i = 0; i < one.values.size(); ++i) {
    EXPECT_EQ(std::memcmp(&two.values[i], &one.values[i], sizeof(Values)), 0) << "replicate " << i;
    EXPECT_EQ(two.svar[i], one.svar[i]) << "replicate " << i;
    EXPECT_EQ(two.failed[i], one.failed[i]);
  }
  // Every direction's semivariances, in turn.
  size_t entries = 0;
  for (const auto& e : one.directional_entries) entries += e.size();
  // A replicate keeps its semivariances in one flat list, direction after direction, so its length
  // is the sum over the directions and not that of a single one.
  EXPECT_EQ(one.svar[0].size(), entries);

  const Summary sum = summarize(one, s.free, s.axis_free);
  int32_t failed = sum[0].failed;
  EXPECT_LT(failed, s.replicates / 4);
  for (int q : {kAngleQ, kRatioQ}) {
    const Spread& sp = sum[q];
    EXPECT_FALSE(sp.fixed) << kNames[q];
    EXPECT_GT(sp.se, 0.0f) << kNames[q];
    for (int k = 0; k + 1 < 5; ++k) EXPECT_LE(sp.p[k], sp.p[k + 1]) << kNames[q];
    EXPECT_GE(sp.fit, sp.p[0]) << kNames[q];
    EXPECT_LE(sp.fit, sp.p[4]) << kNames[q];
  }
  EXPECT_GT(sum[kRatioQ].p[0], 0.0f);
  EXPECT_LE(sum[kRatioQ].p[4], 1.0f);
  // The replicates' angles are unwrapped about the fit, so even the outer percentiles stay within
  // 90 degrees of it.
  EXPECT_GE(sum[kAngleQ].p[0], sum[kAngleQ].fit - 90.0f);
  EXPECT_LT(sum[kAngleQ].p[4], sum[kAngleQ].fit + 90.0f);
}

TEST(Directional, ARatioHeldAtOneOverAllPairsIsTheIsotropicRun) {
  // One direction taking every pair, the ratio held at 1: the bins are the
  // plain semivariogram's, the fit the damped fit, the fields isotropic.
  testkit::TempDir dir("bootgram");
  Settings s = anisotropic_settings(dir);
  s.replicates = 6;
  s.axis_free = {0, 0};
  s.free = {1, 1, 1, 0};
  // The copy must be taken before the lines below change s. It keeps its own angle of 0 and ratio
  // of 0.7, neither of which may show in a run without directions.
  Settings iso = s;
  iso.directions.clear();
  s.directions = {0};
  // Ninety degrees either side of one direction covers the half circle, so no pair is left out.
  s.tolerance = 90;
  s.angle = 75;
  s.ratio = 1;
  const Result a = run(s, {2, {}});
  const Result b = run(iso, {2, {}});
  ASSERT_EQ(a.directional_entries.size(), 1u);
  ASSERT_EQ(a.directional_entries[0].size(), b.entries.size());
  for (size_t k = 0; k < b.entries.size(); ++k) {
    EXPECT_EQ(a.directional_entries[0][k].y, b.entries[k].y) << k;
    EXPECT_EQ(a.directional_entries[0][k].n, b.entries[k].n) << k;
  }
  // The comparison includes the angle and the ratio: with a ratio of 1, the 75 degrees asked for
  // must not come back as a result that differs from the plain run's.
  for (int q = 0; q < kQuantities; ++q) EXPECT_EQ(a.fitted[q], b.fitted[q]) << kNames[q];
  EXPECT_EQ(a.fitted[kRatioQ], 1.0f);
  for (size_t i = 0; i < b.values.size(); ++i) {
    EXPECT_EQ(a.svar[i], b.svar[i]) << "replicate " << i;
    for (int q = 0; q < kQuantities; ++q) EXPECT_EQ(a.values[i][q], b.values[i][q]) << kNames[q] << " " << i;
  }
  const Summary sa = summarize(a, s.free, s.axis_free), sb = summarize(b, iso.free);
  for (int q = 0; q < kQuantities; ++q) {
    EXPECT_EQ(sa[q].se, sb[q].se) << kNames[q];
    EXPECT_EQ(sa[q].p, sb[q].p) << kNames[q];
  }
  EXPECT_TRUE(sa[kAngleQ].fixed);
  EXPECT_TRUE(sa[kRatioQ].fixed);
}

}  // namespace
}  // namespace sv::bootgram
