// mlfit: the culled table and the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "runner.h"

using namespace catalogue;

namespace {

// The fields are strings so that a case can put in text such as "nan" or "-99" as it stands. The
// grain size is the eighth field.
std::string record(const std::string& lat, const std::string& lon, const std::string& gs,
                   const std::string& depth = "1234") {
  return lat + ", " + lon + ", " + depth + ", 0, 20, 50, 30, " + gs + ", 1.2\n";
}

// 64 samples on a grid of 0.03 degrees with a smooth grain size.
std::string grid_table(int n = 64) {
  std::string t = kCulledHeader;
  for (int i = 0; i < n; ++i) {
    // Eight samples make a row. After 800 samples the rows start again, shifted by 0.0001 degrees,
    // so that no position repeats: at 20001 samples the shift reaches only 0.0025, well inside the
    // spacing of 0.03.
    const double lat = 36.0 + 0.03 * (i / 8 % 100) + 0.0001 * (i / 800), lon = -122.0 + 0.03 * (i % 8);
    // The last term is a repeatable scatter: the remainder less 3 runs from -3 to 3, which adds
    // -0.2 to 0.2. Grain sizes stay between 0.8 and 5.2, so none can be taken for the -99 of a
    // missing value.
    const double gs = 3.0 + std::sin(lat * 40.0) + std::cos(lon * 35.0) + 0.2 * ((i * 37) % 7 - 3) / 3.0;
    char la[16], lo[16], g[16], dp[16];
    // Four decimals are needed here; with two, the shift of 0.0001 would be lost and positions
    // would coincide.
    std::snprintf(la, sizeof la, "%.4f", lat);
    std::snprintf(lo, sizeof lo, "%.2f", lon);
    std::snprintf(g, sizeof g, "%.3f", gs);
    std::snprintf(dp, sizeof dp, "%d", 500 + 37 * (i % 50));
    t += record(la, lo, g, dp);
  }
  return t;
}

const std::string kTable = grid_table();

// The command line that writes ml.json, then `extra`.
std::vector<std::string> args_with(const std::vector<std::string>& extra) {
  // The options in `extra` come last, after the table and the result file.
  std::vector<std::string> a{"t.txt", "--result", "ml.json"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A refused run on `table` with `extra` on the command line.
Case on_table(std::string what, const std::string& table, const std::vector<std::string>& extra, std::string where,
              std::string says) {
  return refused(std::move(what), {{"t.txt", table}}, "", std::move(where), std::move(says), args_with(extra));
}

}  // namespace

TEST(Catalogue, Mlfit) {
  std::string one = kCulledHeader;
  // The grain sizes run through 1 to 5, so that only the shared position is left to refuse.
  for (int i = 0; i < 40; ++i) one += record("36.5", "-122.1", std::to_string(1 + i % 5));
  // Two records have the depth -99 and two the default 1234, so detrending leaves 2.
  std::string nodepth = kCulledHeader + record("36", "-122", "2", "-99") + record("36.1", "-122", "3", "-99") +
                        record("36.2", "-122", "3") + record("36.3", "-122", "4");
  // The grain size the same everywhere; then a line in depth exactly; then
  // records of grain size -99 that leave two measured.
  std::string flat = kCulledHeader, line = kCulledHeader;
  for (int i = 0; i < 30; ++i) {
    // Depth is 100 + 4i and the grain size in `line` is i + 2.5, so gs = 0.25 * depth - 22.5, the
    // line the message must name. At i = 0, depth 100 gives 2.5. The latitudes differ, so neither
    // table is refused for lying at one position.
    const std::string lat = "36." + std::to_string(10 + i), depth = std::to_string(100 + 4 * i);
    flat += record(lat, "-122.1", "3", depth);
    line += record(lat, "-122." + std::to_string(10 + i % 7), std::to_string(2 + i) + ".5", depth);
  }
  std::string unmeasured = kCulledHeader + record("36", "-122", "-99") + record("36.1", "-122", "3") +
                           record("36.2", "-122", "-99") + record("36.3", "-122", "4");
  Case good{"the good table, for reference",
            {{"t.txt", kTable}},
            "",
            "",
            "",
            [](const Sandbox& box, const Outcome& r) {
              // Only the form of the result is checked, not the fitted values.
              EXPECT_NE(r.out.find("\nstopped: "), std::string::npos) << r.out;
              EXPECT_TRUE(box.get("ml.json").starts_with("{"));
            },
            args_with({})};
  run_cases(
      "mlfit", {"ml.json"},
      {
          good,
          on_table("NaN grain size", kCulledHeader + record("36", "-122", "nan") + kTable.substr(kCulledHeader.size()),
                   {}, "\"t.txt\", line 2: ", "grain size NaN is not finite"),
          on_table("header only", kCulledHeader, {}, "\"t.txt\": ", "0 usable records; the fit needs at least 3"),
          on_table("two depths among -99s, detrended", nodepth, {"--detrend"},
                   "\"t.txt\": ", "2 usable records with a depth"),
          on_table("forty samples at one position", one, {}, "\"t.txt\": ", "all 40 samples lie at one position"),
          on_table("every grain size the same", flat, {},
                   "\"t.txt\": ", "the grain sizes do not vary: every value is 3"),
          on_table("grain sizes on a line in depth, detrended", line, {"--detrend"},
                   "\"t.txt\": ", "the grain sizes lie on a line in depth (gs = -22.5 + 0.25 * depth)"),
          on_table("two grain sizes among -99s", unmeasured, {},
                   "\"t.txt\": ", "2 usable records; the fit needs at least 3"),
          slip(on_table("a start beyond single precision", kTable, {"--start", "1e300,1,0.1,0.5"},
                        "--start: ", "N2 1e+300 lies outside single precision")),
          slip(on_table("no neighbours", kTable, {"--neighbours", "0"}, "--neighbours: ", "must be at least 1")),
          slip(on_table("nu of 1 to start", kTable, {"--start", "0.1,1,0.1,1"},
                        "--start: ", "nu must lie inside (0, 1)")),
          on_table("the exact form on 20001 samples", grid_table(20001), {"--exact"},
                   "\"t.txt\": ", "20001 samples; --exact takes at most 20000"),
      });
  // The result is named t.txt here, so `args_with`, which names ml.json, does not fit, and the
  // list of outputs is empty.
  run_cases("mlfit", {},
            {refused("the result over the table", {{"t.txt", kTable}}, "", "will not write \"t.txt\" over the input",
                     "nothing written", {"t.txt", "--result", "t.txt"})});
}
