/*
 * Checks parameter values against the domains in kParameters and words the first breach. One
 * function decides, another supplies the matching phrase, and the templated walk joins them for
 * four or six values, float or double.
 */
#include "model/params.h"

#include <cmath>

#include "console/failure.h"

namespace sv::model {

namespace {

// The phrase follows the parameter's name in a message. A new domain needs a case here and in
// within().
const char* rule_of(Domain d) {
  switch (d) {
    case Domain::kNonNegative:
      return "must not be negative";
    case Domain::kPositive:
      return "must be positive";
    case Domain::kOpenUnit:
      return "must lie inside (0, 1)";
    case Domain::kAzimuth:
      return "must lie inside [0, 180)";
    case Domain::kUnitRatio:
      return "must lie inside (0, 1]";
  }
  return "";
}

template <class T, size_t N>
std::string outside(std::span<const T, N> v) {
  constexpr int n = static_cast<int>(N);
  // Finiteness is checked for the whole set first, since infinity would pass v > 0. With N2 = -1
  // and Ko = NaN the message is about Ko.
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(v[j])) return std::string(name(j)) + " is not a finite number";
  for (int j = 0; j < n; ++j)
    if (!within(kParameters[j].domain, v[j])) return std::string(name(j)) + " " + rule_of(kParameters[j].domain);
  return "";
}

}  // namespace

bool within(Domain d, double v) {
  switch (d) {
    case Domain::kNonNegative:
      return v >= 0;
    case Domain::kPositive:
      return v > 0;
    case Domain::kOpenUnit:
      return v > 0 && v < 1;
    case Domain::kAzimuth:
      return v >= 0 && v < 180;
    case Domain::kUnitRatio:
      return v > 0 && v <= 1;
  }
  // A value that is no listed domain accepts nothing.
  return false;
}

std::string outside_domain(std::span<const float, kCount> values) { return outside(values); }
std::string outside_domain(std::span<const double, kCount> values) { return outside(values); }
std::string outside_domain(std::span<const double, kAnisotropicCount> values) { return outside(values); }

// Looks at the isotropic four only; a caller holding an axis must pass all six.
void require_domain(std::span<const double, kCount> values, const std::string& source) {
  if (std::string why = outside_domain(values); !why.empty()) throw Failure(source + ": " + why);
}

void require_domain(std::span<const double, kAnisotropicCount> values, const std::string& source) {
  if (std::string why = outside_domain(values); !why.empty()) throw Failure(source + ": " + why);
}

}  // namespace sv::model
