// The von Karman correlation rho(r; nu) at one nu, tabulated for the very
// many lags of a kriging run or of one likelihood evaluation (numkit's
// function costs two Bessel functions per lag, its nu derivative an integral
// more), and kept within 1e-12 of numkit's values for every r >= 0:
//
// - r < 0.5: the ascending series, where the cusp at 0 lies (r^(2 nu)), as
//   two polynomials in r^2 whose coefficients are worked out once per nu;
//   its derivatives in r and nu term by term, alike;
// - 0.5 <= r < 40: rho from polynomial pieces interpolating numkit at
//   Chebyshev points, short to evaluate; r * d rho/dr and d rho/d nu by
//   eight-point Lagrange interpolation on uniform nodes (four times finer
//   below r = 1, nearer the cusp), built only for a table that wants
//   derivatives and only up to the lags it will see;
// - r >= 40: rho and its derivatives are below 1e-15 whatever nu and are
//   taken as 0 (a large Ko puts many lags there).
#pragma once
#include <vector>

#include "numkit/vonkarman.h"

namespace sv::model {

class Correlation {
 public:
  // rho alone (0 < nu < 1).
  explicit Correlation(double nu);
  // rho, and its derivatives for r up to r_max.
  Correlation(double nu, double r_max);

  double operator()(double r) const;
  // rho, d rho/d r and d rho/d nu; numkit's values between r_max and the
  // table's end, and those of a table built without derivatives.
  numkit::VkRho with_derivatives(double r) const;

  double nu() const { return nu_; }

  static constexpr double kSeriesEnd = 0.5, kTableEnd = 40.0;

 private:
  double series(double r) const;
  numkit::VkRho series_with_derivatives(double r) const;
  // The series' two sums at q = r^2/4, and r^(2 nu): shared by both
  // evaluations, so that they give the same rho.
  struct SeriesParts {
    double q, plus, minus, power;
  };
  SeriesParts series_parts(double r, double log_r) const;

  static constexpr double kPiece = 1.0 / 32;
  static constexpr int kDegree = 9;  // coefficients per piece
  // Terms of the series: (r^2/4)^k / (k! (1 -+ nu)_k) for k <= kTerms reach
  // 1e-17 of the sum below r = 0.5.
  static constexpr int kTerms = 10;
  double nu_;
  double c_ = 0, dc_ = 0;     // the factor of r^(2 nu) in the series, and its nu derivative
  std::vector<double> coef_;  // kDegree per piece
  // The series' coefficients in q = r^2/4: 1 / (k! (1 -+ nu)_k) (the sums of
  // r^-nu I_-+nu), times 2k (their r d/dr) and times the log-derivative in nu.
  double minus_[kTerms + 1], plus_[kTerms + 1], r_minus_[kTerms + 1], r_plus_[kTerms + 1], nu_minus_[kTerms + 1],
      nu_plus_[kTerms + 1];

  // Nodes of r * d rho/dr and d rho/d nu at r = start + i*step, three spare
  // ones beyond each end of the usable range. Between two nodes both are the
  // polynomial through the eight nearest, kept as its coefficients in the
  // fraction of the step: the same interpolation as Lagrange's formula, a
  // shorter evaluation.
  struct Nodes {
    double start = 0, step = 1, per_step = 1;
    int count = 0;  // usable
    std::vector<double> poly;  // per interval: 8 coefficients of the slope, then 8 of the nu derivative
    void fill(double from, double to, double step, double nu);
    bool has(double r) const { return count >= 2 && r >= start && r <= start + step * (count - 1); }
    void eval(double r, double& slope_at, double& dnu_at) const;
  };
  Nodes near_, far_;  // step 1/200 from r = 0.5 (the cusp's pull), 1/50 from r = 1
};

}  // namespace sv::model
