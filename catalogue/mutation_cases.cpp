// A mutation run: each input of krigmap, mlfit, bootgram and mapgram taken
// from a good run and spoilt the ways files really are (cut short, cut in a
// line, doubled, emptied, binary bytes in the middle, a number turned NaN or
// huge), every other input left good. No run may crash or hang, a refusal is
// one line, and garbage (binary bytes, NaN) never passes in silence: it is
// refused or warned about.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"

using namespace catalogue;

namespace {

// 60 samples on a grid of 0.03 degrees with a smooth grain size.
std::string table() {
  std::string t = kCulledHeader;
  for (int i = 0; i < 60; ++i) {
    const double lat = 44.0 + 0.03 * (i / 6), lon = -125.0 + 0.03 * (i % 6);
    const double gs = 3.0 + std::sin(lat * 40.0) + std::cos(lon * 35.0) + 0.1 * ((i * 37) % 7 - 3);
    char line[160];
    std::snprintf(line, sizeof line, "%.2f, %.2f, %d, 1, 60, 30, 9, %.3f, 1.2\n", lat, lon, 300 + 20 * i, gs);
    t += line;
  }
  return t;
}

const std::string kFit = R"({"N2": {"value": 0.05, "error": 0.01}, "H2": {"value": 0.6, "error": 0.1},)"
                         R"( "Ko": {"value": 0.2, "error": 0.02}, "nu": {"value": 0.5, "error": 0.1}})"
                         "\n";
const std::string kGrid =
    "ncols 4\nnrows 4\nxllcorner -125.2\nyllcorner 43.9\ncellsize 0.25\nnodata_value -9999\n"
    "-100 -300 -500 -900\n-100 -300 -500 -900\n-100 -300 -500 -900\n-100 -300 -500 -900\n";

struct Mutation {
  const char* name;
  bool garbage;  // must never pass in silence
  std::string (*apply)(const std::string&);
};

// The first number after the first line, turned into `to`.
std::string number_to(const std::string& s, const std::string& to) {
  const size_t line = s.find('\n');
  const size_t at = s.find_first_of("0123456789", line == std::string::npos ? 0 : line);
  if (at == std::string::npos) return s + to;
  const size_t end = s.find_first_not_of("0123456789.", at);
  return s.substr(0, at) + to + s.substr(end == std::string::npos ? s.size() : end);
}

const Mutation kMutations[] = {
    {"cut at a line end", false, [](const std::string& s) { return s.substr(0, s.rfind('\n', s.size() / 2) + 1); }},
    {"cut in a line", false, [](const std::string& s) { return s.substr(0, s.size() / 2 + 3); }},
    {"doubled", false, [](const std::string& s) { return s + s; }},
    {"emptied", false, [](const std::string&) { return std::string(); }},
    {"binary bytes in the middle", true,
     [](const std::string& s) { return s.substr(0, s.size() / 3) + binary_bytes(200) + s.substr(s.size() / 3); }},
    {"a number NaN", true, [](const std::string& s) { return number_to(s, "nan"); }},
    {"a number huge", false, [](const std::string& s) { return number_to(s, "1e300"); }},
};

struct Program {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> inputs;
  std::vector<std::string> outputs;
};

void run_mutations(const Program& p) {
  for (const auto& [input, good] : p.inputs)
    for (const Mutation& m : kMutations) {
      const std::string what = std::string(p.name) + ", " + input + " " + m.name;
      Sandbox box("mutation");
      for (const auto& [name, text] : p.inputs) box.put(name, name == input ? m.apply(good) : text);
      const Outcome r = box.run(p.name, p.args);
      EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
      EXPECT_FALSE(r.timed_out) << what;
      EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << what << ": status " << r.status;
      if (r.status != 0) {
        // One line, naming the program; no output left behind.
        EXPECT_TRUE(r.err.starts_with(std::string(p.name) + ": ")) << what << "\n" << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << "\n" << r.err;
        for (const std::string& o : p.outputs) EXPECT_FALSE(box.exists(o)) << what << ": " << o << " written";
      } else if (m.garbage) {
        EXPECT_FALSE(r.err.empty()) << what << ": garbage passed in silence";
      }
      for (const auto& e : std::filesystem::directory_iterator(box.work()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << what << ": " << e.path();
    }
}

}  // namespace

TEST(Mutations, KrigmapMlfitBootgramMapgram) {
  const std::string t = table();
  run_mutations({"krigmap",
                 {"t.txt", "--fit", "fit.json", "--detrend", "--depth-grid", "bathy.asc", "--region",
                  "-125.1/-124.8/44/44.3", "--spacing", "0.05", "--output", "map.nc", "--cv", "cv.txt"},
                 {{"t.txt", t}, {"fit.json", kFit}, {"bathy.asc", kGrid}},
                 {"map.nc", "cv.txt"}});
  run_mutations({"mlfit", {"t.txt", "--result", "ml.json"}, {{"t.txt", t}}, {"ml.json"}});
  run_mutations({"bootgram",
                 {"t.txt", "--max-lag", "24", "--bins", "12", "--fit-lag", "20", "--model", "0.1,1,0.2,0.5", "--free",
                  "1,1,1,0", "--replicates", "3", "--json", "boot.json"},
                 {{"t.txt", t}},
                 {"boot.json"}});
  run_mutations({"mapgram", {"t.txt", "--output", "map.ps"}, {{"t.txt", t}}, {"map.ps"}});
  run_mutations({"mapgram", {"bathy.asc", "--output", "map.ps"}, {{"bathy.asc", kGrid}}, {"map.ps"}});
}
