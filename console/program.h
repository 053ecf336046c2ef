// What every program's main does around its own work: --help and --version,
// and one line on standard error with a non-zero status for any failure.
//
// Every program has the same three pieces, and its main.cpp only joins them:
//   options  a struct that the folder's declare_options(CLI::App&, ...) fills
//            from the command line (options.h);
//   run      the work, from the options, onto the streams it is given;
//   report   what the user sees at the end: the summary printed, the files
//            put in place (console/outputs.h), the page shown.
// main.cpp holds the ProgramInfo and calls run_program(argc, argv, info, app,
// body), the body running run, then report.
#pragma once
#include <functional>
#include <string>

namespace sv {

struct ProgramInfo {
  const char* name;     // program name, the prefix of every error line
  const char* summary;  // the --help text: what it does, its files and settings
  // The program's own thread variable ("LAGBIN_THREADS"); null for a program
  // that runs no threads.
  const char* threads_env = nullptr;
  // What the threads share out ("the pair loop"), for --help; may be null.
  const char* threads_work = nullptr;
  // Whether a progress line is drawn on standard error while it works.
  bool progress_line = false;
};

// The --help text before any options: the summary, then the lines the info
// declares about threads and the progress line, worded alike in every program.
std::string help_text(const ProgramInfo& info);

int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& body);

// Threads for a program's parallel loop: the positive integer in the
// program's thread variable, else in SEDVARIO_THREADS, else every core;
// under mpirun, the machine's cores shared among the ranks it runs there.
// A variable set to anything but a whole number from 1 to 4096 throws a
// UsageFailure naming it; set empty it counts as unset.
int thread_count(const ProgramInfo& info);

// Every core of the machine (at least 1).
int all_cores();

}  // namespace sv
