// Helpers shared by the fitgram tests: temporary folders, scripted
// dialogues through the library, and runs of the installed program.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "console/failure.h"

namespace fs = std::filesystem;

namespace fgtest {

// A fresh folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "fitgram-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }

 private:
  fs::path path_;
};

// Works in `dir` for the life of the object (the plot page lands in the
// working folder), with the viewer switched off.
class InDir {
 public:
  explicit InDir(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
    setenv("VARPLOT_VIEWER", "", 1);
  }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs a dialogue function on the given answers; returns the printed lines
// and the failure message, if any.
struct Transcript {
  std::vector<std::string> lines;
  std::string failure;
};
template <class F> Transcript script(const std::string& answers, F&& body) {
  std::istringstream in(answers);
  std::ostringstream out;
  sv::Dialogue dlg(in, out);
  Transcript t;
  try {
    body(dlg);
  } catch (const sv::Failure& e) {
    t.failure = e.what();
  }
  t.lines = lines_of(out.str());
  return t;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program of the build in `dir` with `answers` on standard input and
// the viewer switched off.
struct ProgramRun {
  int status;
  std::string out, err;
};
inline ProgramRun run_program(const std::string& name, const fs::path& dir, const std::string& answers,
                              const std::string& args = "") {
  const char* bin = std::getenv("SEDVARIO_BIN");
  if (!bin) throw std::runtime_error("SEDVARIO_BIN is not set");
  std::ofstream(dir / "answers.in") << answers;
  std::string cmd = "cd '" + dir.string() + "' && VARPLOT_VIEWER= '" + std::string(bin) + "/" + name + "' " + args +
                    " < answers.in > run.out 2> run.err";
  int rc = std::system(cmd.c_str());
  ProgramRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(dir / "run.out"), slurp(dir / "run.err")};
  return r;
}

}  // namespace fgtest
