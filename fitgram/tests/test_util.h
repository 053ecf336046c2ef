// Helpers shared by the fitgram tests: temporary folders, scripted
// dialogues through the library, and the sandbox that runs the program.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "console/failure.h"
#include "console/testkit.h"

namespace fs = std::filesystem;

namespace fgtest {

// A fresh folder, removed at the end of the test; whole-file reads.
using sv::testkit::slurp;
using sv::testkit::TempDir;
// Runs of the built program, each in a fresh folder tree.
using sv::testkit::Sandbox;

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
template <class F>
Transcript script(const std::string& answers, F&& body) {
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

}  // namespace fgtest
