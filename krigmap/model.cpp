/*
 * Checks the four covariance parameters, reads them from a fit's JSON file, and evaluates the von
 * Karman correlation for one fixed nu. read_fit passes what it finds through check_model, so a
 * model it returns has finite parameters within their ranges. The Correlation constructor fills a
 * table of polynomials once; the call operator then chooses by distance between a short series
 * near 0, that table, and the direct function beyond its end.
 */
#include "model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console/failure.h"
#include "console/format.h"
#include "numkit/vonkarman.h"

namespace sv::krigmap {

void check_model(const Model& m, const std::string& source) {
  const auto bad = [&](const std::string& what) { throw Failure(source + ": " + what); };
  const double v[4] = {m.n2, m.h2, m.ko, m.nu};
  const char* names[4] = {"N2", "H2", "Ko", "nu"};
  for (int j = 0; j < 4; ++j)
    if (!std::isfinite(v[j])) bad(std::string(names[j]) + " = " + num(v[j]) + " is not a finite number");
  if (!(m.n2 >= 0)) bad("N2 = " + num(m.n2) + " must not be negative");
  if (!(m.h2 > 0)) bad("H2 = " + num(m.h2) + " must be positive");
  if (!(m.ko > 0)) bad("Ko = " + num(m.ko) + " must be positive");
  // Both ends are excluded: at nu = 1 the gamma function of 1 - nu has a pole and the first series
  // divisor, k - nu at k = 1, is zero.
  if (!(m.nu > 0 && m.nu < 1)) bad("nu = " + num(m.nu) + " lies outside 0 < nu < 1");
}

Model read_fit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted_name(path) + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions switched off, parse answers bad text with a discarded value, which the next
  // line turns into a Failure naming the file.
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) throw Failure(quoted_name(path) + ": not a JSON file");
  // bootgram keeps its fit under "fit", as plain numbers; fitgram's keys
  // are at the top, each with its value and error.
  const nlohmann::json* base = &j;
  if (j.is_object() && j.contains("fit") && j["fit"].is_object()) base = &j["fit"];
  const char* names[4] = {"N2", "H2", "Ko", "nu"};
  double v[4];
  for (int k = 0; k < 4; ++k) {
    const nlohmann::json* x = nullptr;
    if (base->is_object() && base->contains(names[k])) {
      x = &(*base)[names[k]];
      // A bare number is taken as it is, an object through its "value" member: 0.2 and {"value":
      // 0.2} give the same parameter.
      if (x->is_object()) x = x->contains("value") ? &(*x)["value"] : nullptr;
    }
    if (!x || !x->is_number())
      throw Failure(quoted_name(path) + ": no value of " + names[k] +
                    " (wants fitgram's --result, bootgram's --json or the likelihood fit's result)");
    v[k] = x->get<double>();
  }
  const Model m{v[0], v[1], v[2], v[3]};
  check_model(m, quoted_name(path));
  return m;
}

Correlation::Correlation(double nu) : nu_(nu) {
  // Weight of the second series near 0. For nu = 0.5 it is 1, and the two series combine to
  // cosh(r) - sinh(r) = exp(-r), a handy check.
  c_ = std::tgamma(1 - nu) / (std::tgamma(1 + nu) * std::pow(4.0, nu));
  const int pieces = static_cast<int>(std::lround((kTableEnd - kSeriesEnd) / kPiece));
  coef_.assign(static_cast<size_t>(pieces) * kDegree, 0.0);
  double f[kDegree], cheb[kDegree];
  for (int p = 0; p < pieces; ++p) {
    const double mid = kSeriesEnd + (p + 0.5) * kPiece, half = kPiece / 2;
    // Samples at the Chebyshev nodes, strictly inside the piece; the sums below turn them into
    // Chebyshev coefficients.
    for (int k = 0; k < kDegree; ++k) f[k] = numkit::vk_rho(mid + half * std::cos(M_PI * (k + 0.5) / kDegree), nu);
    for (int j = 0; j < kDegree; ++j) {
      double s = 0;
      for (int k = 0; k < kDegree; ++k) s += f[k] * std::cos(M_PI * j * (k + 0.5) / kDegree);
      cheb[j] = (j == 0 ? 1.0 : 2.0) * s / kDegree;
    }
    // The Chebyshev sum as powers of x on [-1, 1], for a short evaluation:
    // T_{j+1} = 2x T_j - T_{j-1}, carried as power coefficients.
    double* out = &coef_[static_cast<size_t>(p) * kDegree];
    double tprev[kDegree] = {1}, tcur[kDegree] = {0, 1};
    out[0] += cheb[0];
    if (kDegree > 1) out[1] += cheb[1];
    for (int j = 2; j < kDegree; ++j) {
      double tnext[kDegree] = {};
      // For j = 2 this gives 2x^2 - 1: tnext[0] = -1 from T_0, and tnext[2] = 2 from T_1 moved up
      // one power.
      for (int q = 0; q < kDegree; ++q) tnext[q] = (q > 0 ? 2 * tcur[q - 1] : 0.0) - tprev[q];
      for (int q = 0; q < kDegree; ++q) out[q] += cheb[j] * tnext[q];
      std::copy(tcur, tcur + kDegree, tprev);
      std::copy(tnext, tnext + kDegree, tcur);
    }
  }
}

double Correlation::operator()(double r) const {
  if (r < kSeriesEnd) {
    if (!(r > 0)) return r == 0 ? 1.0 : numkit::vk_rho(r, nu_);
    // r^nu K_nu(r), normalised: sum (r^2/4)^k / (k! (1-nu)_k) minus
    // c r^(2 nu) sum (r^2/4)^k / (k! (1+nu)_k); both sums are entire in r^2.
    const double q = r * r / 4;
    double tp = 1, sp = 1, tq = 1, sq = 1;
    for (int k = 1; k <= 10; ++k) {
      tp *= q / (k * (k - nu_));
      tq *= q / (k * (k + nu_));
      sp += tp;
      sq += tq;
    }
    return sp - c_ * std::pow(r, 2 * nu_) * sq;
  }
  if (r >= kTableEnd) return numkit::vk_rho(r, nu_);
  const double u = (r - kSeriesEnd) / kPiece;
  size_t p = static_cast<size_t>(u);
  // Rounding can carry an r just below kTableEnd onto the next whole number. With 10 pieces, u =
  // 10 becomes p = 9 and x = 1, the right end of the last piece, instead of an index past the
  // table.
  if (p * kDegree >= coef_.size()) p = coef_.size() / kDegree - 1;
  const double x = 2 * (u - static_cast<double>(p)) - 1;
  const double* c = &coef_[p * kDegree];
  static_assert(kDegree == 9);
  // Estrin's scheme: short chains of dependent operations.
  const double x2 = x * x, x4 = x2 * x2;
  const double a = c[0] + c[1] * x, b = c[2] + c[3] * x, d = c[4] + c[5] * x, e = c[6] + c[7] * x;
  return (a + b * x2) + (d + e * x2) * x4 + c[8] * (x4 * x4);
}

}  // namespace sv::krigmap
