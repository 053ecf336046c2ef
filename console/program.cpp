#include "program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <thread>

#include "failure.h"

#ifndef SEDVARIO_VERSION
#define SEDVARIO_VERSION "unknown"
#endif

namespace sv {

namespace {

// Words filled into lines of at most 79 characters, the first after `lead`,
// the rest indented by `indent` spaces.
std::string wrapped(const std::string& lead, const std::string& text, size_t indent) {
  std::string out = lead, word;
  size_t line_start = 0;
  std::istringstream words(text);
  // Keeps the first word directly behind the lead, with no added blank or break, however long the
  // lead is.
  bool first = true;
  while (words >> word) {
    // The 1 is the blank before the word: a line of 70 characters takes a word of 8 (79 in all)
    // but not one of 9.
    if (!first && out.size() - line_start + 1 + word.size() > 79) {
      out += '\n';
      line_start = out.size();
      out.append(indent, ' ');
    } else if (!first) {
      out += ' ';
    }
    out += word;
    first = false;
  }
  return out + '\n';
}

}  // namespace

std::string help_text(const ProgramInfo& info) {
  std::string text = info.summary;
  if (info.threads_env) {
    std::string what = "threads";
    if (info.threads_work) what += std::string(" for ") + info.threads_work;
    text += wrapped(
        std::string("Environment: ") + info.threads_env + "  ",
        what + " (default: all cores; SEDVARIO_THREADS sets every program's); any number gives the same results.", 8);
  }
  if (info.progress_line) text += "A progress line is shown on standard error when it is a terminal.\n";
  return text;
}

int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& body) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::cout << help_text(info);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::cout << info.name << " (sedvario) " << SEDVARIO_VERSION << '\n';
      return 0;
    }
    std::cerr << info.name << ": unknown argument " << argv[1] << " (try --help)\n";
    return 2;
  }
  try {
    body();
    std::cout.flush();
    return 0;
  } catch (const UsageFailure& e) {
    std::cout.flush();
    std::cerr << info.name << ": " << e.what() << " (try --help)\n";
    return 2;
  } catch (const Failure& e) {
    std::cout.flush();
    std::cerr << info.name << ": " << e.what() << '\n';
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << info.name << ": out of memory\n";
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << info.name << ": " << e.what() << '\n';
  }
  return 1;
}

// hardware_concurrency may return 0 when the number is not known.
int all_cores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

namespace {
// The number in an environment variable; 0 when it is unset or not a number.
int env_count(const char* name) {
  const char* t = name ? std::getenv(name) : nullptr;
  return t ? std::atoi(t) : 0;
}

// More than this is a slip of the keyboard, not a machine's worth of cores.
constexpr long kMostThreads = 4096;

// The count a user set in a thread variable; 0 when it is unset or empty. A
// typed count is taken whole or refused: "4x" is not 4, nor "0" every core.
int user_count(const char* name) {
  const char* t = name ? std::getenv(name) : nullptr;
  if (!t || !*t) return 0;
  long n = 0;
  bool digits = true;
  for (const char* c = t; *c; ++c)
    if (*c < '0' || *c > '9')
      digits = false;
    else if (n <= kMostThreads)
      n = n * 10 + (*c - '0');
  if (!digits || n < 1)
    throw UsageFailure(std::string(name) + ": " + quote(t) + " is not a whole number of threads, 1 or more");
  if (n > kMostThreads)
    throw UsageFailure(std::string(name) + ": " + quote(t) + " is more than " + std::to_string(kMostThreads) +
                       " threads");
  return static_cast<int>(n);
}
}  // namespace

int thread_count(const ProgramInfo& info) {
  // Both are read, so that a slip in either is told whichever one rules.
  const int own = user_count(info.threads_env), common = user_count("SEDVARIO_THREADS");
  if (own > 0) return own;
  if (common > 0) return common;
  // Ranks that mpirun started on one machine share its cores, rather than
  // each running a thread on every core.
  for (const char* name : {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS"})
    if (const int n = env_count(name); n > 1) return std::max(1, all_cores() / n);
  return all_cores();
}

}  // namespace sv
