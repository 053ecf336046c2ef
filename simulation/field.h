// Gaussian fields with the von Karman covariance of a fitted model plus
// independent noise, drawn at the sample positions: exactly (a Cholesky
// factor of the covariance matrix, computed once) for up to kExactLimit
// samples, and beyond that by a sum of random plane waves whose wavevectors
// follow the model's spectrum. With geometric anisotropy (a ratio below 1)
// the distance is the anisotropic metric's: the exact covariance takes it
// pair by pair, and the waves live in the metric's own frame (along the
// major axis, and across it divided by the ratio), where the field is
// isotropic.
#pragma once
#include <Eigen/Dense>
#include <cstddef>
#include <span>
#include <vector>

#include "geometry/coordinates.h"
#include "model/params.h"
#include "simulation/random.h"

namespace sv::simulation {

inline constexpr size_t kExactLimit = 10000;
inline constexpr int kWaves = 2000;

// N2 + H2*(1 - rho(Ko*h)) is the model semivariogram; the field is the mean
// plus the von Karman part (variance H2) plus noise of variance N2. The
// axis (angle, degrees clockwise from north, and ratio of the minor range
// over the major one) makes the lag that of the anisotropic metric, Ko
// along the major axis; a ratio of 1 is the isotropic field at any angle.
struct FieldModel {
  model::VonKarman<double> params{0, 0, 0, 0.5};
  double mean = 0;
  // How the lags between the samples are measured.
  geometry::Coordinates coordinates = geometry::Coordinates::kFlatEarth;
};

enum class Method { kExact, kSpectral };
inline Method method_for(size_t samples) { return samples <= kExactLimit ? Method::kExact : Method::kSpectral; }

class Simulator {
 public:
  // Prepares the draws: for the exact method the covariance matrix is built
  // (on `threads` threads) and factored here. A matrix that is not positive
  // definite (repeated positions without noise) gets a small nugget; a
  // Failure when even that does not help.
  Simulator(std::span<const double> lat, std::span<const double> lon, const FieldModel& m, Method method,
            int threads = 1);

  Method method() const { return method_; }
  // Nugget added to the diagonal so that the factor exists (0 when none was needed).
  double nugget() const { return nugget_; }

  // One field at the samples, from the stream's next numbers; `out` gets one
  // value per sample. Safe to call from several threads with their own streams.
  void draw(Stream& s, std::vector<float>& out) const;

 private:
  void draw_exact(Stream& s, std::vector<float>& out) const;
  void draw_spectral(Stream& s, std::vector<float>& out) const;

  FieldModel m_;
  Method method_;
  size_t n_ = 0;
  double nugget_ = 0;
  Eigen::MatrixXd chol_;              // exact: lower factor of the covariance
  std::vector<double> east_, north_;  // spectral: local projection, km (in the metric's frame when anisotropic)
};

}  // namespace sv::simulation
