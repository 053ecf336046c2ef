// The von Karman correlation rho(r; nu) at one nu, tabulated for the very
// many lags of a kriging run or of one likelihood evaluation (numkit's
// function costs two Bessel functions per lag, its nu derivative an integral
// more), and kept within 1e-12 of numkit's values for every r >= 0:
//
// - r < 0.5: the ascending series, where the cusp at 0 lies (r^(2 nu)); its
//   derivatives in r and nu term by term;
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

  static constexpr double kPiece = 1.0 / 32;
  static constexpr int kDegree = 9;  // coefficients per piece
  double nu_;
  double c_ = 0, dc_ = 0;     // the factor of r^(2 nu) in the series, and its nu derivative
  std::vector<double> coef_;  // kDegree per piece

  // Nodes of r * d rho/dr and d rho/d nu at r = start + i*step, three spare
  // ones beyond each end of the usable range.
  struct Nodes {
    double start = 0, step = 1;
    int count = 0;  // usable
    std::vector<double> slope, dnu;
    void fill(double from, double to, double step, double nu);
    bool has(double r) const { return count >= 2 && r >= start && r <= start + step * (count - 1); }
    void eval(double r, double& slope_at, double& dnu_at) const;
  };
  Nodes near_, far_;  // step 1/200 from r = 0.5 (the cusp's pull), 1/50 from r = 1
};

}  // namespace sv::model
