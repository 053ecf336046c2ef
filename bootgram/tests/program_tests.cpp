#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console/testkit.h"
#include "fixture.h"

namespace sv::bootgram {
namespace {

namespace tk = testkit;

std::vector<std::string> args_with(std::vector<std::string> extra) {
  std::vector<std::string> a{"t.txt", "--max-lag", "40", "--bins", "20", "--fit-lag", "30",
                             "--model", "0.2,0.8,0.15,0.5", "--free", "1,1,1,0", "--weights", "--replicates", "8"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tk::have_program("bootgram")) GTEST_SKIP() << "bootgram is not built";
    dir.put("t.txt", testing::culled_table({}));
  }
  tk::TempDir dir{"bootgram"};
};

TEST_F(Program, PrintsTheFitAndItsSpreadAndWritesJson) {
  const tk::Outcome o = tk::run("bootgram", dir.path(), "", {args_with({"--json", "boot.json", "--page"}), {}, 60});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const char* want : {"samples: 150\n", "quantity fit se p2.5 p16 p50 p84 p97.5 failed\n", "\nnu 0.5 fixed\n",
                           "replicates: 8 seed 1 (exact simulation)\n"})
    EXPECT_NE(o.out.find(want), std::string::npos) << want << "\n" << o.out;
  for (const char* q : {"\nN2 ", "\nH2 ", "\nKo ", "\nlo "}) EXPECT_NE(o.out.find(q), std::string::npos) << q;
  const nlohmann::json j = nlohmann::json::parse(dir.get("boot.json"));
  EXPECT_EQ(j["bootstrap"]["replicates"], 8);
  EXPECT_TRUE(dir.exists("varplot.ps"));
  EXPECT_EQ(dir.files(), (std::set<std::string>{"t.txt", "boot.json", "varplot.ps"}));

  // The same seed, the same output, on any number of threads.
  const tk::Outcome one =
      tk::run("bootgram", dir.path(), "", {args_with({}), {{"BOOTGRAM_THREADS", "1"}}, 60});
  const tk::Outcome two =
      tk::run("bootgram", dir.path(), "", {args_with({}), {{"BOOTGRAM_THREADS", "2"}}, 60});
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.out, o.out);
}

TEST_F(Program, RefusesBadOptionsAndInputWithOneLine) {
  testing::TableShape two;
  two.samples = 2;
  dir.put("two.txt", testing::culled_table(two));
  struct Case {
    std::vector<std::string> args;
    const char* says;
    int status;
  };
  const Case cases[] = {
      {{"--json", "x.json"}, nullptr, 0},  // the baseline runs
      {{"--model", "0.2,0.8,0.15,1.0"}, "nu = 1 lies outside 0 < nu < 1", 1},
      {{"--model", "0.2,0.8,0.15,0"}, "nu = 0 lies outside", 1},
      {{"--model", "0.2,0.8,0.15"}, "--model", 2},
      {{"--model", "0.2,0.8,x,0.5"}, "\"x\" is not a number", 2},
      {{"--free", "1,1,1"}, "--free", 2},
      {{"--replicates", "0"}, "--replicates 0: at least one replicate", 1},
      {{"--fit-lag", "0.5"}, "--fit-lag 0.5: below the first bin, at 1 km", 1},
      {{"--start-index", "30"}, "--start-index 30: only 15 lags", 1},
      {{"--bins", "501"}, "--bins 501", 1},
      {{"--max-lag", "-3"}, "--max-lag -3", 1},
      {{"--json", "t.txt"}, "over the input", 1},
  };
  for (const Case& c : cases) {
    dir.put("x.json", "earlier\n");
    const tk::Outcome o = tk::run("bootgram", dir.path(), "", {args_with(c.args), {}, 60});
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << o.err;
    if (!c.says) continue;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(dir.get("x.json"), "earlier\n");
  }

  // Input: a missing table, and one of two samples.
  for (auto [table, says] : {std::pair{"none.txt", "none.txt"}, std::pair{"two.txt", "2 samples; at least 3"}}) {
    std::vector<std::string> a = args_with({});
    a[0] = table;
    const tk::Outcome o = tk::run("bootgram", dir.path(), "", {a, {}, 60});
    EXPECT_EQ(o.status, 1) << table;
    EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

}  // namespace
}  // namespace sv::bootgram
