#include "options/model_values.h"

#include <cmath>
#include <tuple>

#include "console/cli.h"
#include "options/angles.h"

namespace sv::options {

namespace {

// A count other than four or six is refused before any value is read.
size_t model_count(const std::string& option, const std::string& text) {
  const size_t n = option_tokens(text).size();
  if (n != model::kCount && n != model::kAnisotropicCount)
    option_error(option, "wants 4 values, or 6 with the angle and the ratio, not " + quote(text));
  return n;
}

}  // namespace

template <class T>
ModelValues<T> read_model(const std::string& option, const std::string& text) {
  ModelValues<T> m;
  m.text = text;
  model::VonKarman<T>& v = m.values;
  m.six = model_count(option, text) == model::kAnisotropicCount;
  if (m.six) {
    option_values(option, text, v.n2, v.h2, v.ko, v.nu, v.angle, v.ratio);
    const T folded = static_cast<T>(fold_angle(v.angle));
    if (folded != v.angle && std::isfinite(v.angle)) {
      m.notes.push_back(fold_note(option, model::name(model::kAngle), v.angle, folded));
      v.angle = folded;
    }
  } else {
    option_values(option, text, v.n2, v.h2, v.ko, v.nu);
  }
  // The check is made in double, which holds every float exactly.
  const std::array<double, model::kAnisotropicCount> d{v.n2, v.h2, v.ko, v.nu, v.angle, v.ratio};
  const std::string why = m.six
                              ? model::outside_domain(std::span<const double, model::kAnisotropicCount>(d))
                              : model::outside_domain(std::span<const double, model::kCount>(d.data(), model::kCount));
  if (!why.empty()) option_error(option, quote(text) + ": " + why);
  return m;
}

template <class T>
CLI::Option* add_model(CLI::App& app, const std::string& name, std::function<void(const ModelValues<T>&)> store,
                       const std::string& help) {
  return app.add_option_function<std::string>(
      name,
      [&app, name, store](const std::string& text) {
        const ModelValues<T> m = read_model<T>(name, text);
        tell(app, m.notes);
        store(m);
      },
      help);
}

template ModelValues<float> read_model<float>(const std::string&, const std::string&);
template ModelValues<double> read_model<double>(const std::string&, const std::string&);
template CLI::Option* add_model<float>(CLI::App&, const std::string&, std::function<void(const ModelValues<float>&)>,
                                       const std::string&);
template CLI::Option* add_model<double>(CLI::App&, const std::string&, std::function<void(const ModelValues<double>&)>,
                                        const std::string&);

Codes read_codes(const std::string& option, const std::string& text) {
  Codes c;
  if (model_count(option, text) == model::kCount) {
    std::apply([&](auto&... x) { option_values(option, text, x...); }, c.codes);
    return c;
  }
  std::array<int32_t, 2> axes{};
  option_values(option, text, c.codes[0], c.codes[1], c.codes[2], c.codes[3], axes[0], axes[1]);
  c.axes = axes;
  return c;
}

CLI::Option* add_codes(CLI::App& app, const std::string& name, std::function<void(const Codes&)> store,
                       const std::string& help) {
  return app.add_option_function<std::string>(
      name, [name, store](const std::string& text) { store(read_codes(name, text)); }, help);
}

}  // namespace sv::options
