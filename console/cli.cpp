#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "outfile.h"

#ifndef SEDVARIO_VERSION
#define SEDVARIO_VERSION "unknown"
#endif

namespace sv {

namespace {

// CLI11 lists arguments left over in reverse; they are named here in the
// order they were typed.
std::string slip_text(const CLI::ParseError& e, const CLI::App& app) {
  if (!dynamic_cast<const CLI::ExtrasError*>(&e)) return e.what();
  const std::vector<std::string> extra = app.remaining(false);
  if (extra.empty()) return e.what();
  std::string text =
      extra.size() > 1 ? "The following arguments were not expected:" : "The following argument was not expected:";
  for (const std::string& a : extra) text += " " + a;
  return text;
}

// Notes of the apps still parsing; one app at a time in practice.
std::vector<std::pair<const CLI::App*, std::string>>& held_notes() {
  static std::vector<std::pair<const CLI::App*, std::string>> notes;
  return notes;
}

}  // namespace

void option_note(const CLI::App& app, std::string note) { held_notes().emplace_back(&app, std::move(note)); }

std::vector<std::string> take_option_notes(const CLI::App& app) {
  std::vector<std::string> mine;
  auto& all = held_notes();
  for (auto& [owner, note] : all)
    if (owner == &app) mine.push_back(std::move(note));
  std::erase_if(all, [&app](const auto& n) { return n.first == &app; });
  return mine;
}

int run_program(int argc, char** argv, const ProgramInfo& info, CLI::App& app, const std::function<void()>& body) {
  app.name(info.name);
  app.description(help_text(info));
  bool version = false;
  app.add_flag("--version", version, "print the version and stop");
  // CLI11 checks required arguments before it looks for unknown options:
  // they are checked here instead, after both, so that the slip the user
  // made is the one reported (bootgram --bogus is about --bogus).
  std::vector<CLI::Option*> needed;
  for (CLI::Option* o : app.get_options())
    if (o->get_required()) {
      needed.push_back(o);
      o->required(false);
    }
  try {
    app.parse(argc, argv);
    if (!version)
      for (CLI::Option* o : needed)
        if (o->count() == 0) throw CLI::RequiredError(o->get_name(false, true));
  } catch (const CLI::CallForHelp&) {
    take_option_notes(app);
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    take_option_notes(app);
    // --version answers even when a required argument is missing.
    if (!version) {
      std::cerr << info.name << ": " << slip_text(e, app) << " (try --help)\n";
      return 2;
    }
  }
  if (version) {
    take_option_notes(app);
    std::cout << info.name << " (sedvario) " << SEDVARIO_VERSION << '\n';
    return 0;
  }
  for (const std::string& note : take_option_notes(app)) std::cerr << info.name << ": " << note << '\n';
  // The plain form does the rest: failures become one line and status 1.
  char* name_only[] = {argv[0], nullptr};
  return run_program(1, name_only, info, body);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool ha = ::stat(a.c_str(), &sa) == 0, hb = ::stat(b.c_str(), &sb) == 0;
  if (ha && hb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ha != hb) return false;
  // Neither made yet: the same name once links and dots are resolved.
  return resolved_output(a) == resolved_output(b);
}

void refuse_overwrite(const std::string& input, const std::string& output) {
  // An input that is not there is reported when it is read.
  struct stat st;
  if (::stat(input.c_str(), &st) == 0 && same_file(input, output))
    throw Failure("will not write \"" + output + "\" over the input \"" + input +
                  "\" (the same file); nothing written");
}

void option_error(const std::string& option, const std::string& what) { throw CLI::ValidationError(option, what); }

std::string bad_token(std::string_view tok, bool integral, long double largest) {
  const std::string t(tok);
  char* end = nullptr;
  const long double real = std::strtold(t.c_str(), &end);
  const bool is_real = end != t.c_str() && *end == '\0';
  bool out_of_range = false;
  if (integral) {
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // Digits alone, or a real such as 1e300 (or infinity) that no integer of
    // the type reaches.
    out_of_range = (i < t.size() && t.find_first_not_of("0123456789", i) == std::string::npos) ||
                   (is_real && std::fabs(real) > largest);
  } else {
    out_of_range = is_real;
  }
  // A real type is named by its precision: `largest` tells float from double.
  const char* type = integral                                      ? "an integer"
                     : largest > std::numeric_limits<float>::max() ? "a double-precision number"
                                                                   : "a single-precision number";
  if (out_of_range) return quote(tok) + " is out of range for " + type;
  return quote(tok) + " is not " + (integral ? "an integer" : "a number");
}

void check_writable(const std::string& given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const OutputTarget target = output_target(given);
  const std::string& path = given;
  if (target.direct) {
    if (::access(target.path.c_str(), W_OK) != 0)
      throw Failure("cannot write " + quote(path) + ": permission denied; nothing written");
    return;
  }
  const fs::path p(target.path);
  if (fs::is_directory(p, ec)) throw Failure("cannot write " + quote(path) + ": it is a folder; nothing written");
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  if (!fs::is_directory(dir, ec))
    throw Failure("cannot write " + quote(path) + ": no folder " + quote(dir.string()) + "; nothing written");
  if (::access(dir.c_str(), W_OK) != 0 || (fs::exists(p, ec) && ::access(p.c_str(), W_OK) != 0))
    throw Failure("cannot write " + quote(path) + ": permission denied; nothing written");
}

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
