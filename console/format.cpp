/*
 * Turns numbers into text, either in shortest form for free-format lines or right-justified in
 * fixed-width fields. Line joins items and remembers whether the last one was a number. That flag
 * decides whether a following text gets a blank.
 */
#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sv {

namespace {
template <class F>
std::string real_text(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}
// Text that is too long becomes asterisks, never a cut number: "123" in width 2 gives "**".
std::string fit(std::string t, int width) {
  if (width < 0) width = 0;
  if (static_cast<int>(t.size()) > width) return std::string(width, '*');
  return std::string(width - t.size(), ' ') + t;
}
}  // namespace

std::string num(float v) { return real_text(v); }
std::string num(double v) { return real_text(v); }
std::string num(int32_t v) { return std::to_string(v); }
std::string num(int64_t v) { return std::to_string(v); }

Line& Line::text(std::string_view t) {
  // 5 then "m" gives "5 m", while "a" then "b" gives "ab".
  if (last_number_ && !t.empty() && t.front() != ' ' && !s_.empty() && s_.back() != ' ') s_ += ' ';
  s_ += t;
  last_number_ = false;
  return *this;
}

Line& Line::number(const std::string& t) {
  if (!s_.empty() && s_.back() != ' ') s_ += ' ';
  s_ += t;
  last_number_ = true;
  return *this;
}

std::string fixed(double v, int width, int decimals) {
  if (std::isnan(v)) return fit("NaN", width);
  if (std::isinf(v)) return fit(v < 0 ? "-Inf" : "Inf", width);
  // to_chars rounds the exact binary value as printf's %.*f does, but faster.
  char buf[400];
  // The buffer holds the 309 digits of the largest double; too many decimals give asterisks.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return std::string(width < 0 ? 0 : width, '*');
  std::string t(buf, end);
  // With two decimals, 0.25 in width 3 becomes ".25" and -0.25 in width 4 becomes "-.25".
  if (static_cast<int>(t.size()) > width) {
    // The leading zero of a value below 1 is the one character that may go.
    if (t.rfind("0.", 0) == 0)
      t.erase(0, 1);
    else if (t.rfind("-0.", 0) == 0)
      t.erase(1, 1);
  }
  return fit(t, width);
}

std::string integer(int64_t v, int width) { return fit(std::to_string(v), width); }

}  // namespace sv
