/*
 * Checks the bootstrap by calling its functions directly, from percentiles and loading to whole
 * runs, summaries and JSON. The Load and Run tests write a table to a temporary directory and pass
 * its path in through Settings, with small_settings as the common starting point that each test
 * then adjusts. The Summary and Json tests skip the run and fill in a Result by hand, so that the
 * expected numbers can be worked out on paper.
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

TEST(Percentiles, InterpolateBetweenOrderStatistics) {
  const std::vector<float> v{1, 2, 3, 4, 5};
  struct Case {
    double level;
    float want;
  };
  // The level is a position between the first value at 0 and the last at 100: for five values 2.5
  // falls at 0.025 * 4 = 0.1, which gives 1.1, and 84 at 3.36, which gives 4.36. A single value
  // answers for every level, and an empty list gives NaN.
  for (const Case& c : {Case{0, 1}, Case{2.5, 1.1f}, Case{50, 3}, Case{84, 4.36f}, Case{100, 5}})
    EXPECT_FLOAT_EQ(percentile(v, c.level), c.want) << c.level;
  EXPECT_FLOAT_EQ(percentile(std::vector<float>{7}, 16), 7);
  EXPECT_TRUE(std::isnan(percentile(std::vector<float>{}, 50)));
}

// The starting model equals the one the fixture draws its tables from, and nu is held at 0.5.
// Twenty bins over 40 km are 2 km wide, so a fit to 30 km has 15 lags for its three free
// parameters.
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
  // Without detrending the depths are not needed, so the four records marked -99 stay in.
  EXPECT_EQ(load(s).samples.size(), 40u);
  s.detrend = true;
  const Data d = load(s);
  EXPECT_EQ(d.read, 40u);
  EXPECT_EQ(d.samples.size(), 36u);
  for (int32_t x : d.samples.depth) EXPECT_NE(x, -99);
  // What detrending leaves must sum to zero, up to single-precision rounding.
  EXPECT_NEAR(d.stats.sum, 0.0f, 1e-5);

  // Three samples with a depth are enough, two are not.
  shape.samples = 6;
  // 6 - 4 = 2 depths remain, so load throws when detrending, yet it takes the same six records
  // once detrending is off.
  shape.missing_depth = 4;
  dir.put("few.txt", testing::culled_table(shape));
  s.table = (dir / "few.txt").string();
  EXPECT_THROW(load(s), Failure);
  s.detrend = false;
  EXPECT_EQ(load(s).samples.size(), 6u);
}

TEST(Run, ResultsDoNotDependOnTheThreadCount) {
  testkit::TempDir dir("bootgram");
  dir.put("t.txt", testing::culled_table({}));
  Settings s = small_settings((dir / "t.txt").string());
  s.detrend = true;
  const Result one = run(s, {1, {}});
  const Result two = run(s, {2, {}});
  RunOptions three{3, {}};
  // Starts below 0 so that a first report of 0 passes; repeated counts pass too, but a falling one
  // does not. The callback writes this without a lock, so the calls must not overlap.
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
  // The seed reaches only the replicates: their semivariances change, while the fit to the data
  // stays equal to the last bit.
  const Result other = run(s, {2, {}});
  EXPECT_NE(other.svar[0], one.svar[0]);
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
  // Index 3 is nu, which is held and checked further down; index 4 is lo, which is derived but
  // still spreads because Ko is free.
  for (int q : {0, 1, 2, 4}) {
    const Spread& sp = sum[q];
    EXPECT_FALSE(sp.fixed) << kNames[q];
    EXPECT_GT(sp.se, 0.0f) << kNames[q];
    for (int k = 0; k + 1 < 5; ++k) EXPECT_LE(sp.p[k], sp.p[k + 1]) << kNames[q];
    // The fit lies inside the replicates' range: they are drawn from it.
    EXPECT_GE(sp.fit, sp.p[0]) << kNames[q];
    EXPECT_LE(sp.fit, sp.p[4]) << kNames[q];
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
  // Integer arithmetic rounds the threshold down: 20 entries need 18 inside, and 15 would need 13.
  EXPECT_GE(inside, b.low.size() * 9 / 10) << inside << " of " << b.low.size();
}

TEST(Run, ExactSimulationUpToItsLimitPlaneWavesBeyond) {
  // The method follows the number of samples the run keeps.
  testkit::TempDir dir("bootgram");
  dir.put("small.txt", testing::culled_table({}));
  std::ostringstream big;
  big << "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  Stream rng(11);
  // The loop includes kExactLimit, so it writes 10001 records, the fewest that call for plane
  // waves. The grain sizes are independent normals with no spatial model, which is enough because
  // only the choice of method is checked.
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

// lo depends on Ko and nu together, so holding just one of them still lets it vary. The second
// replicate is marked failed, which leaves one value: too few for a standard error, hence the NaN
// for the free N2.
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
  for (int i = 0; i < 4; ++i) r.values.push_back({0.1f + 0.01f * i, 0.8f, 0.15f - 0.01f * i, 0.5f, 18.0f + i});
  // The fourth replicate is left out of the percentiles. Ko is then 0.15, 0.14 and 0.13 with a
  // median of 0.14; had the failed 0.12 counted, it would be 0.135.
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
  // The two counts and the five quantities make seven keys.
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
