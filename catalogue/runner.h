// Runs a program of the suite on prepared files and answers, the way a user
// would, and judges the outcome: a clear one-line error with a non-zero
// status, or a normal run; never a signal, a hang or a half-written file.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/testkit.h"

namespace catalogue {

using sv::testkit::Outcome;
// A fresh folder tree per run: the program works in work/ below its root.
using sv::testkit::Sandbox;

// Files of a case: path (relative to work/) and content.
using Files = std::vector<std::pair<std::string, std::string>>;

// One malformed (or merely unusual) input and what must come of it.
struct Case {
  std::string what;     // what is wrong with the input
  Files files;          // laid out before the run
  std::string answers;  // standard input
  // For a refused input: the error line must begin with "<program>: " and
  // then `where` (file and line), and contain `says`. Empty `where`: the
  // input gives a normal run instead, judged by `normal`.
  std::string where, says;
  std::function<void(const Sandbox&, const Outcome&)> normal;
  std::vector<std::string> args = {};  // the command line
  int status = 1;                      // of a refused input (2: a refused option)
};

// Runs every case. Refused inputs must leave the outputs of an earlier good
// run (`outputs`, seeded before the run) untouched and no other file behind.
void run_cases(const std::string& program, const std::vector<std::string>& outputs, const std::vector<Case>& cases);

// The one way to build a refused case: its files, answers and command line;
// the error line names `where` and says `says`, with status 1.
Case refused(std::string what, Files files, std::string answers, std::string where, std::string says,
             std::vector<std::string> args = {});
// A slip of the command line itself: refused the same way, with status 2.
Case slip(Case c);

// A semivariogram file as lagbin writes it, four entries of lag, semivariance
// and pair count.
inline const std::string kSemivariogram = "4\n5 1.0 120\n15 2.0 300\n25 2.5 280\n35 2.25 190\n";
// What every reader of semivariogram files (fitgram, drawgram) refuses in
// sv.txt, named in `answers`: missing, empty, cut short, numbers out of range,
// binary. The program reads `values` numbers of an entry.
std::vector<Case> semivariogram_refusals(const std::string& answers, int values);

// Fixtures shared by the tables.
// The text with its first `from` replaced by `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to);
std::string binary_bytes(size_t n);       // fixed pseudo-random bytes, NULs and newlines included
std::string long_text(size_t n, char c);  // n copies of c
// A text file as a Windows editor saves it: a byte-order mark, CRLF line ends.
std::string windows_text(const std::string& text);
inline const char* const kEarlier = "output of an earlier good run\n";
// The header line of a culled table, as cull writes it.
inline const std::string kCulledHeader = R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"
                                         "\n";

}  // namespace catalogue
