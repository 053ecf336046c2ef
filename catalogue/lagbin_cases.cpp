// lagbin: the dialogue and the culled table it names.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

std::string record(const std::string& lat, const std::string& gs, const std::string& depth = "1234") {
  return lat + ", -121.25000, " + depth + ",   0,  20,  50,  30,   " + gs + ",   1.2\n";
}
// Four samples at one position: six pairs at distance 0, all in bin 1.
const std::string kTable = kCulledHeader + record("36.50000", "1.0") + record("36.50000", "2.0") +
                           record("36.50000", "3.0") + record("36.50000", "4.0");
const std::string kAnswers = "10\n10\ntable.txt\nout.var\nn\n";
// The four samples at depths of 1000 to 1300 m, and one more without a depth.
const std::string kDepths = kCulledHeader + record("36.50000", "1.0", "1000") + record("36.50000", "2.0", "1100") +
                            record("36.50000", "3.0", "1200") + record("36.50000", "9.0", " -99") +
                            record("36.50000", "4.0", "1300");

// The input file table.txt holding `text`.
Files table(const std::string& text) { return {{"table.txt", text}}; }

Case normal(std::string what, const std::string& table, std::string semivariogram) {
  return {
      std::move(what), {{"table.txt", table}}, kAnswers, "", "", [semivariogram](const Sandbox& box, const Outcome&) {
        EXPECT_EQ(box.get("out.var"), semivariogram);
      }};
}

}  // namespace

TEST(Catalogue, Lagbin) {
  run_cases(
      "lagbin", {"out.var"},
      {
          normal("the good table, for reference", kTable, "1\n0.5 1.6666666 6\n"),
          refused("missing table", {}, kAnswers, "cannot open \"table.txt\"", "No such file"),
          refused("empty table", table(""), kAnswers, "\"table.txt\": empty, ", "header line was expected"),
          // No samples: mean and variance are 0/0, and no bin is written.
          normal("header only", kCulledHeader, "0\n"),
          normal("last record cut short", kTable + "36.5, -121.25, 12", "1\n0.5 1.6666666 6\n"),
          refused("letter in a number", table(kTable + record("36.5OOOO", "1.0")), kAnswers,
                  "\"table.txt\", line 6: ", "\"36.5OOOO\" is not a number"),
          refused("integer beyond 32 bits",
                  table(kCulledHeader + "36.5, -121.25, 99999999999, 0, 20, 50, 30, 1.0, 1.2\n"), kAnswers,
                  "\"table.txt\", line 2: ", "\"99999999999\" is not an integer"),
          refused("real beyond single precision", table(kTable + record("36.5", "1e39")), kAnswers,
                  "\"table.txt\", line 6: ", "\"1e39\" is not a number"),
          // A position that is not a number would pair with nothing, an
          // infinite or NaN grain size make its bins' semivariances so.
          refused("NaN position", table(kTable + record("NaN", "3.0")), kAnswers,
                  "\"table.txt\", line 6: ", "position NaN -121.25 is not finite"),
          refused("infinite grain size", table(kTable + record("36.5", "-Infinity")), kAnswers,
                  "\"table.txt\", line 6: ", "grain size -Infinity is not finite"),
          refused("NaN grain size", table(kCulledHeader + record("36.5", "nan") + record("36.5", "2.0")), kAnswers,
                  "\"table.txt\", line 2: ", "grain size NaN is not finite"),
          refused("latitude 1e300", table(kTable + record("1e300", "3.0")), kAnswers,
                  "\"table.txt\", line 6: ", "latitude 1e+300 lies beyond the poles"),
          refused("latitude 90.00001", table(kTable + record("90.00001", "3.0")), kAnswers,
                  "\"table.txt\", line 6: ", "latitude 90.00001 lies beyond the poles"),
          // Either side of the date line: the pairs are near, not 38,000 km apart.
          normal("samples either side of the date line",
                 kCulledHeader +
                     "-17.0, 179.99, 100, 0, 20, 50, 30, 1.0, 1.2\n-17.0, 179.99, 100, 0, 20, 50, 30, 2.0, 1.2\n"
                     "-17.0, -179.99, 100, 0, 20, 50, 30, 3.0, 1.2\n-17.0, -179.99, 100, 0, 20, 50, 30, 4.0, 1.2\n"
                     "-17.0, 180.01, 100, 0, 20, 50, 30, 1.0, 1.2\n",
                 // 180.01 is -179.99: four pairs at one place (too few for a
                 // bin), six across 180 at 2.1 km.
                 "1\n2.5 1.5833334 6\n"),
          normal("line of 10,000 characters", kTable.substr(0, kTable.size() - 1) + long_text(10000, ' ') + "x\n",
                 "1\n0.5 1.6666666 6\n"),
          refused("binary table", table(binary_bytes(4096)), kAnswers, "\"table.txt\", line 2: ", "is not a number"),
          normal("byte-order mark and CRLF line ends", windows_text(kTable), "1\n0.5 1.6666666 6\n"),
          {"byte-order mark and CRLF line ends in the answers",
           {{"table.txt", kTable}},
           windows_text(kAnswers),
           "",
           "",
           [](const Sandbox& box, const Outcome&) { EXPECT_EQ(box.get("out.var"), "1\n0.5 1.6666666 6\n"); }},
          refused("empty file name", table(kTable), "10\n10\n\nout.var\nn\n", "cannot open \"\": ", "No such file"),
          // Without detrending they count as any other record.
          normal("depths of -99 without detrending", kDepths, "1\n0.5 9.7 10\n"),
          refused("end of input in the dialogue", table(kTable), "10\n10\ntable.txt\n",
                  "standard input: end of input after answer line 3, ", "where an answer was expected"),
          refused("no answers at all", table(kTable), "", "standard input: end of input before the first answer line, ",
                  "1 value still to read"),
          refused("letter in an answer", table(kTable), "1O\n", "standard input, line 1: ", "\"1O\" is not a number"),
          // Counts beyond the 500 bins are asked for again, so only the end of
          // the answers ends the run.
          refused("two billion bins", table(kTable), "10\n2000000000\n",
                  "standard input: end of input after answer line 2", "value still to read"),
          refused("NaN maximum lag", table(kTable), "nan\n", "standard input: end of input after answer line 1",
                  "value still to read"),
      });

  // Detrending also writes dg.out and dg_dt.out (GMT's trend1d through tcsh).
  run_cases("lagbin", {"out.var", "dg.out", "dg_dt.out"},
            {
                // Detrending leaves out the records without a water depth.
                {"depths of -99 with detrending",
                 {{"table.txt", kDepths}},
                 "10\n10\ntable.txt\nout.var\ny\n",
                 "",
                 "",
                 [](const Sandbox& box, const Outcome& r) {
                   EXPECT_NE(r.out.find("records without a water depth left out: 1\n4\n"), std::string::npos) << r.out;
                   EXPECT_EQ(box.get("dg.out"), "1000 1\n1100 2\n1200 3\n1300 4\n");
                 }},
            });
}
