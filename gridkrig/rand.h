// The unit rand: five generators that share one additive uniform generator.
// All state is global and lives for the whole program (single thread only).
#pragma once
#include <cstdint>

namespace sv::gridkrig {

// Shared state of the uniform generator, zero at program start.
struct RandCom {
  int32_t flag = 0;      // 1 once the table has been seeded
  uint32_t table[55]{};  // the generator's last 55 values
  int32_t i = 0, j = 0, k = 0;
};
extern RandCom randcom;

// Tables of rand_gaussian and of rand_vec_gaussian (each has its own set).
// Arrays are stored 0-based: element q of the 1-based tables is [q - 1].
struct GaussTables {
  int32_t init = 0;
  double x[200]{};
  double erf[200]{};
  int16_t intv[200]{};
  double dx = 0;
};
// Tables of rand_hermite.
struct HermiteTables {
  int32_t linit = 0;
  float xx[2000]{};
  float xerf[2000]{};
  int16_t iintv[2000]{};
  float xmu3 = 0, xmu4 = 0;
  float mu = 0, sigma = 1;
};

// The seed is read only at the very first draw of the program.
float rand_unif(int32_t seed);
void rand_vec_unif(int32_t seed, float* v, int32_t n);
float rand_gaussian(float s, float m);
void rand_vec_gaussian(float s, float m, float* v, int32_t n);
float rand_hermite(float a3, float a4, int32_t rebuild);

// Read-only views of the tables, for checks.
const GaussTables& rand_gaussian_tables();
const GaussTables& rand_vec_gaussian_tables();
const HermiteTables& rand_hermite_tables();

// Back to the state at program start: unseeded, no tables built.
// The program never calls it; tests do, to start each case afresh.
void rand_reset();

}  // namespace sv::gridkrig
