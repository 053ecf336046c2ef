// gridkrig: the sample file ../atl.dir/li_map.dir/lishelf_rc.xyzgr.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kIn = "../atl.dir/li_map.dir/lishelf_rc.xyzgr";
const std::string kOut = "../atl.dir/li_map.dir/lishelf_res.xyzg";
const std::string kSamples = "-72.5 40.5 1 0.3 0.2\n-72.51 40.52 8 1.7 0.1\n-72.4 40.6 3 0.4 0.2\n";

// A normal run keeping `kept` samples; `check` looks at the output lines.
Case normal(std::string what, const std::string& samples, int kept,
            std::function<void(const std::string&)> check = {}) {
  // The empty `where` marks a run that must succeed. `kept` and `check` are captured by value
  // because run_cases calls the lambda after this function has returned.
  return {std::move(what), {{kIn, samples}}, "", "", "", [kept, check](const Sandbox& box, const Outcome& r) {
            // The line end belongs to the expected text, so that a count of 3 does not pass for
            // 30.
            EXPECT_TRUE(r.out.starts_with("ndin: " + std::to_string(kept) + "\n")) << r.out;
            const std::string out = box.get(kOut);
            // One output line per kept sample: a fourth sample cut short after three fields adds
            // none, and an empty input has to leave no line in the output.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kept);
            // An empty std::function throws when called, so cases without a `check` stop here.
            if (check) check(out);
          }};
}

}  // namespace

TEST(Catalogue, Gridkrig) {
  const std::string where = "\"" + kIn + "\", line ";
  run_cases(
      "gridkrig", {kOut},
      {
          normal("the good file, for reference", kSamples, 3),
          // The folder exists, the file does not.
          refused("missing file", {{"../atl.dir/li_map.dir/other", ""}}, "", "cannot open \"" + kIn + "\"",
                  "No such file"),
          normal("empty file", "", 0),
          normal("last sample cut short", kSamples + "-72.3 40.7 4", 3),
          refused("letter in a number", {{kIn, replaced(kSamples, "1.7", "1.7x")}}, "",
                  where + "2: ", "\"1.7x\" is not a number"),
          refused("real beyond single precision", {{kIn, replaced(kSamples, " 8 ", " 1e39 ")}}, "",
                  where + "2: ", "\"1e39\" is not a number"),
          refused("position that is not a number", {{kIn, replaced(kSamples, "-72.51", "nan")}}, "",
                  where + "2: ", "position NaN 40.52 lies outside the region"),
          refused("infinite standard deviation", {{kIn, replaced(kSamples, "0.1\n", "inf\n")}}, "",
                  where + "2: ", "standard deviation Infinity gives no finite positive weight"),
          refused("zero standard deviation", {{kIn, replaced(kSamples, "0.1\n", "0\n")}}, "",
                  where + "2: ", "standard deviation 0 gives no finite positive weight"),
          // d is only carried along; a z that is not a number spreads through
          // the kriging to every average it takes part in.
          normal("NaN as d", replaced(kSamples, " 8 ", " NaN "), 3,
                 [](const std::string& out) { EXPECT_NE(out.find("-72.51 40.52 NaN "), std::string::npos) << out; }),
          normal("NaN as z", replaced(kSamples, " 1.7 ", " nan "), 3,
                 [](const std::string& out) {
                   // d keeps its 8 while both later fields turn NaN. The line end makes the second
                   // NaN the last field.
                   EXPECT_NE(out.find("-72.51 40.52 8 NaN NaN\n"), std::string::npos) << out;
                 }),
          normal("line of 10,000 characters", replaced(kSamples, "0.1\n", "0.1 " + long_text(10000, 'q') + "\n"), 3),
          refused("binary file", {{kIn, binary_bytes(4096)}}, "", where + "1: ", "is not a number"),
          normal("byte-order mark and CRLF line ends", windows_text(kSamples), 3),
      });
}
