/*
 * Writes fitted values under the parameters' names and reads them back. The reader settles which
 * object holds the values, collects the four isotropic ones and the optional axis, and checks the
 * domain last, once the set is complete.
 */
#include "model/fit_json.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "console/failure.h"
#include "console/json_number.h"

namespace sv::model {

nlohmann::ordered_json value_and_error(float value, float error) {
  nlohmann::ordered_json p;
  p["value"] = json_number(value);
  p["error"] = json_number(error);
  return p;
}

void put_fit(nlohmann::ordered_json& j, std::span<const float, kCount> values, std::span<const float, kCount> errors,
             const LengthScale& lo) {
  // ordered_json keeps insertion order, so the loop fixes the order of the keys in the file.
  for (int k = 0; k < kCount; ++k) j[name(k)] = value_and_error(values[k], errors[k]);
  j[kLengthName] = value_and_error(lo.value, lo.error);
}

void put_anisotropy(nlohmann::ordered_json& j, float angle, float angle_error, float ratio, float ratio_error) {
  j[name(kAngle)] = value_and_error(angle, angle_error);
  j[name(kRatio)] = value_and_error(ratio, ratio_error);
}

nlohmann::ordered_json values_json(const VonKarman<double>& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // The angle is dropped along with a ratio of exactly 1, so an angle of 30 with ratio 1 reads
  // back as angle 0.
  const int n = m.isotropic() ? kCount : kAnisotropicCount;
  for (int k = 0; k < n; ++k) j[name(k)] = m[k];
  return j;
}

VonKarman<double> read_fit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted_name(path) + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad text yields a discarded value, which must be tested before any use.
  // An empty file ends there too.
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) throw Failure(quoted_name(path) + ": not a JSON file");
  // bootgram keeps its fit under "fit", as plain numbers; the result files'
  // keys are at the top, each with its value and error.
  const nlohmann::json* base = &j;
  if (j.is_object() && j.contains("fit") && j["fit"].is_object()) base = &j["fit"];
  // Null means the key is absent, which is allowed for the axis. A key whose object has no "value"
  // yields the base object instead, so that number() refuses it rather than taking the fit as
  // isotropic. The pointers reach into j.
  const auto value_of = [&](int k) -> const nlohmann::json* {
    const nlohmann::json* x = nullptr;
    if (base->is_object() && base->contains(name(k))) {
      x = &(*base)[name(k)];
      if (x->is_object()) x = x->contains("value") ? &(*x)["value"] : nullptr;
      if (!x) return &*base;  // present without a value: refused below
    }
    return x;
  };
  // A JSON null is not a number, so a value written as null is refused here.
  const auto number = [&](int k, const nlohmann::json* x) {
    if (!x || !x->is_number())
      throw Failure(quoted_name(path) + ": no value of " + name(k) +
                    " (wants fitgram's --result, bootgram's --json or the likelihood fit's result)");
    return x->get<double>();
  };
  VonKarman<double> m;
  for (int k = 0; k < kCount; ++k) m[k] = number(k, value_of(k));
  const nlohmann::json *angle = value_of(kAngle), *ratio = value_of(kRatio);
  if (angle && !ratio) throw Failure(quoted_name(path) + ": an angle without a ratio");
  if (ratio && !angle) throw Failure(quoted_name(path) + ": a ratio without an angle");
  if (angle) {
    m.angle = number(kAngle, angle);
    m.ratio = number(kRatio, ratio);
  }
  // All six can be checked for an isotropic fit too: the defaults, angle 0 and ratio 1, lie within
  // their domains.
  require_domain(m.all(), quoted_name(path));
  return m;
}

}  // namespace sv::model
