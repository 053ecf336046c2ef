// The von Karman covariance model's parameters: their names, the rule each
// value must keep, and the one check of a set of values that every program
// runs on starting, given or read values (model/covariance_model.h
// describes the whole model).
//
// The list is indexed: a parameter added at its end (with its name and
// domain rule) is named, held and checked everywhere at once.
#pragma once
#include <array>
#include <span>
#include <string>

#include "model/von_karman.h"

namespace sv::model {

// Where a parameter's value may lie.
enum class Domain {
  kNonNegative,  // >= 0
  kPositive,     // > 0
  kOpenUnit,     // 0 < v < 1
  kAzimuth,      // 0 <= v < 180 (degrees clockwise from north)
  kUnitRatio,    // 0 < v <= 1
};

struct Parameter {
  const char* name;
  Domain domain;
};

// N2 the nugget, H2 the sill, Ko the corner wavenumber (1/km, along the
// major axis), nu the smoothness, in this order wherever the values are held
// by index; then the geometric anisotropy: angle, the azimuth of the major
// axis (the direction of the longest range) in degrees clockwise from north,
// and ratio, the minor range over the major one. An isotropic model is the
// first kCount values (ratio 1 at any angle).
inline constexpr int kCount = 4;
inline constexpr int kAnisotropicCount = 6;
enum Index : int { kN2, kH2, kKo, kNu, kAngle, kRatio };
inline constexpr std::array<Parameter, kAnisotropicCount> kParameters{{
    {"N2", Domain::kNonNegative},
    {"H2", Domain::kPositive},
    {"Ko", Domain::kPositive},
    {"nu", Domain::kOpenUnit},
    {"angle", Domain::kAzimuth},
    {"ratio", Domain::kUnitRatio},
}};

// The name of parameter i.
constexpr const char* name(int i) { return kParameters[static_cast<size_t>(i)].name; }

// One entry per parameter, by Index, as the fits and the likelihood hold
// them: all six, or the isotropic four (values, and also flags, codes or
// columns per parameter).
template <class T>
using Values = std::array<T, kAnisotropicCount>;
template <class T>
using IsotropicValues = std::array<T, kCount>;

// One set of values, by name or by index.
template <class T>
struct VonKarman {
  T n2{}, h2{}, ko{}, nu{};
  T angle = T(0), ratio = T(1);

  T& operator[](int i) {
    return i == kN2 ? n2 : i == kH2 ? h2 : i == kKo ? ko : i == kNu ? nu : i == kAngle ? angle : ratio;
  }
  const T& operator[](int i) const {
    return i == kN2 ? n2 : i == kH2 ? h2 : i == kKo ? ko : i == kNu ? nu : i == kAngle ? angle : ratio;
  }
  // The isotropic four.
  IsotropicValues<T> values() const { return {n2, h2, ko, nu}; }
  Values<T> all() const { return {n2, h2, ko, nu, angle, ratio}; }
  static VonKarman of(const IsotropicValues<T>& v) { return {v[kN2], v[kH2], v[kKo], v[kNu]}; }
  static VonKarman of(const Values<T>& v) { return {v[kN2], v[kH2], v[kKo], v[kNu], v[kAngle], v[kRatio]}; }
  // What the correlation and the spectrum take.
  von_karman::Shape shape() const { return {static_cast<double>(ko), static_cast<double>(nu)}; }
  // A ratio of 1 takes the isotropic path at any angle.
  bool isotropic() const { return ratio == T(1); }
};

// Whether v lies in the domain (false for NaN).
bool within(Domain d, double v);

// Why the values lie outside the model's domain, "" when they do not: the
// first value that is not finite, else the first that breaks its rule, in
// the list's order ("nu must lie inside (0, 1)").
std::string outside_domain(std::span<const float, kCount> values);
std::string outside_domain(std::span<const double, kCount> values);
// The same for all six values ("ratio must lie inside (0, 1]").
std::string outside_domain(std::span<const double, kAnisotropicCount> values);

// A Failure "<source>: <why>" when the values lie outside the domain.
void require_domain(std::span<const double, kCount> values, const std::string& source);
void require_domain(std::span<const double, kAnisotropicCount> values, const std::string& source);

}  // namespace sv::model
