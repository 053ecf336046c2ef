#include "simulation/field.h"

#include <algorithm>
#include <cmath>

#include "console/failure.h"
#include "console/format.h"
#include "console/parallel.h"
#include "geometry/anisotropy.h"
#include "geometry/coordinates.h"
#include "numkit/vonkarman.h"

namespace sv::simulation {

namespace {

// Lower triangle of H2*rho + (N2 + nugget)*I, a column per task (each
// element is computed alone, so the sharing changes nothing).
template <class Distance>
void fill_covariance(Distance, Eigen::MatrixXd& c, std::span<const double> lat, std::span<const double> lon,
                     const FieldModel& m, double nugget, int threads) {
  const Eigen::Index n = static_cast<Eigen::Index>(lat.size());
  ParallelOptions po;
  po.threads = threads;
  // Column j holds rows j..n-1 (column-major storage).
  const geometry::AnisotropicMetric metric(m.angle, m.ratio);
  parallel_for(n, po, [&](int64_t j, int) {
    c(j, j) = m.h2 + m.n2 + nugget;
    if (metric.isotropic()) {
      for (Eigen::Index i = j + 1; i < n; ++i)
        c(i, j) = m.h2 * numkit::vk_rho(m.ko * Distance::km(lat[j], lon[j], lat[i], lon[i]), m.nu);
      return;
    }
    for (Eigen::Index i = j + 1; i < n; ++i)
      c(i, j) = m.h2 * numkit::vk_rho(m.ko * metric.km(Distance::offset(lat[j], lon[j], lat[i], lon[i])), m.nu);
  });
}

}  // namespace

Simulator::Simulator(std::span<const double> lat, std::span<const double> lon, const FieldModel& m, Method method,
                     int threads)
    : m_(m), method_(method), n_(lat.size()) {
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
      geometry::with_distance(m.coordinates,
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
      geometry::with_distance(m.coordinates, [&](auto distance) { return distance.plane(lat, lon); });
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

namespace {

// cos(a) to within about 1e-15 for |a| below 4e8, and beyond that to within
// a few units of a's own last place (as good as a itself is): a three-part
// reduction by 2 pi to [-pi, pi] whose first two products are exact while the
// multiple of 2 pi stays below 2^26, then the Taylor series to degree 26 (its
// remainder at pi is below 3e-16). Free of branches and calls,
// so the loop over the samples vectorizes; the library's cos costs several
// times as much, and the spectral draw is nothing but cosines.
inline double wave_cos(double a) {
  constexpr double kInvTwoPi = 0.15915494309189535;
  // 2 pi = hi + mid + lo; hi and mid have 27 significant bits.
  constexpr double kTwoPiHi = 0x1.921fb54p+2, kTwoPiMid = 0x1.10b461p-28, kTwoPiLo = 2.2884754904439327e-17;
  constexpr double kRound = 0x1.8p52;  // adding and taking it away rounds to an integer
  const double n = (a * kInvTwoPi + kRound) - kRound;
  const double r = ((a - n * kTwoPiHi) - n * kTwoPiMid) - n * kTwoPiLo;
  const double z = r * r;
  // (-1)^k / (2k)! for k = 13 down to 0, by Horner in r^2.
  double c = -2.4795962632247976e-27;
  c = c * z + 1.6117375710961184e-24;
  c = c * z - 8.896791392450574e-22;
  c = c * z + 4.110317623312165e-19;
  c = c * z - 1.5619206968586225e-16;
  c = c * z + 4.779477332387385e-14;
  c = c * z - 1.1470745597729725e-11;
  c = c * z + 2.08767569878681e-09;
  c = c * z - 2.755731922398589e-07;
  c = c * z + 2.48015873015873e-05;
  c = c * z - 0.001388888888888889;
  c = c * z + 0.041666666666666664;
  c = c * z - 0.5;
  return c * z + 1.0;
}

}  // namespace

double spectral_cos(double a) { return wave_cos(a); }

// Random Fourier features: sqrt(2 H2 / M) * sum of cos(k.x + phase) over M
// waves, k drawn from the 2-D spectrum, density proportional to
// (Ko^2 + k^2)^-(nu + 1), phases uniform. Its covariance is H2*rho exactly in
// expectation; for M in the thousands the values are close to Gaussian.
void Simulator::draw_spectral(Stream& s, std::vector<float>& out) const {
  const int waves = kWaves;
  std::vector<double> kx(waves), ky(waves), ph(waves);
  for (int w = 0; w < waves; ++w) {
    // |k| by inverting the radial distribution 1 - (Ko^2 / (Ko^2 + k^2))^nu.
    // For small nu the tail is heavy; past 1e6 Ko (a wavelength of metres
    // at the usual Ko) a wave is noise from one sample to the next whatever
    // its length, and the cap keeps the cosine's argument in range.
    const double u = s.uniform_open0();
    const double q = std::min(std::pow(u, -1.0 / m_.nu) - 1.0, 1e12);
    const double k = m_.ko * std::sqrt(q);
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
    for (size_t i = 0; i < n_; ++i) fp[i] += wave_cos(a * x[i] + b * y[i] + p);
  }
  const double amp = std::sqrt(2.0 * m_.h2 / waves);
  const double sd = std::sqrt(std::max(m_.n2, 0.0));
  for (size_t i = 0; i < n_; ++i) out[i] = static_cast<float>(m_.mean + amp * f[i] + sd * s.normal());
}

}  // namespace sv::simulation
