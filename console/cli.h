// Programs that take options: CLI11 parses them, --help lists each option
// with the question it answers, and a bad option or value is one line on
// standard error instead of a question asked again.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "freeformat.h"
#include "program.h"

namespace sv {

// Parses argv into the options declared on app, then runs body as
// run_program does: --help (the summary, then the options) and --version
// answer at once; a parse error prints "name: what (try --help)" and returns 2;
// a Failure from body prints "name: what" and returns 1.
int run_program(int argc, char** argv, const ProgramInfo& info, CLI::App& app, const std::function<void()>& body);

// True when both names lead to the same existing file (same device and
// inode), however they are spelled.
bool same_file(const std::string& a, const std::string& b);

// A Failure naming both when output would replace input; call before any work.
void refuse_overwrite(const std::string& input, const std::string& output);

// An option value that the program refuses: thrown from an option's callback,
// it ends the parse as one line on standard error with status 2.
[[noreturn]] void option_error(const std::string& option, const std::string& what);

// The values of an option's text, split as the dialogue splits an answer line
// (blanks, commas or tabs between them).
std::vector<std::string_view> option_tokens(std::string_view text);

// Reads an option's text as the dialogue reads the answer to its question,
// each value converted as there; but exactly the values asked for: a value
// missing or left over is an error, not a further line or an ignored rest.
template <class... T> void option_values(const std::string& option, const std::string& text, T&... v) {
  const std::vector<std::string_view> tok = option_tokens(text);
  constexpr size_t n = sizeof...(T);
  if (tok.size() != n)
    option_error(option, "wants " + std::to_string(n) + (n == 1 ? " value" : " values") + ", not " + quote(text));
  size_t i = 0;
  auto take = [&](auto& x) {
    if (!parse_value(tok[i], x))
      option_error(option, quote(tok[i]) + " is not " + type_word<std::remove_reference_t<decltype(x)>>());
    ++i;
  };
  (take(v), ...);
}

}  // namespace sv
