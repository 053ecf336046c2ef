#include "cli.h"

#include <sys/stat.h>

#include <iostream>

#include "failure.h"

#ifndef SEDVARIO_VERSION
#define SEDVARIO_VERSION "unknown"
#endif

namespace sv {

int run_program(int argc, char** argv, const ProgramInfo& info, CLI::App& app, const std::function<void()>& body) {
  app.name(info.name);
  app.description(info.summary);
  bool version = false;
  app.add_flag("--version", version, "print the version and stop");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    // --version answers even when a required argument is missing.
    if (!version) {
      std::cerr << info.name << ": " << e.what() << " (try --help)\n";
      return 2;
    }
  }
  if (version) {
    std::cout << info.name << " (sedvario) " << SEDVARIO_VERSION << '\n';
    return 0;
  }
  // The plain form does the rest: failures become one line and status 1.
  char* name_only[] = {argv[0], nullptr};
  return run_program(1, name_only, info, body);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuse_overwrite(const std::string& input, const std::string& output) {
  if (same_file(input, output))
    throw Failure("will not write \"" + output + "\" over the input \"" + input + "\" (the same file); nothing written");
}

void option_error(const std::string& option, const std::string& what) { throw CLI::ValidationError(option, what); }

std::vector<std::string_view> option_tokens(std::string_view text) {
  std::vector<std::string_view> tok;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && is_separator(text[p])) ++p;
    const size_t start = p;
    while (p < text.size() && !is_separator(text[p])) ++p;
    if (p > start) tok.push_back(text.substr(start, p - start));
  }
  return tok;
}

}  // namespace sv
