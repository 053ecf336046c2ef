// What the test programs of every folder share: scratch folders, whole-file
// reads and writes, and runs of the suite's programs the way a user starts
// them (answers on standard input, in a chosen folder, under a time limit).
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sv::testkit {

namespace fs = std::filesystem;

// The whole file, byte for byte ("" when it cannot be read).
std::string slurp(const fs::path& p);
// Writes the file anew, making the folders above it; throws when it cannot.
void spit(const fs::path& p, const std::string& content);

// A new empty folder below the system's temporary folder, named after `tag`
// and unique even between test processes that run at once.
fs::path fresh_dir(const std::string& tag);

// A fresh folder that lives as long as the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  // Paths relative to the folder; they may climb out of it ("../x/y").
  void put(const std::string& name, const std::string& content) const { spit(dir_ / name, content); }
  std::string get(const std::string& name) const { return slurp(dir_ / name); }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
  // Every file below the folder (folders themselves left out), relative to it.
  std::set<std::string> files() const;

 private:
  fs::path dir_;
};

// The folder of the built programs, $SEDVARIO_BIN ("" when it is not set).
std::string bin_dir();
// Whether $SEDVARIO_BIN holds the program (a partial build may lack it).
bool have_program(const std::string& program);

// What one run of a program did.
struct Outcome {
  int status = -1;         // exit status when it exited
  int signal = 0;          // the signal that ended it, 0 if none
  bool timed_out = false;  // killed after the time limit
  std::string out, err;    // standard output and standard error
};

struct RunOptions {
  std::vector<std::string> args;  // command-line arguments after the name
  // Variables set for the run on top of this process's environment. The
  // viewer of plot pages is off (VARPLOT_VIEWER empty) unless set here.
  std::vector<std::pair<std::string, std::string>> env;
  int limit_s = 20;  // killed after this many seconds
};

// Runs $SEDVARIO_BIN/<program> with `dir` as working folder and `answers` on
// standard input. Standard input, output and error pass through files outside
// `dir`, so they never show among the program's files. Throws when
// SEDVARIO_BIN is not set.
Outcome run(const std::string& program, const fs::path& dir, const std::string& answers,
            const RunOptions& options = {});

}  // namespace sv::testkit
