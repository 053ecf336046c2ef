// krigmap: the culled table, the fit file, the depth grid and the options.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kTable = kCulledHeader +
                           "44.1, -125.0, 300, 1, 60, 30, 9, 2.5, 1.2\n"
                           "44.2, -124.9, 500, 1, 60, 30, 9, 3.1, 1.1\n"
                           "44.3, -124.7, 800, 1, 60, 30, 9, 3.6, 1.3\n";
// Three cells of 0.3 degrees each way from the corner cover -125.2 to -124.3 and 44 to 44.9, which
// encloses the region in full(). Each row is the same, so depth varies with longitude only. Moving
// yllcorner to 50 puts the whole grid north of the map's upper edge at 44.4, the case in which no
// node gets a depth.
const std::string kGrid =
    "ncols 3\nnrows 3\nxllcorner -125.2\nyllcorner 44\ncellsize 0.3\nnodata_value -9999\n"
    "-100 -500 -900\n-100 -500 -900\n-100 -500 -900\n";
// These are the names full() gives to --output, --stddev, --cv and --result; keep the two in step.
// Cases that redirect an output, for example to a.nc or x.txt, write names that are not in this
// list.
const std::vector<std::string> kOutputs = {"map.nc", "se.nc", "cv.txt", "cv.json"};

// The whole run with every output, the model given or read from fit.json.
std::vector<std::string> full(std::vector<std::string> model = {"--model", "0.1,0.5,0.3,0.5"}) {
  // The region is 0.5 by 0.4 degrees and holds all three samples; at a spacing of 0.1 it spans
  // five steps by four. A spacing of 1 exceeds both sides, which the case on a spacing wider than
  // the region relies on. Neither --detrend nor --depth-grid is given here, so a case that needs
  // the grid has to add both.
  std::vector<std::string> a{"t.txt",    "--spacing", "0.1",      "--region", "-125.1/-124.6/44/44.4",
                             "--output", "map.nc",    "--stddev", "se.nc",    "--cv",
                             "cv.txt",   "--result",  "cv.json"};
  // The argument replaces the default model rather than adding to it: full({"--fit", "fit.json"})
  // yields a command line without --model, so the parameters can come only from the file.
  a.insert(a.end(), model.begin(), model.end());
  return a;
}
// The good command line with settings added or overridden. Use it where the default --model may
// stay; cases that read fit.json call full() directly, since this would leave --model beside
// --fit.
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> a = full();
  // Extras go last because an option may then appear twice and the later value is the one that
  // counts: with "--region", "-124/-125/44/45" appended, the expected message quotes W = -124, not
  // the -125.1 from full().
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A fit as mlfit writes it, which records whether it detrended.
std::string fit_json(bool detrend) {
  // The closing brace must stay the last character: the case of a failed fit cuts it off and
  // appends a "stopped" entry with a new brace. The four values equal the default --model of
  // full(), and n matches the three samples of kTable. Here each parameter is an object with a
  // value and an error, while the fit files written out in the cases hold plain numbers under
  // "fit".
  return R"({"N2": {"value": 0.1, "error": 0.01}, "H2": {"value": 0.5, "error": 0.1}, "Ko": {"value": 0.3,)"
         R"( "error": 0.1}, "nu": {"value": 0.5, "error": 0.1}, "n": 3, "detrend": )" +
         std::string(detrend ? "true" : "false") + "}";
}

// A refused run of the whole command line on the table `t`.
Case table(std::string what, const std::string& t, std::string where, std::string says) {
  // No depth grid is supplied, which works because full() does not name one. The empty third
  // argument is the console input: krigmap takes everything from its options.
  return refused(std::move(what), {{"t.txt", t}}, "", std::move(where), std::move(says), full());
}

}  // namespace

TEST(Catalogue, Krigmap) {
  // Stops before the number so that a case can add its own, as in where + "3: ", or leave it open,
  // as the binary file does, where the line that fails first is not pinned down.
  const std::string where = "\"t.txt\", line ";
  // Sound inputs for the cases whose fault lies in the options, so that a refusal cannot stem from
  // the files. The grid is there even for runs that do not name it.
  const std::vector<std::pair<std::string, std::string>> good = {{"t.txt", kTable}, {"bathy.asc", kGrid}};
  // Builds a run that must succeed. The count expected is of samples used, not of records: a
  // fourth record with grain size -99, or one that ends after its depth, still gives 3.
  auto normal = [&](std::string what, std::vector<std::string> args, std::string table_text, int kriged) {
    // The members are filled by position. The three empty strings are the console input and the
    // two message parts, which a successful run does not have; the arguments come last, after the
    // check.
    return Case{std::move(what),
                {{"t.txt", std::move(table_text)}, {"bathy.asc", kGrid}},
                "",
                "",
                "",
                [kriged](const Sandbox& box, const Outcome& r) {
                  // The newline is part of the match, so an expected 3 is not satisfied by 30. A
                  // mismatch prints the whole console output.
                  EXPECT_NE(r.out.find("samples kriged: " + std::to_string(kriged) + "\n"), std::string::npos) << r.out;
                  // Only the presence of the map and the cross-validation table is checked, not
                  // their contents; se.nc and cv.json are not looked at here.
                  EXPECT_TRUE(box.exists("map.nc"));
                  EXPECT_TRUE(box.exists("cv.txt"));
                },
                std::move(args)};
  };
  // Some limits follow from the numbers chosen. A spacing of 0.1s is 36000 steps a degree, so 360
  // by 160 degrees gives some 7.5e13 nodes against the 1e8 allowed. The region starting at -125.05
  // and 44.05 puts the nodes midway between the samples' latitudes, over 5 km from each sample, so
  // --max-distance 1 reaches none. Cross-validation with --detrend needs three samples because
  // leaving one out must still leave two to fix a line.
  run_cases(
      "krigmap", kOutputs,
      {
          normal("the good table, for reference", full(), kTable, 3),
          normal("byte-order mark and CRLF line ends", full(), windows_text(kTable), 3),
          normal("a record without a grain size", full(), kTable + "44.35, -124.8, 900, 1, 60, 30, 9, -99, 1.2\n", 3),
          normal("last record cut short", full(), kTable + "44.35, -124.8, 900", 3),
          refused("missing table", {}, "", "cannot open \"t.txt\"", "No such file", full()),
          table("empty table", "", "\"t.txt\": empty", "header"),
          table("header only", kCulledHeader, "\"t.txt\": no record with a grain size", "nothing to krige"),
          table("letter in a number", replaced(kTable, "3.1", "3.1x"), where + "3: ", "\"3.1x\" is not a number"),
          table("binary file", binary_bytes(4096), where, "is not"),
          table("position that is not a number", replaced(kTable, "44.2", "nan"),
                "\"t.txt\", line 3: ", "position NaN -124.9 is not finite"),
          table("infinite grain size", replaced(kTable, "3.1", "inf"),
                "\"t.txt\", line 3: ", "grain size Infinity is not finite"),
          refused("fit file that is not JSON", {{"t.txt", kTable}, {"fit.json", "N2 0.1\n"}}, "",
                  "\"fit.json\": not a JSON file", "", full({"--fit", "fit.json"})),
          refused("fit file without nu",
                  {{"t.txt", kTable}, {"fit.json", R"({"fit": {"N2": 0.1, "H2": 0.5, "Ko": 0.3}})"}}, "",
                  "\"fit.json\": no value of nu", "", full({"--fit", "fit.json"})),
          refused("fit file with nu = 1",
                  {{"t.txt", kTable}, {"fit.json", R"({"fit": {"N2": 0.1, "H2": 0.5, "Ko": 0.3, "nu": 1}})"}}, "",
                  "\"fit.json\": nu must lie inside (0, 1)", "", full({"--fit", "fit.json"})),
          refused("missing depth grid", {{"t.txt", kTable}}, "", "cannot open \"none.asc\"", "",
                  with({"--detrend", "--depth-grid", "none.asc"})),
          refused("depth grid of binary bytes", {{"t.txt", kTable}, {"bathy.asc", binary_bytes(2048)}}, "",
                  "\"bathy.asc\": ", "not a grid GMT can read", with({"--detrend", "--depth-grid", "bathy.asc"})),
          slip(refused("west not below east", good, "", "--region", "W = -124 is not below E = -125",
                       with({"--region", "-124/-125/44/45"}))),
          slip(refused("south not below north", good, "", "--region", "S = 45 is not below N = 44",
                       with({"--region", "-125/-124/45/44"}))),
          slip(refused("zero spacing", good, "", "--spacing", "not a positive spacing", with({"--spacing", "0"}))),
          slip(
              refused("negative spacing", good, "", "--spacing", "not a positive spacing", with({"--spacing", "-1m"}))),
          refused("more than 1e8 nodes", good, "", "--spacing", "at most 1e+08",
                  with({"--spacing", "0.1s", "--region", "-180/180/-80/80"})),
          slip(refused("no neighbours", good, "", "--neighbours: \"0\"", "at least 1", with({"--neighbours", "0"}))),
          slip(refused("negative nugget", good, "", "--model", "N2 must not be negative",
                       with({"--model", "-0.1,0.5,0.3,0.5"}))),
          slip(refused("zero sill", good, "", "--model", "H2 must be positive", with({"--model", "0.1,0,0.3,0.5"}))),
          slip(refused("zero Ko", good, "", "--model", "Ko must be positive", with({"--model", "0.1,0.5,0,0.5"}))),
          slip(
              refused("nu of 0", good, "", "--model", "nu must lie inside (0, 1)", with({"--model", "0.1,0.5,0.3,0"}))),
          slip(refused("NaN in the model", good, "", "--model", "H2 is not a finite number",
                       with({"--model", "0.1,nan,0.3,0.5"}))),
          refused("map over the table", good, "", "will not write \"t.txt\"", "over the input",
                  with({"--output", "t.txt"})),
          refused("standard error over the depth grid", good, "", "will not write \"bathy.asc\"", "over the input",
                  with({"--detrend", "--depth-grid", "bathy.asc", "--stddev", "bathy.asc"})),
          // Two outputs of one file however spelled, made yet or not.
          slip(refused("result over the cross-validation, spelled apart", good, "",
                       "--result: names the same file as --cv", "", with({"--cv", "x.txt", "--result", "./x.txt"}))),
          slip(refused("standard error over the map, spelled apart", good, "",
                       "--stddev: names the same file as --output", "",
                       with({"--output", "a.nc", "--stddev", "./a.nc"}))),
          slip(refused("spacing wider than the region", good, "", "--spacing: 1/1 is wider than the region",
                       "a map needs two nodes each way", with({"--spacing", "1"}))),
          slip(refused("region across 180 with E below W", good, "",
                       "--region: \"179.8/-179.8/44/45\": W = 179.8 is not below E = -179.8",
                       "did you mean 179.8/180.2/44/45?", with({"--region", "179.8/-179.8/44/45"}))),
          // A map or a cross-validation with nothing in it is no result.
          refused("depth grid away from the map",
                  {{"t.txt", kTable}, {"far.asc", replaced(kGrid, "yllcorner 44", "yllcorner 50")}}, "",
                  "\"far.asc\": no node of the map", "has a depth in it",
                  with({"--detrend", "--depth-grid", "far.asc"})),
          refused("no node within --max-distance", good, "", "--max-distance 1: no node of the map",
                  "lies within 1 km of a sample",
                  with({"--region", "-125.05/-124.65/44.05/44.35", "--max-distance", "1"})),
          refused("no sample within --max-distance of another", good, "", "--max-distance 1: no sample has another",
                  "no cross-validation written",
                  {"t.txt", "--model", "0.1,0.5,0.3,0.5", "--cv", "cv.txt", "--max-distance", "1"}),
          refused("cross-validation of one sample",
                  {{"t.txt", kCulledHeader + "44.1, -125.0, 300, 1, 60, 30, 9, 2.5, 1.2\n"}}, "",
                  "\"t.txt\": 1 sample to krige", "which needs at least 2",
                  {"t.txt", "--model", "0.1,0.5,0.3,0.5", "--cv", "cv.txt"}),
          refused("detrended cross-validation of two samples",
                  {{"t.txt", kCulledHeader + "44.1, -125.0, 300, 1, 60, 30, 9, 2.5, 1.2\n"
                                             "44.2, -124.9, 500, 1, 60, 30, 9, 3.1, 1.1\n"}},
                  "", "\"t.txt\": 2 samples to krige", "a line, which needs at least 3",
                  {"t.txt", "--model", "0.1,0.5,0.3,0.5", "--detrend", "--cv", "cv.txt"}),
          refused("--detrend with every depth equal",
                  {{"t.txt", replaced(replaced(kTable, "500", "300"), "800", "300")}}, "",
                  "\"t.txt\": every depth is 300", "--detrend needs depths that differ",
                  {"t.txt", "--model", "0.1,0.5,0.3,0.5", "--detrend", "--cv", "cv.txt"}),
          refused("fit made with --detrend, run without", {{"t.txt", kTable}, {"fit.json", fit_json(true)}}, "",
                  "\"fit.json\": the fit was made with --detrend", "give --detrend", full({"--fit", "fit.json"})),
          refused("fit made without --detrend, run with it",
                  {{"t.txt", kTable}, {"bathy.asc", kGrid}, {"fit.json", fit_json(false)}}, "",
                  "\"fit.json\": the fit was made without --detrend", "leave out --detrend",
                  full({"--fit", "fit.json", "--detrend", "--depth-grid", "bathy.asc"})),
          // The result file of a fit that failed, as mlfit and fitgram record it.
          refused("fit that failed (mlfit)",
                  {{"t.txt", kTable},
                   {"fit.json", fit_json(false).substr(0, fit_json(false).size() - 1) +
                                    ", \"stopped\": \"no step: the information is singular\"}"}},
                  "", "\"fit.json\": the fit failed (stopped: no step: the information is singular)",
                  "give a fit that converged", full({"--fit", "fit.json"})),
      });
}
