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
//
// An anisotropic likelihood has two parameters more, angle (degrees) and
// ratio: d_ij is then the length h_ij of the pair's offset (in the data's
// distance) in the metric of geometry/anisotropy.h, and d cov/d angle =
// H2 rho'(Ko h) Ko dh/dangle (ratio alike). The angle is taken modulo 180
// (the same bits at a + 180); a ratio above 1 is the same model as
// angle + 90, 1/ratio, Ko/ratio, and is evaluated as given.
#pragma once
#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/params.h"
#include "vecchia/ordering.h"

namespace sv::mlfit {

// The order and the conditioning sets the likelihood is built on.
using vecchia::Conditioning;
using vecchia::maxmin_order;
using vecchia::maxmin_order_brute;
using vecchia::nearest_predecessors;
using vecchia::nearest_predecessors_brute;
using vecchia::Positions;

using Theta = model::IsotropicValues<double>;  // N2, H2, Ko, nu
// N2, H2, Ko, nu, angle, ratio: an isotropic likelihood reads the first four.
using Params = model::Values<double>;
inline Params widen(const Theta& t) { return {t[0], t[1], t[2], t[3], 0.0, 1.0}; }

struct Data {
  std::vector<double> lat, lon;
  std::vector<double> y;      // grain sizes
  std::vector<double> depth;  // used when trend is set
  bool trend = false;         // mean a + b * depth instead of a constant
  // The distance of every pair: the order, the sets and the covariances.
  geometry::Coordinates coordinates = geometry::Coordinates::kFlatEarth;
  size_t size() const { return y.size(); }
  Positions positions() const { return {lat, lon, coordinates}; }
};

struct Evaluation {
  bool finite = false;  // false: the covariance is not positive definite (or not finite) there
  double loglik = 0;
  // In the likelihood's count() parameters.
  Eigen::VectorXd gradient;
  Eigen::MatrixXd information;  // expected (Fisher) information
  Eigen::VectorXd beta;         // mean coefficients (constant, then per metre of depth)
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
  explicit Likelihood(bool anisotropic) : anisotropic_(anisotropic) {}
  virtual ~Likelihood() = default;
  virtual Evaluation evaluate(const Params& t, const EvalOptions& opt) const = 0;
  Evaluation evaluate(const Theta& t, const EvalOptions& opt) const { return evaluate(widen(t), opt); }
  // The diameter of the positions, km (for the start and the bounds).
  virtual double extent_km() const = 0;
  bool anisotropic() const { return anisotropic_; }
  // The parameters it differentiates in: 4, or 6 when anisotropic.
  int count() const { return anisotropic_ ? 6 : 4; }

 private:
  bool anisotropic_;
};

// A sample as the likelihood reads it: its position, with the cosine and
// sine of half its latitude's angle (for the cosine of a pair's mean
// latitude, when the distance has that prepared form), and its grain size
// and depth less their means.
struct Place {
  double lat, lon, c, s, y, x;
};

// Vecchia's approximation with m neighbours (m >= 1). The order and the
// sets are chosen by the data's distance, or by choose() in an anisotropic
// metric over it.
class VecchiaLikelihood : public Likelihood {
 public:
  VecchiaLikelihood(const Data& d, int m, int threads, bool anisotropic = false);
  using Likelihood::evaluate;
  Evaluation evaluate(const Params& t, const EvalOptions& opt) const override;
  // The same over the first `count` samples of the order only.
  Evaluation evaluate_first(size_t count, const Params& t, const EvalOptions& opt) const;
  size_t size() const { return order_.size(); }
  double extent_km() const override { return extent_; }
  const std::vector<int32_t>& order() const { return order_; }
  const Conditioning& sets() const { return sets_; }
  // Chooses the order and the sets again in this metric (ratio <= 1).
  void choose(const geometry::AnisotropicMetric& metric, int threads);
  const geometry::AnisotropicMetric& metric() const { return metric_; }

 private:
  void measure_sets(int threads);
  const Data& data_;
  int m_;
  geometry::AnisotropicMetric metric_;  // the one the order and the sets were chosen in
  std::vector<int32_t> order_;
  Conditioning sets_;
  void place();
  std::vector<Place> places_;  // per sample of the order, so that a set's indices reach them directly
  double ymean_ = 0, xmean_ = 0;
  double max_pair_km_ = 0;  // the longest distance within any conditioning set
  double extent_ = 0;
};

// Vecchia's likelihood of the first `count` samples of another's maxmin
// order: a subsample spread over the whole region, whose conditioning sets
// lie within it, each term as in the whole likelihood. Its maximum is near
// the whole one's, and its evaluations cost count / n of the whole's. The
// extent is the whole data's.
class VecchiaPrefix : public Likelihood {
 public:
  VecchiaPrefix(const VecchiaLikelihood& whole, size_t count)
      : Likelihood(whole.anisotropic()), whole_(whole), count_(std::min(count, whole.size())) {}
  using Likelihood::evaluate;
  Evaluation evaluate(const Params& t, const EvalOptions& opt) const override {
    return whole_.evaluate_first(count_, t, opt);
  }
  double extent_km() const override { return whole_.extent_km(); }
  size_t size() const { return count_; }

 private:
  const VecchiaLikelihood& whole_;
  size_t count_;
};

// The full likelihood (at most kExactLimit samples).
class ExactLikelihood : public Likelihood {
 public:
  explicit ExactLikelihood(const Data& d, int threads, bool anisotropic = false);
  using Likelihood::evaluate;
  Evaluation evaluate(const Params& t, const EvalOptions& opt) const override;
  double extent_km() const override { return extent_; }

 private:
  const Data& data_;
  double extent_ = 0;
};

}  // namespace sv::mlfit
