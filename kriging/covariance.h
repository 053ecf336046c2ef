// The covariance model of a kriging run.
#pragma once
#include "model/correlation.h"
#include "model/params.h"

namespace sv::kriging {

// Von Karman covariance with a nugget. The nugget N2 is each measurement's
// own error, independent of every other's: a measurement varies by N2 + H2,
// two distinct measurements d km apart covary by H2*rho(Ko*d; nu) (d in km,
// Ko per km), which is H2 when they share a position.
using Model = model::VonKarman<double>;

// The covariances of the model, through the tabulated correlation.
class Covariance {
 public:
  explicit Covariance(const Model& m) : m_(m), rho_(m.nu) {}
  // A measurement's variance.
  double at_zero() const { return m_.n2 + m_.h2; }
  // The variance of the mean of k measurements at one position: H2 + N2/k
  // (N2 + H2 to the bit for one).
  double of_mean(double k) const { return m_.h2 + m_.n2 / k; }
  // Two distinct measurements d km apart.
  double operator()(double d) const { return d == 0.0 ? m_.h2 : m_.h2 * rho_(m_.ko * d); }
  const Model& model() const { return m_; }

 private:
  Model m_;
  model::Correlation rho_;
};

}  // namespace sv::kriging
