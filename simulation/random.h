// Random numbers of the replicates. Each replicate has its own stream,
// derived from the seed and its index alone, so a replicate draws the same
// field whichever thread runs it and however many threads there are. The
// engine's sequence is fixed by the C++ standard; the conversions to uniform
// and normal numbers are written here, so the draws are the same with every
// standard library.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>

namespace sv::simulation {

// A bijective 64-bit mixer (splitmix64's finaliser): nearby inputs give
// unrelated outputs.
inline uint64_t mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Seed of replicate `index`'s engine.
inline uint64_t replicate_seed(uint64_t seed, uint64_t index) { return mix64(mix64(seed) ^ mix64(~index)); }

class Stream {
 public:
  explicit Stream(uint64_t seed) : g_(seed) {}
  Stream(uint64_t seed, uint64_t index) : g_(replicate_seed(seed, index)) {}

  // [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }
  // (0, 1]: safe under a logarithm or a negative power.
  double uniform_open0() { return 1.0 - uniform(); }
  // Standard normal by Box-Muller; the second value of a pair is kept for the
  // next call.
  double normal() {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform_open0()));
    const double a = kTwoPi * uniform();
    spare_ = r * std::sin(a);
    have_spare_ = true;
    return r * std::cos(a);
  }

  static constexpr double kTwoPi = 6.283185307179586;

 private:
  std::mt19937_64 g_;
  double spare_ = 0.0;
  bool have_spare_ = false;
};

}  // namespace sv::simulation
