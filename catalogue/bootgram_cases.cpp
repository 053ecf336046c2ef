// bootgram: the culled table and the command line, which carries every setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "runner.h"

using namespace catalogue;

namespace {

std::string record(const std::string& lat, const std::string& lon, const std::string& gs) {
  return lat + ", " + lon + ", 1234, 0, 20, 50, 30, " + gs + ", 1.2\n";
}

// 64 samples on a grid of 0.03 degrees with a smooth grain size and a
// little scatter: a semivariogram rising over the first 20 km.
std::string grid_table() {
  std::string t = kCulledHeader;
  for (int i = 0; i < 64; ++i) {
    const double lat = 36.0 + 0.03 * (i / 8), lon = -122.0 + 0.03 * (i % 8);
    const double gs = 3.0 + std::sin(lat * 40.0) + std::cos(lon * 35.0) + 0.2 * ((i * 37) % 7 - 3) / 3.0;
    char la[16], lo[16], g[16];
    std::snprintf(la, sizeof la, "%.2f", lat);
    std::snprintf(lo, sizeof lo, "%.2f", lon);
    std::snprintf(g, sizeof g, "%.3f", gs);
    t += record(la, lo, g);
  }
  return t;
}

const std::string kTable = grid_table();

std::vector<std::string> args_with(std::vector<std::string> extra, const std::string& table = "t.txt") {
  std::vector<std::string> a{table,       "--max-lag",    "24",      "--bins",        "12",
                             "--fit-lag", "20",           "--model", "0.1,1,0.2,0.5", "--free",
                             "1,1,1,0",   "--replicates", "4",       "--json",        "boot.json"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A refused run on `table` with the settings and `extra`.
Case on_table(std::string what, const std::string& table, std::vector<std::string> extra, std::string where,
              std::string says) {
  return refused(std::move(what), {{"t.txt", table}}, "", std::move(where), std::move(says),
                 args_with(std::move(extra)));
}

// The second record (line 3) replaced.
std::string second(const std::string& with) {
  std::string t = kTable;
  const size_t b = t.find('\n', kCulledHeader.size()) + 1, e = t.find('\n', b);
  return t.replace(b, e - b + 1, with);
}

}  // namespace

TEST(Catalogue, Bootgram) {
  std::string one = kCulledHeader;
  for (int i = 0; i < 40; ++i) one += record("36.5", "-122.1", std::to_string(1 + i % 5));
  Case good{"the good table, for reference", {{"t.txt", kTable}}, "", "", "", [](const Sandbox& box, const Outcome& r) {
              EXPECT_NE(r.out.find("replicates: 4 seed 1 (exact simulation)\n"), std::string::npos) << r.out;
              EXPECT_TRUE(box.get("boot.json").starts_with("{"));
            }};
  good.args = args_with({});
  run_cases("bootgram", {"boot.json"},
            {
                good,
                // Values no sample can have: refused with their line, not
                // binned into NaN semivariances or lost pairs.
                on_table("NaN grain size", second(record("36.0", "-121.97", "nan")), {},
                         "\"t.txt\", line 3: ", "grain size NaN is not finite"),
                on_table("infinite longitude", second(record("36.0", "-inf", "3.0")), {},
                         "\"t.txt\", line 3: ", "position 36 -Infinity is not finite"),
                on_table("latitude 1e300", second(record("1e300", "-121.97", "3.0")), {},
                         "\"t.txt\", line 3: ", "latitude 1e+300 lies beyond the poles"),
                // Settings that give a wrong result without a word.
                slip(on_table("one replicate", kTable, {"--replicates", "1"},
                              "--replicates: \"1\": ", "at least 2 replicates are needed")),
                slip(on_table("fit lag past the last bin", kTable, {"--fit-lag", "30"},
                              "--fit-lag: \"30\": ", "beyond the last bin, which ends at the maximum lag of 24 km")),
                on_table("forty samples at one position", one, {}, "t.txt: 1 lag lies ",
                         "a fit of 3 free parameters needs at least 4"),
                on_table("two lags for three free parameters", kTable, {"--fit-lag", "6"}, "t.txt: 2 lags lie ",
                         "needs at least 4"),
                on_table("the JSON file named as the page", kTable, {"--json", "varplot.ps", "--page"},
                         "--json and --page both write \"varplot.ps\"", "nothing written"),
            });

  // The page over the table itself: the table must survive.
  run_cases("bootgram", {"boot.json"},
            {refused("the table named varplot.ps, with --page", {{"varplot.ps", kTable}}, "",
                     "will not write \"varplot.ps\" over the input", "nothing written",
                     args_with({"--page"}, "varplot.ps"))});
}
