#include "program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>

#include "failure.h"

#ifndef SEDVARIO_VERSION
#define SEDVARIO_VERSION "unknown"
#endif

namespace sv {

int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& body) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::cout << info.summary;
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

int thread_count(const char* env_var) {
  for (const char* name : {env_var, "SEDVARIO_THREADS"})
    if (const char* t = std::getenv(name); t && std::atoi(t) > 0) return std::atoi(t);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace sv
