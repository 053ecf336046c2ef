// Free-format and fixed-width output.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace sv {

// Shortest text that reads back to the same value in the value's own precision.
// NaN, Infinity, -Infinity and -0 are spelled so.
std::string num(float v);
std::string num(double v);
std::string num(int32_t v);
std::string num(int64_t v);

// Truncation towards zero into 32 bits, saturating symmetrically (so that
// the result can be negated): a value that far out prints as asterisks in
// any fixed-width field anyway.
inline int32_t trunc_to_int32(double v) {
  if (!(v > -2147483648.0)) return -INT32_MAX;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// One free-format line of text items and numbers (no newline). Text items are
// written exactly; a blank separates two items unless one of them already has
// a blank at that side, and two text items are joined as they are.
class Line {
 public:
  Line& text(std::string_view t);
  template <class T>
  Line& operator<<(const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
      return text(std::string_view(v));
    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
      return number(num(v));
    else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4)
      return number(num(static_cast<int32_t>(v)));
    else
      return number(num(static_cast<int64_t>(v)));
  }
  const std::string& str() const { return s_; }

 private:
  Line& number(const std::string& t);
  std::string s_;
  bool last_number_ = false;
};

template <class... T>
std::string free_line(const T&... items) {
  Line l;
  (l << ... << items);
  return l.str();
}

// Fixed point: `width` characters, `decimals` after the point, rounded to
// nearest (ties to even on the exact binary value), right-justified. A value
// below 1 keeps its leading zero when it fits. A value too wide fills the
// field with asterisks; NaN, Inf, -Inf are written when they fit.
std::string fixed(double v, int width, int decimals);
// Integer right-justified in `width`; asterisks when it does not fit.
std::string integer(int64_t v, int width);

}  // namespace sv
