// lagbin: the dialogue and the culled table it names.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")" "\n";
std::string record(const std::string& lat, const std::string& gs) {
  return lat + ", -121.25000, 1234,   0,  20,  50,  30,   " + gs + ",   1.2\n";
}
// Four samples at one position: six pairs at distance 0, all in bin 1.
const std::string kTable = kHeader + record("36.50000", "1.0") + record("36.50000", "2.0") +
                           record("36.50000", "3.0") + record("36.50000", "4.0");
const std::string kAnswers = "10\n10\ntable.txt\nout.var\nn\n";

Case refused(std::string what, const std::string& table, const std::string& answers, std::string where,
             std::string says) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!table.empty()) files.emplace_back("table.txt", table);
  return {std::move(what), files, answers, std::move(where), std::move(says), {}};
}

Case normal(std::string what, const std::string& table, std::string semivariogram) {
  return {std::move(what), {{"table.txt", table}}, kAnswers, "", "",
          [semivariogram](const Sandbox& box, const Outcome&) { EXPECT_EQ(box.get("out.var"), semivariogram); }};
}

}  // namespace

TEST(Catalogue, Lagbin) {
  Case empty = refused("empty table", "", kAnswers, "\"table.txt\": empty, ", "header line was expected");
  empty.files.emplace_back("table.txt", "");
  run_cases(
      "lagbin", {"out.var"},
      {
          normal("the good table, for reference", kTable, "1\n0.5 1.6666666 6\n"),
          refused("missing table", "", kAnswers, "cannot open \"table.txt\"", "No such file"),
          empty,
          // No samples: mean and variance are 0/0, and no bin is written.
          normal("header only", kHeader, "0\n"),
          normal("last record cut short", kTable + "36.5, -121.25, 12", "1\n0.5 1.6666666 6\n"),
          refused("letter in a number", kTable + record("36.5OOOO", "1.0"), kAnswers, "\"table.txt\", line 6: ",
                  "\"36.5OOOO\" is not a number"),
          refused("integer beyond 32 bits", kHeader + "36.5, -121.25, 99999999999, 0, 20, 50, 30, 1.0, 1.2\n", kAnswers,
                  "\"table.txt\", line 2: ", "\"99999999999\" is not an integer"),
          refused("real beyond single precision", kTable + record("36.5", "1e39"), kAnswers, "\"table.txt\", line 6: ",
                  "\"1e39\" is not a number"),
          // A position that is not a number pairs with nothing; an infinite or
          // NaN grain size makes its bins' semivariances so.
          normal("NaN position", kTable + record("NaN", "3.0"), "1\n0.5 1.6666666 6\n"),
          normal("infinite grain size", kHeader + record("36.5", "1.0") + record("36.5", "2.0") + record("36.5", "3.0") +
                                            record("36.5", "-Infinity"),
                 "1\n0.5 Infinity 6\n"),
          normal("NaN grain size", kHeader + record("36.5", "1.0") + record("36.5", "2.0") + record("36.5", "3.0") +
                                       record("36.5", "nan"),
                 "1\n0.5 NaN 6\n"),
          normal("line of 10,000 characters", kTable.substr(0, kTable.size() - 1) + long_text(10000, ' ') + "x\n",
                 "1\n0.5 1.6666666 6\n"),
          refused("binary table", binary_bytes(4096), kAnswers, "\"table.txt\", line 2: ", "is not a number"),
          refused("end of input in the dialogue", kTable, "10\n10\ntable.txt\n",
                  "standard input: end of input after answer line 3, ", "where an answer was expected"),
          refused("no answers at all", kTable, "", "standard input: end of input before the first answer line, ",
                  "1 value still to read"),
          refused("letter in an answer", kTable, "1O\n", "standard input, line 1: ", "\"1O\" is not a number"),
          // Counts beyond the 500 bins are asked for again, so only the end of
          // the answers ends the run.
          refused("two billion bins", kTable, "10\n2000000000\n", "standard input: end of input after answer line 2",
                  "value still to read"),
          refused("NaN maximum lag", kTable, "nan\n", "standard input: end of input after answer line 1",
                  "value still to read"),
      });
}
