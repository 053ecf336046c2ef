// Free-format reading: values separated by blanks, commas or tabs; one read
// takes as many lines as it needs and ignores the rest of its last line.
#pragma once
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "failure.h"

namespace sv {

// Token conversions. They return false when the text is not a value of the type
// (an integer refuses a decimal point, letters, or a value out of range).
// Reals accept E or D exponents and the spellings NaN, Inf, Infinity (any case).
bool parse_value(std::string_view tok, int32_t& v);
bool parse_value(std::string_view tok, int64_t& v);
bool parse_value(std::string_view tok, float& v);
bool parse_value(std::string_view tok, double& v);

template <class T>
constexpr const char* type_word() {
  if constexpr (std::is_integral_v<T>)
    return "an integer";
  else
    return "a number";
}

// The UTF-8 byte-order mark that some editors write at the start of a text
// file; it is no part of the first line's text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Removes a byte-order mark from the start of a file's first line.
bool strip_byte_order_mark(std::string& line);

inline bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

class FreeReader {
 public:
  // Reads the named file; a file that cannot be opened is a Failure.
  explicit FreeReader(const std::string& path);
  // Reads a stream that the caller owns; `name` is used in messages.
  FreeReader(std::istream& in, std::string name);
  // The answers of a dialogue: messages name "standard input", and the end of
  // input says after which answer line it came.
  struct StandardInput {};
  FreeReader(std::istream& in, StandardInput);

  const std::string& name() const { return name_; }
  long line_number() const { return line_no_; }

  // Next raw line (without its newline, or a byte-order mark at the very
  // start of the input); false at end of input.
  bool next_line(std::string& line);
  // Next raw line; end of input is a Failure naming `what` was expected.
  std::string line(const char* what = "a line");

  // One free-format read of all the given variables, starting on a fresh line.
  // End of input before the last value is a Failure.
  template <class... T>
  void read(T&... v) {
    size_t filled = 0;
    bool ok = true;
    ((ok = ok && take(v, filled)), ...);
    if (!ok) fail_eof(sizeof...(T) - filled);
  }
  // As read(), but end of input before the last value returns false
  // (a record cut short by the end of the file is dropped).
  template <class... T>
  bool try_read(T&... v) {
    size_t filled = 0;
    bool ok = true;
    ((ok = ok && take(v, filled)), ...);
    return ok;
  }
  // n values into an array, one read starting on a fresh line.
  template <class T>
  void read_array(std::span<T> out) {
    for (size_t i = 0; i < out.size(); ++i) {
      size_t filled = i;
      if (!take(out[i], filled)) fail_eof(out.size() - i);
    }
  }

  // Error helpers that name this input and its current line.
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void fail_eof(size_t missing) const;

 private:
  [[noreturn]] void fail_end(const std::string& what) const;
  template <class T>
  bool take(T& v, size_t& filled) {
    std::string_view tok;
    if (!next_token(tok, filled == 0)) return false;
    ++filled;
    if (!parse_value(tok, v)) fail(quote(tok) + " is not " + type_word<T>());
    return true;
  }
  // Next token of the current read; `fresh` starts the read on a new line.
  bool next_token(std::string_view& tok, bool fresh);

  std::unique_ptr<std::ifstream> owned_;
  std::istream* in_;
  std::string name_;
  std::string buf_;
  size_t pos_ = 0;
  long line_no_ = 0;
  bool have_line_ = false;
  bool answers_ = false;
};

}  // namespace sv
