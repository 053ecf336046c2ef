// The Gaussian log-likelihood of the grain sizes under the von Karman model
// with noise, the mean profiled out by generalised least squares:
//
//   cov(i, j) = N2 + H2 (i = j),  H2 rho(Ko d_ij; nu) (i != j),
//   loglik = -1/2 (n log 2 pi + log det C + r' C^-1 r),  r = y - X beta_GLS,
//
// X the columns of the mean (a constant, or a constant and the depth). Two
// forms: Vecchia's approximation, where each sample is conditioned on its
// nearest predecessors in maxmin order (neighbours.h), so C^-1 = B' D^-1 B
// and every term is a sum over samples; and the exact form by a dense
// Cholesky factor. Both give the gradient in (N2, H2, Ko, nu) and the Fisher
// information, and neither depends on the number of threads.
#pragma once
#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "neighbours.h"

namespace sv::mlfit {

using Theta = std::array<double, 4>;  // N2, H2, Ko, nu

struct Data {
  std::vector<double> lat, lon;
  std::vector<double> y;      // grain sizes
  std::vector<double> depth;  // used when trend is set
  bool trend = false;         // mean a + b * depth instead of a constant
  size_t size() const { return y.size(); }
  Positions positions() const { return {lat, lon}; }
};

struct Evaluation {
  bool finite = false;  // false: the covariance is not positive definite (or not finite) there
  double loglik = 0;
  Eigen::Vector4d gradient = Eigen::Vector4d::Zero();
  Eigen::Matrix4d information = Eigen::Matrix4d::Zero();  // expected (Fisher) information
  Eigen::VectorXd beta;                                   // mean coefficients (constant, then per metre of depth)
};

struct EvalOptions {
  int threads = 1;
  bool derivatives = true;  // gradient and information too
  // Interpolate the correlation in a table (model/correlation.h) instead of calling
  // numkit for every lag.
  bool table = true;
};

// The largest number of samples the exact form takes.
inline constexpr size_t kExactLimit = 20000;

class Likelihood {
 public:
  virtual ~Likelihood() = default;
  virtual Evaluation evaluate(const Theta& t, const EvalOptions& opt) const = 0;
  // The diameter of the positions, km (for the start and the bounds).
  virtual double extent_km() const = 0;
};

// Vecchia's approximation with m neighbours (m >= 1).
class VecchiaLikelihood : public Likelihood {
 public:
  VecchiaLikelihood(const Data& d, int m, int threads);
  Evaluation evaluate(const Theta& t, const EvalOptions& opt) const override;
  double extent_km() const override { return extent_; }
  const std::vector<int32_t>& order() const { return order_; }

 private:
  const Data& data_;
  std::vector<int32_t> order_;
  Conditioning sets_;
  double max_pair_km_ = 0;  // the longest distance within any conditioning set
  double extent_ = 0;
};

// The full likelihood (at most kExactLimit samples).
class ExactLikelihood : public Likelihood {
 public:
  explicit ExactLikelihood(const Data& d, int threads);
  Evaluation evaluate(const Theta& t, const EvalOptions& opt) const override;
  double extent_km() const override { return extent_; }

 private:
  const Data& data_;
  double extent_ = 0;
};

}  // namespace sv::mlfit
