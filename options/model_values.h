// The von Karman model's values and their free codes as options: four
// values N2,H2,Ko,nu, or six with the anisotropy's angle and ratio, read
// as an answer line is and held to the model's one domain rule.
#pragma once
#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/params.h"

namespace sv::options {

// T is the precision the program keeps the values in (float or double):
// each is read as the console reads one of that type.
template <class T>
struct ModelValues {
  model::VonKarman<T> values;  // angle 0 and ratio 1 when four were given
  bool six = false;
  std::vector<std::string> notes;  // an angle folded into [0, 180)
  std::string text;                // as given, for a program's own further checks
};

// The values of an option's text: four or six, the angle folded, the rest
// within the model's domain. A refused text ends the parse (status 2):
// "wants 4 values, or 6 with the angle and the ratio, not ..." or the text
// and the value outside ("\"0,1,0.1,1\": nu must lie inside (0, 1)").
template <class T>
ModelValues<T> read_model(const std::string& option, const std::string& text);

// Declares an option of model values; `store` receives them once read, and
// a folded angle is told.
template <class T>
CLI::Option* add_model(CLI::App& app, const std::string& name, std::function<void(const ModelValues<T>&)> store,
                       const std::string& help);

// Free codes, one per value: 0 holds it, anything else frees it.
struct Codes {
  std::array<int32_t, model::kCount> codes{};
  std::optional<std::array<int32_t, 2>> axes;  // the angle's and the ratio's, when six were given
};

// Four codes or six, integers each; refused as read_model refuses a count.
Codes read_codes(const std::string& option, const std::string& text);

CLI::Option* add_codes(CLI::App& app, const std::string& name, std::function<void(const Codes&)> store,
                       const std::string& help);

}  // namespace sv::options
