#include "model.h"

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
  if (!(m.nu > 0 && m.nu < 1)) bad("nu = " + num(m.nu) + " lies outside 0 < nu < 1");
}

Model read_fit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted_name(path) + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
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
  c_ = std::tgamma(1 - nu) / (std::tgamma(1 + nu) * std::pow(4.0, nu));
  const int pieces = static_cast<int>(std::lround((kTableEnd - kSeriesEnd) / kPiece));
  coef_.assign(static_cast<size_t>(pieces) * kDegree, 0.0);
  double f[kDegree];
  for (int p = 0; p < pieces; ++p) {
    const double mid = kSeriesEnd + (p + 0.5) * kPiece, half = kPiece / 2;
    for (int k = 0; k < kDegree; ++k) f[k] = numkit::vk_rho(mid + half * std::cos(M_PI * (k + 0.5) / kDegree), nu);
    for (int j = 0; j < kDegree; ++j) {
      double s = 0;
      for (int k = 0; k < kDegree; ++k) s += f[k] * std::cos(M_PI * j * (k + 0.5) / kDegree);
      coef_[static_cast<size_t>(p) * kDegree + j] = 2.0 * s / kDegree;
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
  if (p * kDegree >= coef_.size()) p = coef_.size() / kDegree - 1;
  const double x = 2 * (u - static_cast<double>(p)) - 1;
  const double* c = &coef_[p * kDegree];
  // Clenshaw's recurrence for sum c_j T_j(x), with c_0 halved.
  double b1 = 0, b2 = 0;
  for (int j = kDegree - 1; j >= 1; --j) {
    const double b0 = 2 * x * b1 - b2 + c[j];
    b2 = b1;
    b1 = b0;
  }
  return x * b1 - b2 + c[0] / 2;
}

}  // namespace sv::krigmap
