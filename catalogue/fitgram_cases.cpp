// fitgram: the semivariogram file named in the dialogue, and the dialogue.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kFile = "4\n5 1.0 120\n15 2.0 300\n25 2.5 280\n35 2.25 190\n";
// A whole session without pages: lags up to 30 km from the first, three
// steps of a fit, no plot.
const std::string kSession = "sv.txt\n30\n1\nn\nn\n0.5 2 0.1 0.5\n1 1 1 1\nn\n3\nn\nn\nn\nn\n";
// The same with the preview page and the result page (one overlay question each).
const std::string kPages = "sv.txt\n30\n1\ny\nn\nn\n0.5 2 0.1 0.5\n1 1 1 1\nn\n3\nn\nn\ny\nn\nn\n";

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

Case refused(std::string what, const std::string& file, const std::string& answers, std::string where,
             std::string says) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!file.empty()) files.emplace_back("sv.txt", file);
  return {std::move(what), files, answers, std::move(where), std::move(says), {}};
}

// A run to its normal end; `noise` is the noise line it must print.
Case normal(std::string what, const std::string& file, const std::string& answers, std::string noise,
            bool page) {
  return {std::move(what), {{"sv.txt", file}}, answers, "", "",
          [noise, page](const Sandbox& box, const Outcome& r) {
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
  Case c = refused(std::move(what), kFile, "", "--start: \"" + start + "\": ", std::move(says));
  c.args = {"sv.txt", "--max-lag", "30", "--start-index", "1", "--start", start,
            "--free", "1,1,1,1", "--no-weights", "--steps", "3", "--no-plot"};
  c.status = 2;
  return c;
}

}  // namespace

TEST(Catalogue, Fitgram) {
  Case empty = refused("empty file", "", kSession, "\"sv.txt\": empty, ", "1 value expected");
  empty.files.emplace_back("sv.txt", "");
  run_cases(
      "fitgram", {"varplot.ps"},
      {
          normal("the good file, for reference", kFile, kSession, "1", false),
          refused("missing file", "", kSession, "cannot open \"sv.txt\"", "No such file"),
          empty,
          refused("count line only", "4\n", kSession, "\"sv.txt\", line 1: ", "end of input with 3 values still to read"),
          refused("file cut short", kFile.substr(0, 30), kSession, "\"sv.txt\", line 4: ", "end of input"),
          refused("letter in a number", replaced(kFile, "300", "3OO"), kSession, "\"sv.txt\", line 3: ",
                  "\"3OO\" is not an integer"),
          // lagbin counts pairs in 64 bits; long lags of large tables pass 2^31.
          normal("pair counts of 3e9", replaced(replaced(kFile, "120", "3000000000"), "300", "9000000000"), kSession,
                 "1", false),
          refused("pair count beyond 64 bits", replaced(kFile, "120", "9223372036854775808"), kSession,
                  "\"sv.txt\", line 2: ", "\"9223372036854775808\" is not an integer"),
          normal("byte-order mark and CRLF line ends", windows_text(kFile),
                 kSession, "1", false),
          normal("byte-order mark and CRLF line ends in the answers", kFile, windows_text(kSession), "1", false),
          refused("empty file name", kFile, "\n", "cannot open \"\": ", "No such file"),
          refused("count beyond 32 bits", replaced(kFile, "4\n", "3000000000\n"), kSession, "\"sv.txt\", line 1: ",
                  "\"3000000000\" is not an integer"),
          refused("real beyond single precision", replaced(kFile, "2.0 300", "1e39 300"), kSession,
                  "\"sv.txt\", line 3: ", "\"1e39\" is not a number"),
          // The entries are read as they come, so a count the file cannot
          // back ends at its end instead of reserving room for it.
          refused("count of two billion", replaced(kFile, "4\n", "2000000000\n"), kSession, "\"sv.txt\", line 5: ",
                  "end of input with 3 values still to read"),
          // Without entries no maximum lag could select a lag: the run ends.
          refused("count of zero", "0\n", kSession, "\"sv.txt\": ", "no semivariogram entries to fit (count 0)"),
          refused("negative count", "-4\n", kSession, "\"sv.txt\": ", "no semivariogram entries to fit (count -4)"),
          // Values that are not finite go through the fit and onto the pages.
          normal("NaN and infinity", replaced(replaced(kFile, "5 1.0", "5 NaN"), "25 2.5", "inf 2.5"), kPages, "NaN",
                 true),
          normal("line of 10,000 characters", replaced(kFile, "120", "120 " + long_text(10000, '#')), kSession, "1",
                 false),
          // The message quotes only the beginning of the offending text.
          refused("number of 10,000 digits", replaced(kFile, "120", long_text(10000, '9')), kSession, "\"sv.txt\", line 2: ",
                  std::string(1, '"').append(long_text(40, '9')).append(R"(..." is not an integer)")),
          refused("binary file", binary_bytes(4096), kSession, "\"sv.txt\", line 1: ", "is not an integer"),
          refused("no answers at all", kFile, "", "standard input: end of input before the first answer line, ", "answer"),
          refused("end of input in the dialogue", kFile, "sv.txt\n30\n", "standard input: end of input after answer line 2, ",
                  "value still to read"),
          refused("letter in an answer", kFile, "sv.txt\n3O\n", "standard input, line 2: ", "\"3O\" is not a number"),
          bad_start("Ko of 0 in --start", "0.5,2,0,0.5", "Ko must be positive"),
          bad_start("NaN in --start", "0.5,NaN,0.1,0.5", "H2 is not a finite number"),
          bad_start("negative N2 in --start", "-0.5,2,0.1,0.5", "N2 must not be negative"),
          bad_start("nu of 1 in --start", "0.5,2,0.1,1", "nu must lie inside (0, 1)"),
      });
}
