// The covariance model of a kriging run.
#pragma once
#include "model/correlation.h"
#include "model/params.h"

namespace sv::krigmap {

// Von Karman covariance with a nugget: N2 + H2 at distance 0, H2*rho(Ko*d; nu)
// beyond (d in km, Ko per km).
using Model = model::VonKarman<double>;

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
  model::Correlation rho_;
};

}  // namespace sv::krigmap
