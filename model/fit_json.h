// A fit's values in the suite's JSON files. fitgram's and mlfit's result
// files hold {"N2": {"value": x, "error": e}, ..., "lo": {...}}; bootgram's
// holds the plain values under "fit"; krigmap reads either.
#pragma once
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "model/length.h"
#include "model/params.h"

namespace sv::model {

// The characteristic length's key beside the parameters' names.
inline constexpr const char* kLengthName = "lo";

// {"value": v, "error": e}, both single precision.
nlohmann::ordered_json value_and_error(float value, float error);

// Adds the parameters' keys, then "lo", each with its value and error.
void put_fit(nlohmann::ordered_json& j, std::span<const float, kCount> values, std::span<const float, kCount> errors,
             const LengthScale& lo);

// {"N2": x, "H2": x, ...}: the values alone, in double precision.
nlohmann::ordered_json values_json(const VonKarman<double>& m);

// The parameters from a fit's JSON file, recognised by shape: a result file
// with {"N2": {"value": x, ...}, ...}, or bootgram's --json with {"fit":
// {"N2": x, ...}}. A Failure naming the file when it is not JSON, lacks a
// value or its values lie outside the model's domain.
VonKarman<double> read_fit(const std::string& path);

}  // namespace sv::model
