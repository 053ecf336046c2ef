// Numbers in the suite's JSON files. A single-precision result is written as
// the double nearest its shortest text, so the file shows the digits the
// report prints (0.1234567, not the float's binary expansion); a double is
// written as it is. JSON has no NaN or infinity: those become null.
// Header-only: the programs that write JSON link nlohmann-json themselves.
#pragma once
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "console/format.h"

namespace sv {

inline nlohmann::ordered_json json_number(float v) {
  if (!std::isfinite(v)) return nullptr;
  const std::string text = num(v);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

inline nlohmann::ordered_json json_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace sv
