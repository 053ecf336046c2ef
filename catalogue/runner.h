// Runs a program of the suite on prepared files and answers, the way a user
// would, and judges the outcome: a clear one-line error with a non-zero
// status, or a normal run; never a signal, a hang or a half-written file.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace catalogue {

// What one run of a program did.
struct Outcome {
  int status = -1;         // exit status when it exited
  int signal = 0;          // the signal that ended it, 0 if none
  bool timed_out = false;  // killed after the time limit
  std::string out, err;    // standard output and standard error
};

// A fresh folder tree per run: the program works in `work`; `io` beside it
// holds standard input, output and error so that they never show among the
// program's files.
class Sandbox {
 public:
  explicit Sandbox(const std::string& tag);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Paths are relative to the working folder and may climb out of it
  // ("../atl.dir/..."), but stay inside the sandbox.
  void put(const std::string& path, const std::string& content) const;
  std::string get(const std::string& path) const;
  bool exists(const std::string& path) const;
  // Every file of the sandbox apart from `io`, relative to its root.
  std::set<std::string> files() const;

  // Runs $SEDVARIO_BIN/<program> in the working folder with `answers` on
  // standard input and no viewer for plot pages; killed after `limit_s`.
  Outcome run(const std::string& program, const std::string& answers, int limit_s = 20) const;

 private:
  std::string root_, io_;
};

// Whether $SEDVARIO_BIN holds the program (a partial build may lack it).
bool have_program(const std::string& program);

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
};

// Runs every case. Refused inputs must leave the outputs of an earlier good
// run (`outputs`, seeded before the run) untouched and no other file behind.
void run_cases(const std::string& program, const std::vector<std::string>& outputs,
               const std::vector<Case>& cases);

// Fixtures shared by the tables.
std::string binary_bytes(size_t n);       // fixed pseudo-random bytes, NULs and newlines included
std::string long_text(size_t n, char c);  // n copies of c
inline const char* const kEarlier = "output of an earlier good run\n";

}  // namespace catalogue
