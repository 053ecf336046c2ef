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

// {"value": v, "error": e}, both single precision.
nlohmann::ordered_json value_and_error(float value, float error);

// Adds the parameters' keys, then "lo", each with its value and error.
void put_fit(nlohmann::ordered_json& j, std::span<const float, kCount> values, std::span<const float, kCount> errors,
             const LengthScale& lo);

// Adds "angle" and "ratio" of an anisotropic fit, each with its value and
// error (an error that is not a number, such as an angle that a ratio near 1
// leaves undetermined, is written as null).
void put_anisotropy(nlohmann::ordered_json& j, float angle, float angle_error, float ratio, float ratio_error);

// {"N2": x, "H2": x, ...}: the values alone, in double precision; "angle"
// and "ratio" follow for an anisotropic model only.
nlohmann::ordered_json values_json(const VonKarman<double>& m);

// The parameters from a fit's JSON file, recognised by shape: a result file
// with {"N2": {"value": x, ...}, ...}, or bootgram's --json with {"fit":
// {"N2": x, ...}}; "angle" and "ratio" are read when present (both or
// neither), an isotropic fit (ratio 1) otherwise. A Failure naming the file
// when it is not JSON, lacks a value, has an angle without a ratio or its
// values lie outside the model's domain.
VonKarman<double> read_fit(const std::string& path);

}  // namespace sv::model
