// drawgram: the semivariogram files named in the dialogue, and the dialogue.
#include <gtest/gtest.h>

#include "runner.h"

using namespace catalogue;

namespace {

const std::string kFile = kSemivariogram;
// One file, a title, limits and tick counts, one page, no more.
const std::string kSession = "1\nsv.txt\nShelf\n3 3\n40 4\nn\nn\n";

// The input file sv.txt holding `text`.
Files sv_file(const std::string& text) { return {{"sv.txt", text}}; }

// A run that draws its page and ends; `shown` must appear on the console.
Case normal(std::string what, const std::string& file, const std::string& answers, std::string shown) {
  return {std::move(what), {{"sv.txt", file}}, answers, "", "", [shown](const Sandbox& box, const Outcome& r) {
            EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
            EXPECT_TRUE(r.out.ends_with("try new scaling parameter?\n"));
            EXPECT_TRUE(box.get("varplot.ps").starts_with("%!PS-Adobe"));
          }};
}

}  // namespace

TEST(Catalogue, Drawgram) {
  std::vector<Case> cases = semivariogram_refusals(kSession, 2);
  cases.insert(
      cases.end(),
      {
          normal("the good file, for reference", kFile, kSession, "suggested yls: 2.5\n"),
          refused("letter in a number", sv_file(replaced(kFile, "2.0 300", "2.O 300")), kSession,
                  "\"sv.txt\", line 3: ", "\"2.O\" is not a number"),
          normal("pair counts of 3e9", replaced(replaced(kFile, "120", "3000000000"), "300", "9000000000"), kSession,
                 "suggested yls: 2.5\n"),
          normal("byte-order mark and CRLF line ends", windows_text(kFile), kSession, "suggested yls: 2.5\n"),
          refused("empty file name", sv_file(kFile), "1\n\n", "cannot open \"\": ", "No such file"),
          // A count below 1 is a file without entries: an empty line, limits 0.
          normal("count of zero", "0\n", kSession, "suggested yls: 0\n"),
          normal("negative count", "-4\n", kSession, "suggested xls: 0\n"),
          // Values that are not finite break the line on the page.
          normal("NaN and infinity", replaced(replaced(kFile, "5 1.0", "NaN 1.0"), "2.0 300", "inf 300"), kSession,
                 "suggested yls: Infinity\n"),
          // The pair count is not read, so only the lag and semivariance count.
          normal("line of 10,000 characters", replaced(kFile, "120", long_text(10000, '9')), kSession,
                 "suggested xls: 35\n"),
          normal("title of 10,000 characters", kFile, "1\nsv.txt\n" + long_text(10000, 'T') + "\n3 3\n40 4\nn\nn\n",
                 "suggested yls: 2.5\n"),
          refused("file name of 10,000 characters", sv_file(kFile), "1\n" + long_text(10000, 'f') + "\n",
                  "cannot open \"" + long_text(80, 'f') + "\":", "No such file"),
          // Tick counts beyond what an axis can show are asked for again.
          normal("two billion ticks", kFile, "1\nsv.txt\nShelf\n3 2000000000\n3 3\n40 2147483647\n40 4\nn\nn\n",
                 "nticks must be 300 or fewer, not 2000000000\n"),
          refused("file count beyond 32 bits", sv_file(kFile), "3000000000\n",
                  "standard input, line 1: ", "\"3000000000\" is not an integer"),
          refused("no answers at all", sv_file(kFile), "",
                  "standard input: end of input before the first answer line, ", "1 value still to read"),
          refused("end of input in the dialogue", sv_file(kFile), "1\nsv.txt\nShelf\n3 3\n",
                  "standard input: end of input after answer line 4, ", "value"),
          refused("letter in an answer", sv_file(kFile), "1\nsv.txt\nShelf\n3 x3\n",
                  "standard input, line 4: ", "\"x3\" is not an integer"),
          // A model line is drawn only from values within the model's domain.
          slip(refused("negative sill in --model", sv_file(kFile), "", "--model: \"0.1,-1,0.1,0.5\": ",
                       "H2 must be positive", {"sv.txt", "--y", "3,3", "--x", "40,4", "--model", "0.1,-1,0.1,0.5"})),
          slip(refused("one direction twice", {{"sv.txt", kFile}, {"b.txt", kFile}}, "",
                       "--directions: \"0,180\": ", "0 and 180 are one direction",
                       {"sv.txt", "b.txt", "--y", "3,3", "--x", "40,4", "--directions", "0,180", "--model",
                        "0.1,1,0.1,0.5,30,0.5"})),
      });
  run_cases("drawgram", {"varplot.ps"}, cases);
}
