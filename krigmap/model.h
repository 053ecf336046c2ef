// The covariance model of a kriging run and where its values come from.
#pragma once
#include <string>
#include <vector>

namespace sv::krigmap {

// Von Karman covariance with a nugget: N2 + H2 at distance 0, H2*rho(Ko*d; nu)
// beyond (d in km, Ko per km).
struct Model {
  double n2 = 0, h2 = 0, ko = 0, nu = 0;
};

// A Failure naming `source` unless N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1.
void check_model(const Model& m, const std::string& source);

// The four values from a fit's JSON file, recognised by shape: fitgram's
// --result (and the likelihood fit's, which has the same keys) with
// {"N2": {"value": x, ...}, ...}, or bootgram's --json with {"fit": {"N2": x,
// ...}}. A Failure naming the file when it is not JSON or lacks a value.
Model read_fit(const std::string& path);

// rho(r; nu) for one nu, fast and within 1e-12 of numkit::vk_rho for every
// r >= 0: the ascending series below r = 0.5, where the cusp at 0 lies;
// polynomial pieces interpolating vk_rho at Chebyshev points up to r = 40;
// vk_rho itself beyond (rare: rho is below 1e-13 there).
class Correlation {
 public:
  explicit Correlation(double nu);
  double operator()(double r) const;

 private:
  static constexpr double kSeriesEnd = 0.5, kTableEnd = 40.0, kPiece = 1.0 / 32;
  static constexpr int kDegree = 9;  // coefficients per piece
  double nu_, c_;                    // c_: the factor of r^(2 nu) in the series
  std::vector<double> coef_;         // kDegree per piece
};

// The covariance of the model at distance d km, through the tabulated
// correlation.
class Covariance {
 public:
  explicit Covariance(const Model& m) : m_(m), rho_(m.nu) {}
  double at_zero() const { return m_.n2 + m_.h2; }
  double operator()(double d) const { return d == 0.0 ? at_zero() : m_.h2 * rho_(m_.ko * d); }
  const Model& model() const { return m_; }

 private:
  Model m_;
  Correlation rho_;
};

}  // namespace sv::krigmap
