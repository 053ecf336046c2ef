// Writes a culled sample table whose grain sizes are one exact realisation
// of an anisotropic von Karman field with noise, for mlfit --anisotropic's
// coverage and neighbour studies. The correlation is demo's (the textbook
// Bessel formula) and the metric is written out here, so the data share no
// code with the likelihood that is checked against them.
//
// Usage: mlfit_aniso_gen N SEED [N2 H2 Ko nu angle ratio]
//   (default 0.1 0.9 0.1 0.5 30 0.5); positions uniform over about
//   100 x 100 km at 36 N; the table goes to standard output.
#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "demo/field.h"
#include "demo/random.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 9) {
    std::cerr << "usage: mlfit_aniso_gen N SEED [N2 H2 Ko nu angle ratio]\n";
    return 2;
  }
  const long n = std::atol(argv[1]);
  const uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  double p[6] = {0.1, 0.9, 0.1, 0.5, 30, 0.5};
  if (argc == 9)
    for (int j = 0; j < 6; ++j) p[j] = std::atof(argv[3 + j]);
  if (n < 3) return 2;
  const double pi = 3.141592653589793, kmdeg = 1000.0 / 9.0;
  demo::Rng rng(seed);
  std::vector<double> lat(n), lon(n);
  for (long i = 0; i < n; ++i) {
    lat[i] = 36.0 + 0.9 * rng.uniform();
    lon[i] = -123.0 + 1.1 * rng.uniform();
  }
  const double sa = std::sin(p[4] * pi / 180), ca = std::cos(p[4] * pi / 180);
  Eigen::MatrixXd c(n, n);
  for (long i = 0; i < n; ++i) {
    c(i, i) = p[0] + p[1];
    for (long j = 0; j < i; ++j) {
      const double dy = (lat[j] - lat[i]) * kmdeg;
      const double dx = (lon[j] - lon[i]) * kmdeg * std::cos((lat[i] + lat[j]) / 2 * pi / 180);
      const double along = dx * sa + dy * ca, across = (dx * ca - dy * sa) / p[5];
      c(i, j) = c(j, i) = p[1] * demo::vk_correlation(p[2] * std::sqrt(along * along + across * across), p[3]);
    }
  }
  const Eigen::LLT<Eigen::MatrixXd> llt(c);
  if (llt.info() != Eigen::Success) {
    std::cerr << "mlfit_aniso_gen: the covariance is not positive definite\n";
    return 1;
  }
  Eigen::VectorXd w(n);
  for (long i = 0; i < n; ++i) w(i) = rng.normal();
  const Eigen::VectorXd z = llt.matrixL() * w;
  std::string out = "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  char line[160];
  for (long i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%.7f, %.7f, 1000, 0, 20, 50, 30, %.9g, 1.2\n", lat[i], lon[i], 3.0 + z(i));
    out += line;
  }
  std::cout << out;
  return std::cout ? 0 : 1;
}
