// mapgram: a culled table or gridkrig's output, and the options that name
// text and files.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")";
const std::string kTable = kHeader + "\n" +
                           "36.51329, -122.31864, 1387,   0,  93,   7,   0,   2.9,   0.8\n"
                           "36.56065, -122.30037, 1115,   0,  97,   3,   0,   2.4,   0.9\n"
                           "37.10000, -122.90000,  900,   0,  40,  40,  20,   5.1,   1.2\n";
const std::string kKriged = "-72.5 40.5 1 0.3 0.2\n-72.51 40.52 8 1.7 0.1\n";

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

// Samples at two positions, as culled-table lines.
std::string two_samples(const std::string& a, const std::string& b) {
  return kHeader + "\n" + a + ", 1000, 0, 50, 50, 0, 2.0, 1\n" + b + ", 1000, 0, 50, 50, 0, 6.0, 1\n";
}

Case refused(std::string what, const std::string& table, std::vector<std::string> args, std::string where,
             std::string says) {
  return {std::move(what), {{"t.txt", table}}, "", std::move(where), std::move(says), {}, std::move(args)};
}

// A normal run whose screen holds `says`.
Case drawn(std::string what, const std::string& table, std::vector<std::string> args, std::string says) {
  return {std::move(what), {{"t.txt", table}}, "", "", "",
          [says](const Sandbox& box, const Outcome& r) {
            EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
            EXPECT_TRUE(box.get("map.ps").starts_with("%!PS"));
          },
          std::move(args)};
}

}  // namespace

TEST(Catalogue, Mapgram) {
  const std::string line = "\"t.txt\", line ";
  Case missing = refused("missing table", "", {"t.txt"}, "cannot open \"t.txt\"", "No such file");
  missing.files.clear();
  run_cases(
      "mapgram", {"map.ps"},
      {
          drawn("the good table, for reference", kTable, {"t.txt"}, "map.ps: 3 samples"),
          missing,
          refused("empty table", "", {"t.txt"}, "\"t.txt\": empty", "no samples"),
          refused("latitude that is not a number", replaced(kTable, "36.56065", "nan"), {"t.txt"}, line + "3: ",
                  "is not finite"),
          refused("latitude beyond the pole", replaced(kTable, "36.56065", "91"), {"t.txt"}, line + "3: ",
                  "latitude 91 lies beyond the poles"),
          refused("binary file", binary_bytes(4096), {"t.txt"}, line + "1: ", "neither the header"),
          drawn("last record cut short", kTable + "38.5, -123.9, 3300, 0, 20", {"t.txt"}, "map.ps: 3 samples"),
          drawn("samples on both sides of 180 degrees", two_samples("-17, 179.95", "-17, -179.95"), {"t.txt"},
                "map.ps: 2 samples, gs from 2 to 6, region 179.8/180.2/-17.1/-16.9\n"),
          drawn("samples near the north pole", two_samples("88, 10", "89.9, 40"), {"t.txt"},
                "map.ps: 2 samples, gs from 2 to 6, region 8.5/41.5/87.9/90\n"),
          drawn("title in Latin-1 letters", kTable, {"t.txt", "--title", "Grain size in \xC2\xB5m \xC2\xB1 2\xC2\xB0"},
                "map.ps: 3 samples"),
          refused("title with a Greek letter", kTable, {"t.txt", "--title", "Grain size, \xCF\x86"}, "--title: ",
                  "\"\xCF\x86\" (U+03C6) is not in the page's Latin-1 character set"),
          refused("title that is not UTF-8", kTable, {"t.txt", "--title", "Caf\xE9"}, "--title: ",
                  "byte 0xE9 at position 4 is not UTF-8"),
          refused("z name with a Greek letter", kKriged, {"t.txt", "--z-name", "\xCF\x86"}, "--z-name: ", "U+03C6"),
          refused("PNG over the page, spelled another way", kTable, {"t.txt", "--output", "x.ps", "--png", "./x.ps"},
                  "--png and --output both name", "nothing written"),
          refused("PNG over the table", kTable, {"t.txt", "--png", "./t.txt"}, "will not write \"./t.txt\"",
                  "over the input"),
          refused("page over the table", kTable, {"t.txt", "--output", "../work/t.txt"}, "will not write",
                  "over the input"),
      });
}
