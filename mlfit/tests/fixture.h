// Small data sets with a known field for mlfit's tests.
#pragma once
#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>

#include "geometry/flat_earth.h"
#include "mlfit/likelihood.h"
#include "numkit/vonkarman.h"

namespace sv::mlfit::testing {

// n samples scattered over about 50 x 50 km, grain sizes drawn exactly from
// the model (plus 0.002 km per metre of depth when trend is set). Some
// positions repeat, as replicate grabs at one station do.
// The length of the offset from sample i to j in the metric of angle
// (degrees) and ratio, written out: along and across the major axis.
inline double metric_km(const Data& d, size_t i, size_t j, double angle, double ratio) {
  const geometry::Offset o = geometry::pair_offset_km(d.lat[i], d.lon[i], d.lat[j], d.lon[j]);
  const double a = angle * M_PI / 180;
  const double along = o.dx * std::sin(a) + o.dy * std::cos(a),
               across = (o.dx * std::cos(a) - o.dy * std::sin(a)) / ratio;
  return std::sqrt(along * along + across * across);
}

inline Data field(int n, const Theta& t, bool trend, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Data d;
  d.trend = trend;
  for (int i = 0; i < n; ++i) {
    if (i % 17 == 16) {  // a second grab at an earlier station
      d.lat.push_back(d.lat[i - 5]);
      d.lon.push_back(d.lon[i - 5]);
    } else {
      d.lat.push_back(36.0 + 0.45 * u(rng));
      d.lon.push_back(-122.5 + 0.55 * u(rng));
    }
    d.depth.push_back(std::floor(200 + 3000 * u(rng)));
  }
  Eigen::MatrixXd c(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      c(i, j) = i == j ? t[0] + t[1]
                       : t[1] * numkit::vk_rho(t[2] * geometry::pair_km(d.lat[i], d.lon[i], d.lat[j], d.lon[j]), t[3]);
  const Eigen::MatrixXd l = c.llt().matrixL();
  std::normal_distribution<double> z;
  Eigen::VectorXd e(n);
  for (int i = 0; i < n; ++i) e(i) = z(rng);
  const Eigen::VectorXd y = l * e;
  for (int i = 0; i < n; ++i) d.y.push_back(3.0 + y(i) + (trend ? 0.002 * d.depth[i] : 0.0));
  return d;
}

// The same positions with the geometric anisotropy of t (angle, ratio).
inline Data anisotropic_field(int n, const Params& t, bool trend, uint64_t seed) {
  Data d = field(n, Theta{t[0], t[1], t[2], t[3]}, trend, seed);
  Eigen::MatrixXd c(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      c(i, j) = i == j ? t[0] + t[1] : t[1] * numkit::vk_rho(t[2] * metric_km(d, i, j, t[4], t[5]), t[3]);
  const Eigen::MatrixXd l = c.llt().matrixL();
  std::mt19937_64 rng(seed + 1);
  std::normal_distribution<double> z;
  Eigen::VectorXd e(n);
  for (int i = 0; i < n; ++i) e(i) = z(rng);
  const Eigen::VectorXd y = l * e;
  for (int i = 0; i < n; ++i) d.y[i] = 3.0 + y(i) + (trend ? 0.002 * d.depth[i] : 0.0);
  return d;
}

}  // namespace sv::mlfit::testing
