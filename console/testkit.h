// What the test programs of every folder share: scratch folders, whole-file
// reads and writes, and the sandbox in which a test runs a program of the
// suite the way a user starts it (arguments, answers on standard input, in its
// working folder, under a time limit).
#pragma once
#include <filesystem>
#include <functional>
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
// The full path of a program of the suite in $SEDVARIO_BIN. Throws
// std::runtime_error naming the program and the folder when SEDVARIO_BIN is
// not set or does not hold it: a test that needs a program of the suite fails
// without it (GoogleTest reports the exception); it never skips.
std::string program_path(const std::string& program);
// The full path of a command on the PATH; throws std::runtime_error naming
// it when there is none: a test that needs it fails without it.
std::string command_path(const std::string& command);

// The launcher of a run on `ranks` processes for Sandbox::run_under:
// mpirun, quiet (its own notices off standard error), as many ranks as
// asked whatever the cores.
std::vector<std::string> mpirun(int ranks);

// What one run of a program did.
struct Outcome {
  int status = -1;         // exit status when it exited
  int signal = 0;          // the signal that ended it, 0 if none
  bool timed_out = false;  // killed after the time limit
  std::string out, err;    // standard output and standard error
};

// Variables set for a run on top of this process's environment. The viewer
// of plot pages is off (VARPLOT_VIEWER empty) unless set here.
using Env = std::vector<std::pair<std::string, std::string>>;

// The variables a run under mpirun needs here: Open MPI refuses root
// without two of them; and under LeakSanitizer (LSAN_OPTIONS set) full
// stacks, in which the leaks of Open MPI's components, unloaded before
// the process ends, show the library that scripts/lsan.supp passes over.
Env mpirun_env();

// The one place where a test runs a program of the suite: a fresh folder tree,
// removed with the object, whose root holds the working folder work/. Names
// are relative to work/ and may climb out of it ("../atl.dir/x"), but never
// out of the sandbox.
class Sandbox {
 public:
  explicit Sandbox(const std::string& tag = "sandbox");
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return root_.path(); }
  const fs::path& work() const { return work_; }
  // The full path of a name; throws std::invalid_argument when it leads out
  // of the sandbox.
  fs::path path(const std::string& name) const;
  // Writes the file anew, making the folders above it.
  void put(const std::string& name, const std::string& content) const { spit(path(name), content); }
  // The whole file ("" when it cannot be read).
  std::string get(const std::string& name) const { return slurp(path(name)); }
  bool exists(const std::string& name) const { return fs::exists(path(name)); }
  // Every file of the sandbox (folders left out), named as put and get name
  // them: "t.txt" in work/, "../atl.dir/x" beside it.
  std::set<std::string> files() const;

  // Runs $SEDVARIO_BIN/<program> in work/ with `args` after its name,
  // `answers` on standard input and `env` set, killed after `limit_s`
  // seconds: run("lagbin", {}, answers), run("krigmap", args, "", {}, 60).
  // Standard input, output and error pass through files outside the sandbox,
  // so they never show among its files. Throws (see program_path) when the
  // program is not built.
  Outcome run(const std::string& program, const std::vector<std::string>& args = {}, const std::string& answers = "",
              const Env& env = {}, int limit_s = 20) const;
  // The same, started by a launcher: run_under({"mpirun", "-np", "2"},
  // "krigmap", args) runs "mpirun -np 2 $SEDVARIO_BIN/krigmap args...",
  // the launcher found on the PATH (see command_path), nothing on standard
  // input. At the time limit the launcher is asked to end first (SIGTERM),
  // so that it ends what it started.
  Outcome run_under(const std::vector<std::string>& launcher, const std::string& program,
                    const std::vector<std::string>& args, const Env& env = {}, int limit_s = 60) const;

 private:
  TempDir root_;
  fs::path work_;
};

// The message of the Failure that f throws, "" when it throws none.
std::string failure_of(const std::function<void()>& f);

}  // namespace sv::testkit
