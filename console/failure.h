// The one error type of the suite: thrown below main, printed by main as one line.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace sv {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A slip of the command line found only once the input is open (an option
// naming a column the table lacks): one line and exit status 2, not 1.
struct UsageFailure : Failure {
  using Failure::Failure;
};

// "<"file">, line <n>: <what>" — the shape of every input error; an input
// with no line read at all is "<"file">: empty, <what>".
[[noreturn]] void fail_at(const std::string& file, long line, const std::string& what);

// A file name as messages show it: in double quotes, so that an empty name
// or one with blanks at its ends is seen as it was typed.
std::string quoted_name(std::string_view name);

// Quotes a piece of offending input for a message, shortened and made printable.
std::string quote(std::string_view text);

}  // namespace sv
