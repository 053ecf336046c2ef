/*
 * Words the model's parameter list for help texts, so that names and domains come from the one
 * table.
 */
#include "model/covariance_model.h"

#include <cctype>

namespace sv::model {

std::string option_text(const CovarianceModel& m, Form form) {
  const int n = static_cast<int>(m.parameters.size());
  std::string s;
  for (int i = 0; i < m.isotropic; ++i) {
    if (i) s += ',';
    s.append(m.parameters[i].name);
  }
  if (form == Form::kIsotropic) return s;
  std::string axis;
  // Each axis name brings its own leading comma, so the same string can follow the isotropic names
  // directly or sit inside the brackets.
  for (int i = m.isotropic; i < n; ++i) {
    axis += ',';
    for (const char* c = m.parameters[i].name; *c; ++c) axis += static_cast<char>(std::toupper(*c));
  }
  if (form == Form::kAnisotropic) return s.append(axis);
  s += '[';
  return s.append(axis).append("]");
}

// i is not checked and must be below the number of parameters.
std::string bounds_text(const CovarianceModel& m, int i) {
  std::string n = m.parameters[i].name;
  switch (m.parameters[i].domain) {
    case Domain::kNonNegative:
      return n + " >= 0";
    case Domain::kPositive:
      return n + " > 0";
    case Domain::kOpenUnit:
      return "0 < " + n + " < 1";
    case Domain::kAzimuth:
      return n + " in [0, 180)";
    case Domain::kUnitRatio:
      return n + " in (0, 1]";
  }
  return n;
}

}  // namespace sv::model
