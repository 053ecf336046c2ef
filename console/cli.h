// Programs that take options: CLI11 parses them, --help lists each option
// with the question it answers, and a bad option or value is one line on
// standard error instead of a question asked again.
#pragma once
#include <CLI/CLI.hpp>
#include <array>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "failure.h"
#include "freeformat.h"
#include "program.h"

namespace sv {

// Parses argv into the options declared on app, then runs body as
// run_program does: --help (the summary, then the options) and --version
// answer at once; a parse error prints "name: what (try --help)" and returns 2
// (a bad value or an unknown option is reported before a missing
// argument or required option); a Failure from body prints "name: what" and returns 1.
int run_program(int argc, char** argv, const ProgramInfo& info, CLI::App& app, const std::function<void()>& body);

// True when both names lead to the same existing file (same device and
// inode), however they are spelled, or, when neither exists yet, to the
// same name once links and dots are resolved (an output and another output).
bool same_file(const std::string& a, const std::string& b);

// A Failure naming both when output would replace input; call before any work.
void refuse_overwrite(const std::string& input, const std::string& output);

// An option value that the program refuses: thrown from an option's callback,
// it ends the parse as one line on standard error with status 2.
[[noreturn]] void option_error(const std::string& option, const std::string& what);

// A note about a value taken otherwise than typed (a direction folded, say),
// from an option's callback: run_program says it on standard error as
// "name: note" once the whole command line is taken, and drops it when the
// parse fails, whose one line is then the only one.
void option_note(const CLI::App& app, std::string note);
// The notes made on app so far, in order; they are no longer held.
std::vector<std::string> take_option_notes(const CLI::App& app);

// The values of an option's text, split as the dialogue splits an answer line
// (blanks, commas or tabs between them).
std::vector<std::string_view> option_tokens(std::string_view text);

// Why a token is no value of type T: a number too large (or too small) for
// the type is out of range (for an integer: beyond `largest`, even written
// as a real; a real type is told by `largest`, its largest value), anything
// else is not a number.
std::string bad_token(std::string_view tok, bool integral, long double largest);

// Reads an option's text as the dialogue reads the answer to its question,
// each value converted as there; but exactly the values asked for: a value
// missing or left over is an error, not a further line or an ignored rest.
template <class... T>
void option_values(const std::string& option, const std::string& text, T&... v) {
  const std::vector<std::string_view> tok = option_tokens(text);
  constexpr size_t n = sizeof...(T);
  if (tok.size() != n)
    option_error(option, "wants " + std::to_string(n) + (n == 1 ? " value" : " values") + ", not " + quote(text));
  size_t i = 0;
  auto take = [&](auto& x) {
    if (!parse_value(tok[i], x))
      option_error(
          option,
          bad_token(tok[i], std::is_integral_v<std::remove_reference_t<decltype(x)>>,
                    static_cast<long double>(std::numeric_limits<std::remove_reference_t<decltype(x)>>::max())) +
              (n == 1 ? "" : " in " + quote(text)));
    ++i;
  };
  (take(v), ...);
}

// The one way the programs read numbers from options. Declares an option of
// N values of type T in one argument, separated as an answer line is
// (blanks, commas or tabs); `store` receives them once read and `check`
// (when given) has returned "" for them. A value that is no number, a count
// that differs or what `check` says ends the parse: one line naming the
// option and the text as given, "(try --help)", exit status 2.
template <class T, size_t N>
CLI::Option* add_values(CLI::App& app, const std::string& name, std::function<void(const std::array<T, N>&)> store,
                        const std::string& help, std::function<std::string(const std::array<T, N>&)> check = {}) {
  return app.add_option_function<std::string>(
      name,
      [name, store, check](const std::string& text) {
        std::array<T, N> v{};
        std::apply([&](auto&... x) { option_values(name, text, x...); }, v);
        if (check)
          if (std::string why = check(v); !why.empty()) option_error(name, quote(text) + ": " + why);
        store(v);
      },
      help);
}

// One value: stored in `out` (a T or a std::optional<T>).
template <class T, class Out>
CLI::Option* add_value(CLI::App& app, const std::string& name, Out& out, const std::string& help,
                       std::function<std::string(T)> check = {}) {
  std::function<std::string(const std::array<T, 1>&)> check1;
  if (check) check1 = [check](const std::array<T, 1>& v) { return check(v[0]); };
  return add_values<T, 1>(
      app, name, [&out](const std::array<T, 1>& v) { out = v[0]; }, help, check1);
}

// A Failure (exit status 1) when `path` cannot be written: its folder is
// missing or not writable, or it names a folder. Call for every output
// before any work starts.
void check_writable(const std::string& path);

}  // namespace sv
