// Writes a culled sample table of n samples whose grain sizes are a depth
// trend, a von Karman field and noise, for mlfit's runs at 10^5 to 10^7
// samples, where an exact draw (a Cholesky factor of n x n) is out of reach.
//
// The field is a sum of random waves: with wavenumbers k drawn from the
// model's two-dimensional spectrum, density proportional to
// (Ko^2 + |k|^2)^-(nu + 1), directions and phases uniform,
//   f(x) = sqrt(2 H2 / W) sum_w cos(k_w . x + phase_w)
// has the covariance H2 rho(Ko |h|; nu) exactly and is close to Gaussian for
// many waves W. Its radius has the distribution function
// 1 - (1 + K^2 / Ko^2)^-nu, inverted in closed form.
//
// The positions are uniform over 7 S .. 7 N, 160 .. 174 E (about 1560 km
// each way), where the cosine of the latitude stays within 0.75 % of 1, so
// the suite's flat-earth distance is the plane's to that; the depth deepens
// eastwards. Grain size = 3 + 0.0005 * depth + f + noise (variance N2), with
// three decimals.
//
// Usage: mlfit_scale_gen N [SEED [N2 H2 Ko nu [WAVES]]]
//   (default seed 1, 0.2 0.8 0.05 0.5, 2000 waves); the table goes to
//   standard output.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc == 4 || argc == 5 || argc == 6 || argc > 8) {
    std::cerr << "usage: mlfit_scale_gen N [SEED [N2 H2 Ko nu [WAVES]]]\n";
    return 2;
  }
  const long n = std::atol(argv[1]);
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  double n2 = 0.2, h2 = 0.8, ko = 0.05, nu = 0.5;
  if (argc > 3) {
    n2 = std::atof(argv[3]);
    h2 = std::atof(argv[4]);
    ko = std::atof(argv[5]);
    nu = std::atof(argv[6]);
  }
  const long waves = argc > 7 ? std::atol(argv[7]) : 2000;
  if (n < 1 || waves < 1 || !(n2 >= 0) || !(h2 > 0) || !(ko > 0) || !(nu > 0 && nu < 1)) {
    std::cerr << "mlfit_scale_gen: N >= 1, N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1, WAVES >= 1\n";
    return 2;
  }
  const double pi = 3.141592653589793, kmdeg = 111.1111111;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  struct Wave {
    double kx, ky, phase;
  };
  std::vector<Wave> wave(static_cast<size_t>(waves));
  for (Wave& w : wave) {
    const double u = u01(rng);
    const double k = ko * std::sqrt(std::pow(1.0 - u, -1.0 / nu) - 1.0);
    const double dir = 2 * pi * u01(rng);
    w = {k * std::cos(dir), k * std::sin(dir), 2 * pi * u01(rng)};
  }
  const double amp = std::sqrt(2 * h2 / static_cast<double>(waves));
  std::normal_distribution<double> noise(0.0, std::sqrt(n2));
  std::uniform_real_distribution<double> ulat(-7.0, 7.0), ulon(160.0, 174.0);

  std::string out = "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  char line[128];
  for (long i = 0; i < n; ++i) {
    const double lat = ulat(rng), lon = ulon(rng);
    // The plane the field lives on: km east and north of 0 N, 160 E.
    const double x = (lon - 160.0) * kmdeg, y = lat * kmdeg;
    const int depth = static_cast<int>(1000.0 + 3000.0 * (1.0 - std::exp(-x / 500.0)));
    double f = 0;
    for (const Wave& w : wave) f += std::cos(w.kx * x + w.ky * y + w.phase);
    const double gs = 3.0 + 0.0005 * depth + amp * f + noise(rng);
    std::snprintf(line, sizeof line, "%9.5f, %10.5f, %4d,   0,  40,  40,  20, %8.3f,   1.0\n", lat, lon, depth, gs);
    out += line;
    if (out.size() > (1 << 20)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out;
  return std::cout ? 0 : 1;
}
