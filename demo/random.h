// Deterministic random numbers for the demo data.
#pragma once
#include <cstdint>
#include <random>

namespace demo {

// mt19937_64's sequence is fixed by the C++ standard; the conversions to
// uniform and normal numbers are our own, so the data are the same with every
// standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  double uniform();  // [0, 1)
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  int below(int n);  // 0 .. n-1
  double normal();   // standard normal, Box-Muller
  double normal(double mean, double sd) { return mean + sd * normal(); }

 private:
  std::mt19937_64 g_;
  double spare_ = 0;
  bool have_spare_ = false;
};

}  // namespace demo
