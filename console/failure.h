// The one error type of the suite: thrown below main, printed by main as one line.
#pragma once
#include <stdexcept>
#include <string>

namespace sv {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "<where>, line <n>: <what>" — the shape of every input error; an input
// with no line read at all is "<where>: empty, <what>".
[[noreturn]] void fail_at(const std::string& where, long line, const std::string& what);

// Quotes a piece of offending input for a message, shortened and made printable.
std::string quote(std::string_view text);

}  // namespace sv
