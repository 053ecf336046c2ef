// fitgram: the semivariogram file named in the dialogue, and the dialogue.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kFile = kSemivariogram;
// A whole session without pages: lags up to 30 km from the first, three
// steps of a fit, no plot.
const std::string kSession = "sv.txt\n30\n1\nn\nn\n0.5 2 0.1 0.5\n1 1 1 1\nn\n3\nn\nn\nn\nn\n";
// The same with the preview page and the result page (one overlay question each).
const std::string kPages = "sv.txt\n30\n1\ny\nn\nn\n0.5 2 0.1 0.5\n1 1 1 1\nn\n3\nn\nn\ny\nn\nn\n";

// The input file sv.txt holding `text`.
Files sv_file(const std::string& text) { return {{"sv.txt", text}}; }

// A run to its normal end; `noise` is the noise line it must print.
Case normal(std::string what, const std::string& file, const std::string& answers, std::string noise, bool page) {
  return {std::move(what), {{"sv.txt", file}}, answers, "", "", [noise, page](const Sandbox& box, const Outcome& r) {
            EXPECT_NE(r.out.find("Estimated noise variance: " + noise + "\n"), std::string::npos) << r.out;
            EXPECT_TRUE(r.out.ends_with("start again?\n"));
            EXPECT_EQ(box.exists("varplot.ps"), page);
            if (page) {
              EXPECT_TRUE(box.get("varplot.ps").starts_with("%!PS-Adobe"));
            }
          }};
}

// A whole fit given as options, with starting values outside the model's
// domain: refused as a bad option is, before the file is read.
Case bad_start(std::string what, const std::string& start, std::string says) {
  return slip(refused(std::move(what), sv_file(kFile), "", "--start: \"" + start + "\": ", std::move(says),
                      {"sv.txt", "--max-lag", "30", "--start-index", "1", "--start", start, "--free", "1,1,1,1",
                       "--no-weights", "--steps", "3", "--no-plot"}));
}

}  // namespace

TEST(Catalogue, Fitgram) {
  std::vector<Case> cases = semivariogram_refusals(kSession, 3);
  cases.insert(
      cases.end(),
      {
          normal("the good file, for reference", kFile, kSession, "1", false),
          refused("letter in a number", sv_file(replaced(kFile, "300", "3OO")), kSession,
                  "\"sv.txt\", line 3: ", "\"3OO\" is not an integer"),
          // lagbin counts pairs in 64 bits; long lags of large tables pass 2^31.
          normal("pair counts of 3e9", replaced(replaced(kFile, "120", "3000000000"), "300", "9000000000"), kSession,
                 "1", false),
          refused("pair count beyond 64 bits", sv_file(replaced(kFile, "120", "9223372036854775808")), kSession,
                  "\"sv.txt\", line 2: ", "\"9223372036854775808\" is not an integer"),
          normal("byte-order mark and CRLF line ends", windows_text(kFile), kSession, "1", false),
          normal("byte-order mark and CRLF line ends in the answers", kFile, windows_text(kSession), "1", false),
          refused("empty file name", sv_file(kFile), "\n", "cannot open \"\": ", "No such file"),
          // Without entries no maximum lag could select a lag: the run ends.
          refused("count of zero", sv_file("0\n"), kSession,
                  "\"sv.txt\": ", "no semivariogram entries to fit (count 0)"),
          refused("negative count", sv_file("-4\n"), kSession,
                  "\"sv.txt\": ", "no semivariogram entries to fit (count -4)"),
          // Values that are not finite go through the fit and onto the pages.
          normal("NaN and infinity", replaced(replaced(kFile, "5 1.0", "5 NaN"), "25 2.5", "inf 2.5"), kPages, "NaN",
                 true),
          normal("line of 10,000 characters", replaced(kFile, "120", "120 " + long_text(10000, '#')), kSession, "1",
                 false),
          // The message quotes only the beginning of the offending text.
          refused("number of 10,000 digits", sv_file(replaced(kFile, "120", long_text(10000, '9'))), kSession,
                  "\"sv.txt\", line 2: ",
                  std::string(1, '"').append(long_text(40, '9')).append(R"(..." is not an integer)")),
          refused("no answers at all", sv_file(kFile), "",
                  "standard input: end of input before the first answer line, ", "answer"),
          refused("end of input in the dialogue", sv_file(kFile), "sv.txt\n30\n",
                  "standard input: end of input after answer line 2, ", "value still to read"),
          refused("letter in an answer", sv_file(kFile), "sv.txt\n3O\n",
                  "standard input, line 2: ", "\"3O\" is not a number"),
          bad_start("Ko of 0 in --start", "0.5,2,0,0.5", "Ko must be positive"),
          bad_start("NaN in --start", "0.5,NaN,0.1,0.5", "H2 is not a finite number"),
          bad_start("negative N2 in --start", "-0.5,2,0.1,0.5", "N2 must not be negative"),
          bad_start("nu of 1 in --start", "0.5,2,0.1,1", "nu must lie inside (0, 1)"),
          // One file under two directions that are one would count its pairs twice.
          slip(refused("one direction twice", sv_file(kFile), "", "--directions: \"0,0\": ", "0 appears twice",
                       {"sv.txt", "sv.txt", "--directions", "0,0", "--max-lag", "30", "--start-index", "1", "--start",
                        "0.5,2,0.1,0.5,0,0.5", "--free", "1,1,1,1,1,1", "--no-weights", "--damped"})),
          slip(refused("directions one half turn apart", sv_file(kFile), "",
                       "--directions: \"10,190\": ", "10 and 190 are one direction",
                       {"sv.txt", "sv.txt", "--directions", "10,190", "--max-lag", "30", "--start-index", "1",
                        "--start", "0.5,2,0.1,0.5,0,0.5", "--free", "1,1,1,1,1,1", "--no-weights", "--damped"})),
      });
  run_cases("fitgram", {"varplot.ps"}, cases);
}
