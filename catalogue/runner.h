// Runs a program of the suite on prepared files and answers, the way a user
// would, and judges the outcome: a clear one-line error with a non-zero
// status, or a normal run; never a signal, a hang or a half-written file.
#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/testkit.h"

namespace catalogue {

using sv::testkit::have_program;
using sv::testkit::Outcome;

// A fresh folder tree per run: the program works in `work` below it.
class Sandbox {
 public:
  explicit Sandbox(const std::string& tag) : root_("catalogue-" + tag) { std::filesystem::create_directory(root_ / "work"); }

  // Paths are relative to the working folder and may climb out of it
  // ("../atl.dir/..."), but stay inside the sandbox.
  void put(const std::string& path, const std::string& content) const { root_.put("work/" + path, content); }
  std::string get(const std::string& path) const { return root_.get("work/" + path); }
  bool exists(const std::string& path) const { return root_.exists("work/" + path); }
  // Every file of the sandbox, relative to its root.
  std::set<std::string> files() const { return root_.files(); }

  // Runs $SEDVARIO_BIN/<program> in the working folder with `args` and
  // `answers` on standard input and no viewer for plot pages; killed after
  // `limit_s`.
  Outcome run(const std::string& program, const std::string& answers, int limit_s = 20,
              const std::vector<std::string>& args = {}) const {
    sv::testkit::RunOptions options;
    options.limit_s = limit_s;
    options.args = args;
    return sv::testkit::run(program, root_ / "work", answers, options);
  }

 private:
  sv::testkit::TempDir root_;
};

// One malformed (or merely unusual) input and what must come of it.
struct Case {
  std::string what;                                         // what is wrong with the input
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  std::string answers;                                      // standard input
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
void run_cases(const std::string& program, const std::vector<std::string>& outputs,
               const std::vector<Case>& cases);
// The same for a program that takes its input on the command line: each
// case with its arguments.
void run_cases(const std::string& program, const std::vector<std::string>& outputs,
               const std::vector<std::pair<std::vector<std::string>, Case>>& cases);

// Fixtures shared by the tables.
std::string binary_bytes(size_t n);       // fixed pseudo-random bytes, NULs and newlines included
std::string long_text(size_t n, char c);  // n copies of c
// A text file as a Windows editor saves it: a byte-order mark, CRLF line ends.
std::string windows_text(const std::string& text);
inline const char* const kEarlier = "output of an earlier good run\n";

}  // namespace catalogue
