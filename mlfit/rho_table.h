// The von Karman correlation and its derivatives at one nu, tabulated for the
// many lags of one likelihood evaluation: numkit's function costs two Bessel
// functions and an integral per lag, the table a short polynomial.
//
// Below r = 1 the nodes are uniform in log r, where the cusp of rho at 0
// (r^(2 nu)) becomes a smooth tail; from r = 1 on they are uniform in r,
// where rho falls like e^-r. Eight-point Lagrange interpolation on either
// keeps rho, r * d rho/d r and d rho/d nu within 1e-12 of numkit's values
// (checked in the tests). Below kTinyR numkit is called directly; from
// kFar on all three are below 1e-15 and taken as 0.
#pragma once
#include <vector>

#include "numkit/vonkarman.h"

namespace sv::mlfit {

class RhoTable {
 public:
  // The table for r in [0, r_max] at this nu (0 < nu < 1).
  RhoTable(double nu, double r_max);
  // rho, d rho/d r and d rho/d nu at r >= 0; rho alone (the rest 0) when
  // derivatives is false.
  numkit::VkRho operator()(double r, bool derivatives = true) const;
  double nu() const { return nu_; }

  static constexpr double kTinyR = 1e-7, kFar = 40.0;

 private:
  struct Segment {
    double start = 0, step = 1;
    int nodes = 0;
    // rho, r * d rho/d r, d rho/d nu at each node.
    std::vector<double> rho, slope, dnu;
    bool has(double u) const { return nodes >= 8 && u >= start && u <= start + step * (nodes - 1); }
    void eval(double u, double out[3], bool derivatives) const;
  };
  double nu_, r_max_;
  Segment low_, high_;  // u = log r below 1, u = r from 1
};

}  // namespace sv::mlfit
