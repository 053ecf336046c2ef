// What every program's main does around its own work: --help and --version,
// and one line on standard error with a non-zero status for any failure.
#pragma once
#include <functional>

namespace sv {

struct ProgramInfo {
  const char* name;     // program name, the prefix of every error line
  const char* summary;  // the --help text: what it does, files, environment
};

int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& body);

// Threads for a program's parallel loop: the positive integer in the named
// environment variable, else in SEDVARIO_THREADS, else every core (at least 1).
int thread_count(const char* env_var);

}  // namespace sv
