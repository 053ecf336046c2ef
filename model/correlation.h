// The von Karman correlation rho(r; nu) at one nu, tabulated for the very
// many lags of a kriging run or of one likelihood evaluation (numkit's
// function costs two Bessel functions per lag, its nu derivative an integral
// more), and kept within 1e-12 of numkit's values for every r >= 0:
//
// - 2^-30 <= r < 40: polynomial pieces, a sixteenth of an octave wide,
//   interpolating at Chebyshev points the exact values: numkit's from
//   r = 0.5, below it the ascending series, where the cusp at 0 lies
//   (r^(2 nu)). A piece is found from the bits of r, so a lag costs no
//   logarithm, power or Bessel function. Relative to its distance from the
//   cusp each piece is narrow, and rho is smooth across it.
//   r * d rho/dr and d rho/d nu have pieces of their own on the same
//   intervals, built only for a table that wants derivatives and only up to
//   the lags it will see;
// - r < 2^-30: the series itself (as two polynomials in r^2, their
//   coefficients worked out once per nu), its derivatives term by term;
// - r >= 40: rho and its derivatives are below 1e-15 whatever nu and are
//   taken as 0 (a large Ko puts many lags there).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "numkit/vonkarman.h"

namespace sv::model {

class Correlation {
 public:
  // rho alone (0 < nu < 1).
  explicit Correlation(double nu);
  // rho, and its derivatives for r up to r_max.
  Correlation(double nu, double r_max);

  double operator()(double r) const {
    const int p = piece(r);
    if (p < 0) return outside(r);
    const double t = within(r);
    return eval(&rho_[static_cast<size_t>(p) * kDegree], t);
  }
  // rho, d rho/d r and d rho/d nu; numkit's values between r_max and the
  // table's end, and those of a table built without derivatives.
  numkit::VkRho with_derivatives(double r) const {
    const int p = piece(r);
    if (p < 0 || p >= derived_) return outside_with_derivatives(r);
    const Slopes s = from_piece(p, r);
    return {s.rho, s.r_d_r / r, s.d_nu};
  }
  // The same with r * d rho/dr in place of d rho/dr, as the table holds it
  // (0 at r = 0): a likelihood's derivative in Ko takes it without a
  // division per lag.
  struct Slopes {
    double rho, r_d_r, d_nu;
  };
  Slopes slopes(double r) const {
    const int p = piece(r);
    if (p < 0 || p >= derived_) return outside_slopes(r);
    return from_piece(p, r);
  }

  double nu() const { return nu_; }

  static constexpr double kSeriesEnd = 0.5, kTableEnd = 40.0;

 private:
  static constexpr int kDegree = 9;    // coefficients per piece
  static constexpr int kSplit = 16;    // pieces per octave
  static constexpr int kBelow = 30;    // the pieces start at 2^-kBelow
  static constexpr int kOctaves = 36;  // up to 2^6, of which [40, 64) is unused
  static constexpr int kPieces = kOctaves * kSplit;
  // Terms of the series: (r^2/4)^k / (k! (1 -+ nu)_k) for k <= kTerms reach
  // 1e-17 of the sum below r = 0.5.
  static constexpr int kTerms = 10;

  // The piece holding r: the octave from the exponent's bits, the sixteenth
  // from the four leading bits of the mantissa; -1 outside the pieces.
  static int piece(double r) {
    if (!(r >= 0x1p-30 && r < kTableEnd)) return -1;
    const uint64_t bits = std::bit_cast<uint64_t>(r);
    return static_cast<int>((bits >> 48) - ((1023 - kBelow) << 4));
  }
  // r within its piece, -1 .. 1: the piece starts at r with all but those
  // bits cleared and is 2^(exponent - 4) wide.
  static double within(double r) {
    const uint64_t bits = std::bit_cast<uint64_t>(r);
    const double start = std::bit_cast<double>(bits & 0xFFFF000000000000ULL);
    const double per_half = std::bit_cast<double>((2046 + 5 - (bits >> 52)) << 52);
    return (r - start) * per_half - 1;
  }
  static double eval(const double* c, double x) {
    static_assert(kDegree == 9);
    // Estrin's scheme: short chains of dependent operations.
    const double x2 = x * x, x4 = x2 * x2;
    const double a = c[0] + c[1] * x, b = c[2] + c[3] * x, d = c[4] + c[5] * x, e = c[6] + c[7] * x;
    return (a + b * x2) + (d + e * x2) * x4 + c[8] * (x4 * x4);
  }
  // Chebyshev interpolation of `count` functions on the pieces from .. to:
  // values(r, f) puts them at r into f[0 .. count); piece p's coefficients
  // go to out + p * stride, kDegree per function.
  template <class Values>
  static void fill(int from, int to, Values&& values, int count, double* out, int stride);
  Slopes from_piece(int p, double r) const {
    const double t = within(r);
    const double* c = &derivative_[static_cast<size_t>(p) * 2 * kDegree];
    return {eval(&rho_[static_cast<size_t>(p) * kDegree], t), eval(c, t), eval(c + kDegree, t)};
  }
  double outside(double r) const;
  numkit::VkRho outside_with_derivatives(double r) const;
  Slopes outside_slopes(double r) const;

  double series(double r) const;
  numkit::VkRho series_with_derivatives(double r) const;
  // The series' two sums at q = r^2/4, and r^(2 nu): shared by both
  // evaluations, so that they give the same rho.
  struct SeriesParts {
    double q, plus, minus, power;
  };
  SeriesParts series_parts(double r, double log_r) const;

  double nu_;
  double c_ = 0, dc_ = 0;  // the factor of r^(2 nu) in the series, and its nu derivative
  // The series' coefficients in q = r^2/4: 1 / (k! (1 -+ nu)_k) (the sums of
  // r^-nu I_-+nu), times 2k (their r d/dr) and times the log-derivative in nu.
  double minus_[kTerms + 1], plus_[kTerms + 1], r_minus_[kTerms + 1], r_plus_[kTerms + 1], nu_minus_[kTerms + 1],
      nu_plus_[kTerms + 1];
  std::vector<double> rho_;         // kDegree per piece
  std::vector<double> derivative_;  // per piece: kDegree of r * d rho/dr, then kDegree of d rho/d nu
  int derived_ = 0;                 // the pieces that have them, from the first
};

}  // namespace sv::model
