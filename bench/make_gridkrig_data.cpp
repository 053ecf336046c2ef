// Writes a gridkrig input of scattered samples over the program's fixed region:
//   make_gridkrig_data [n] > lishelf_rc.xyzgr
// x, y in degrees, d a depth, z a smooth field plus noise, s its standard
// deviation. The same n always gives the same file (own generator, no library
// distributions whose output may change between library versions).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;

double uniform() {  // splitmix64, 53 bits
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 10000;
  for (long i = 0; i < n; ++i) {
    const double x = -73.9 + 2.3 * uniform();
    const double y = 39.95 + 1.15 * uniform();
    const double d = 20.0 + 60.0 * uniform();
    const double z = 2.0 + std::sin(x * 7.0) * std::cos(y * 9.0) + 0.3 * (uniform() - 0.5);
    const double s = 0.05 + 0.6 * uniform();
    std::printf("%.5f %.5f %.1f %.4f %.4f\n", x, y, d, z, s);
  }
  return 0;
}
