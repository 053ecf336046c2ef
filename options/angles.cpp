#include "options/angles.h"

#include <cmath>
#include <limits>

#include "console/cli.h"
#include "console/format.h"
#include "geometry/anisotropy.h"

namespace sv::options {

double fold_angle(double deg) {
  if (!std::isfinite(deg) || (deg >= 0.0 && deg < 180.0)) return deg;
  // fmod keeps the sign of a zero: -180 is told as 0, not -0.
  return geometry::fold_deg(deg) + 0.0;
}

std::string fold_note(const std::string& option, const std::string& what, double given, double folded) {
  return option + ": " + (what.empty() ? "" : what + " ") + num(given) + " taken as " + num(folded);
}

void tell(const CLI::App& app, const std::vector<std::string>& notes) {
  for (const std::string& n : notes) option_note(app, n);
}

Directions read_directions(const std::string& option, const std::string& text) {
  Directions d;
  std::vector<double> given;
  for (std::string_view tok : option_tokens(text)) {
    double v = 0;
    if (!parse_value(tok, v))
      option_error(option, bad_token(tok, false, std::numeric_limits<double>::max()) + " in " + quote(text));
    if (!std::isfinite(v)) option_error(option, quote(text) + ": a direction must be a finite number of degrees");
    const double f = fold_angle(v);
    for (size_t k = 0; k < given.size(); ++k)
      if (d.values[k] == f)
        option_error(option, quote(text) + ": " +
                                 (given[k] == v ? num(v) + " appears twice"
                                                : num(given[k]) + " and " + num(v) + " are one direction"));
    if (f != v) d.notes.push_back(fold_note(option, "", v, f));
    given.push_back(v);
    d.values.push_back(f);
  }
  if (d.values.empty()) option_error(option, "wants at least one direction");
  return d;
}

CLI::Option* add_directions(CLI::App& app, const std::string& name, std::function<void(std::vector<double>)> store,
                            const std::string& help) {
  return app.add_option_function<std::string>(
      name,
      [&app, name, store](const std::string& text) {
        Directions d = read_directions(name, text);
        tell(app, d.notes);
        store(std::move(d.values));
      },
      help);
}

}  // namespace sv::options
