// mlfit under mpirun: the report and the result the same bytes as one
// process's for any number of ranks, and a failure on one rank ending all.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/format.h"
#include "console/testkit.h"
#include "fixture.h"

namespace sv::mlfit {
namespace {

namespace tk = testkit;

std::string table(const Data& d) {
  std::string t = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
                  "\n";
  for (size_t i = 0; i < d.size(); ++i)
    t += num(d.lat[i]) + ", " + num(d.lon[i]) + ", " + num(static_cast<int32_t>(d.depth[i])) + ", 0, 20, 50, 30, " +
         num(static_cast<float>(d.y[i])) + ", 1.2\n";
  return t;
}

// Two threads a rank; under mpirun what it needs too.
tk::Env env_of(bool mpirun, const tk::Env& more) {
  tk::Env env = mpirun ? tk::mpirun_env() : tk::Env{};
  env.emplace_back("SEDVARIO_THREADS", "2");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

class MlfitRanks : public ::testing::Test {
 protected:
  void SetUp() override {
    // 700 samples: three blocks of the likelihood, shared unevenly.
    box.put("t.txt", table(testing::field(700, {0.1, 0.9, 0.15, 0.5}, true, 21)));
    box.put("a.txt", table(testing::anisotropic_field(300, {0.05, 1.0, 0.1, 0.5, 30, 0.4}, false, 3)));
  }
  tk::Outcome run(int ranks, const std::vector<std::string>& args, const tk::Env& more = {}) {
    std::remove(box.path("fit.json").c_str());
    const tk::Outcome o = ranks ? box.run_under(tk::mpirun(ranks), "mlfit", args, env_of(true, more), 120)
                                : box.run("mlfit", args, "", env_of(false, more), 120);
    EXPECT_FALSE(o.timed_out) << ranks << " ranks";
    return o;
  }
  tk::Sandbox box{"mlfit-ranks"};
};

TEST_F(MlfitRanks, TheReportAndTheResultAreTheSameBytesOnAnyNumberOfRanks) {
  const std::vector<std::vector<std::string>> cases{
      {"t.txt", "--detrend", "--neighbours", "10", "--result", "fit.json"},
      {"a.txt", "--anisotropic", "--neighbours", "10", "--result", "fit.json"},
      // The exact form runs whole on every rank.
      {"a.txt", "--exact", "--start", "0.05,1,0.1,0.5", "--result", "fit.json"},
  };
  for (const auto& args : cases) {
    const tk::Outcome one = run(0, args);
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string result = box.get("fit.json");
    ASSERT_NE(result, "");
    for (int ranks : {1, 2, 3}) {
      const tk::Outcome o = run(ranks, args);
      EXPECT_EQ(o.status, 0) << ranks << " ranks: " << o.err;
      EXPECT_EQ(o.out, one.out) << ranks << " ranks, " << args[0];
      EXPECT_EQ(o.err, one.err) << ranks << " ranks, " << args[0];
      EXPECT_EQ(box.get("fit.json"), result) << ranks << " ranks, " << args[0];
    }
  }
}

// A rank failing before the fit leaves the others at the likelihood's
// first exchange; a rank failing after it meets them at the end.
TEST_F(MlfitRanks, AFailureOnOneRankEndsEveryRankWithOneMessage) {
  for (const char* fail : {"1:start", "2:end"}) {
    const tk::Outcome o =
        run(3, {"t.txt", "--neighbours", "10", "--result", "fit.json"}, {{"SEDVARIO_TEST_FAIL", fail}});
    const std::string stage = std::string(fail).substr(2), rank(1, fail[0]);
    EXPECT_EQ(o.status, 1) << fail;
    EXPECT_EQ(o.err, "mlfit: test failure on rank " + rank + " at " + stage + "\n") << fail;
    EXPECT_EQ(box.exists("fit.json"), stage == "end") << fail;
  }
}

}  // namespace
}  // namespace sv::mlfit
