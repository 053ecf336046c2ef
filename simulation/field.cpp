#include "simulation/field.h"

#include <algorithm>
#include <cmath>

#include "console/failure.h"
#include "console/format.h"
#include "console/parallel.h"
#include "geometry/anisotropy.h"
#include "geometry/coordinates.h"
#include "model/von_karman.h"

namespace sv::simulation {

namespace {

// Lower triangle of H2*rho + (N2 + nugget)*I, a column per task (each
// element is computed alone, so the sharing changes nothing).
template <class Distance>
void fill_covariance(Distance, Eigen::MatrixXd& c, std::span<const double> lat, std::span<const double> lon,
                     const model::VonKarman<double>& m, double nugget, int threads) {
  const Eigen::Index n = static_cast<Eigen::Index>(lat.size());
  ParallelOptions po;
  po.threads = threads;
  // Column j holds rows j..n-1 (column-major storage).
  const geometry::AnisotropicMetric metric(m.angle, m.ratio);
  parallel_for(n, po, [&](int64_t j, int) {
    c(j, j) = m.h2 + m.n2 + nugget;
    if (metric.isotropic()) {
      for (Eigen::Index i = j + 1; i < n; ++i)
        c(i, j) = m.h2 * model::von_karman::rho(m.ko * Distance::km(lat[j], lon[j], lat[i], lon[i]), m.nu);
      return;
    }
    for (Eigen::Index i = j + 1; i < n; ++i)
      c(i, j) = m.h2 * model::von_karman::rho(m.ko * metric.km(Distance::offset(lat[j], lon[j], lat[i], lon[i])), m.nu);
  });
}

}  // namespace

Simulator::Simulator(std::span<const double> lat, std::span<const double> lon, const FieldModel& field, Method method,
                     int threads)
    : m_(field), method_(method), n_(lat.size()) {
  const model::VonKarman<double>& m = field.params;
  threads = std::max(1, threads);
  if (method == Method::kExact) {
    const Eigen::Index n = static_cast<Eigen::Index>(n_);
    chol_.resize(n, n);
    // Repeated positions make the matrix singular when N2 is 0; a nugget of
    // a tiny fraction of the variance changes the field by far less than
    // the semivariances can show.
    const double scale = std::max(m.h2 + m.n2, 1e-300);
    for (double frac : {0.0, 1e-12, 1e-9, 1e-6}) {
      nugget_ = frac * scale;
      geometry::with_distance(field.coordinates,
                              [&](auto distance) { fill_covariance(distance, chol_, lat, lon, m, nugget_, threads); });
      Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>, Eigen::Lower> llt(chol_);
      if (llt.info() == Eigen::Success) return;
    }
    throw Failure(
        "the covariance matrix of the fitted model at the sample positions is not positive definite "
        "(H2 = " +
        num(m.h2) + ", N2 = " + num(m.n2) + "); no field can be drawn from it");
  }
  // A local projection about the samples' mean position: the distances it
  // gives are lagbin's to within the change of the cosine over the area.
  geometry::Plane plane =
      geometry::with_distance(field.coordinates, [&](auto distance) { return distance.plane(lat, lon); });
  east_ = std::move(plane.east);
  north_ = std::move(plane.north);
  // The metric is a linear map of the offsets: in its frame (along, and
  // across over the ratio) the anisotropic field is the isotropic one, so
  // the waves are drawn as ever, at the mapped positions.
  const geometry::AnisotropicMetric metric(m.angle, m.ratio);
  if (metric.isotropic()) return;
  for (size_t i = 0; i < n_; ++i) {
    const geometry::Offset o{east_[i], north_[i]};
    east_[i] = metric.along(o);
    north_[i] = metric.across(o) / metric.ratio();
  }
}

void Simulator::draw(Stream& s, std::vector<float>& out) const {
  out.resize(n_);
  if (method_ == Method::kExact)
    draw_exact(s, out);
  else
    draw_spectral(s, out);
}

void Simulator::draw_exact(Stream& s, std::vector<float>& out) const {
  const Eigen::Index n = static_cast<Eigen::Index>(n_);
  Eigen::VectorXd z(n);
  for (Eigen::Index i = 0; i < n; ++i) z[i] = s.normal();
  const Eigen::VectorXd f = chol_.triangularView<Eigen::Lower>() * z;
  for (Eigen::Index i = 0; i < n; ++i) out[static_cast<size_t>(i)] = static_cast<float>(m_.mean + f[i]);
}

// Random Fourier features: sqrt(2 H2 / M) * sum of cos(k.x + phase) over M
// waves, k drawn from the 2-D spectrum, density proportional to
// (Ko^2 + k^2)^-(nu + 1), phases uniform. Its covariance is H2*rho exactly in
// expectation; for M in the thousands the values are close to Gaussian.
void Simulator::draw_spectral(Stream& s, std::vector<float>& out) const {
  const int waves = kWaves;
  const model::von_karman::Shape shape = m_.params.shape();
  std::vector<double> kx(waves), ky(waves), ph(waves);
  for (int w = 0; w < waves; ++w) {
    // |k| by inverting the radial distribution 1 - (Ko^2 / (Ko^2 + k^2))^nu.
    const double k = model::von_karman::wavenumber(s.uniform_open0(), shape);
    const double a = Stream::kTwoPi * s.uniform();
    kx[w] = k * std::cos(a);
    ky[w] = k * std::sin(a);
    ph[w] = Stream::kTwoPi * s.uniform();
  }
  // Wave by wave over all samples: each sample still sums its waves in order.
  std::vector<double> f(n_, 0.0);
  const double* x = east_.data();
  const double* y = north_.data();
  double* fp = f.data();
  for (int w = 0; w < waves; ++w) {
    const double a = kx[w], b = ky[w], p = ph[w];
    for (size_t i = 0; i < n_; ++i) fp[i] += model::von_karman::spectral_cos(a * x[i] + b * y[i] + p);
  }
  const double amp = std::sqrt(2.0 * m_.params.h2 / waves);
  const double sd = std::sqrt(std::max(m_.params.n2, 0.0));
  for (size_t i = 0; i < n_; ++i) out[i] = static_cast<float>(m_.mean + amp * f[i] + sd * s.normal());
}

}  // namespace sv::simulation
