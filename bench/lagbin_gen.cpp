// Writes a culled sample table of synthetic sediment samples for the lagbin
// benchmark: positions spread over 32..49 N, 127..116 W, a water depth that
// deepens offshore, and a mean grain size made of a depth trend, a smooth
// field of a few waves (tens to hundreds of km) and noise.
//
// Usage: lagbin_gen [samples [seed]]   (default 50000 samples, seed 1); the
// table goes to standard output.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "console/format.h"

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 50000;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  if (n < 0) {
    std::cerr << "usage: lagbin_gen [samples [seed]]\n";
    return 2;
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> ulat(32.0, 49.0), ulon(-127.0, -116.0), phase(0.0, 6.283185307179586);
  std::normal_distribution<double> noise(0.0, 0.6);

  struct Wave {
    double kx, ky, ph, amp;
  };
  Wave waves[6];
  for (int w = 0; w < 6; ++w) {
    const double length = 30.0 * std::pow(2.0, w * 0.7);  // km
    const double dir = phase(rng);
    waves[w] = {std::cos(dir) * 6.283185307179586 / length, std::sin(dir) * 6.283185307179586 / length, phase(rng),
                0.8 / (1.0 + w * 0.3)};
  }

  std::string out = "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n";
  for (long i = 0; i < n; ++i) {
    const double lat = ulat(rng), lon = ulon(rng);
    const double x = (lon + 127.0) * 111.1111111 * std::cos(40.5 * 3.141592653589793 / 180.0);
    const double y = (lat - 32.0) * 111.1111111;
    const int depth = static_cast<int>(50.0 + 4200.0 * (1.0 - std::exp(-x / 250.0)) + 30.0 * std::sin(y / 40.0));
    double gs = 2.0 + 0.0012 * depth + noise(rng);
    for (const Wave& w : waves) gs += w.amp * std::cos(w.kx * x + w.ky * y + w.ph);
    const int clay = static_cast<int>(std::min(60.0, std::max(0.0, 8.0 * gs - 10.0)));
    const int gravel = gs < 1.0 ? 10 : 0;
    const int sand = std::max(0, 100 - clay - gravel - 30);
    const int mud = 100 - clay - gravel - sand;
    out += sv::fixed(lat, 8, 5) + ", " + sv::fixed(lon, 10, 5) + ", " + sv::integer(depth, 4) + ", " +
           sv::integer(gravel, 3) + ", " + sv::integer(sand, 3) + ", " + sv::integer(mud, 3) + ", " +
           sv::integer(clay, 3) + ", " + sv::fixed(gs, 5, 1) + ", " + sv::fixed(1.0 + 0.1 * (i % 20), 5, 1) + "\n";
    if (out.size() > (1 << 20)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out;
  return std::cout ? 0 : 1;
}
