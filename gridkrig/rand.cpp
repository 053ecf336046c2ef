/*
 * Draws uniform, Gaussian and Hermite-density numbers from one additive generator. Each
 * non-uniform draw takes one uniform value and inverts a tabulated cumulative integral, using a
 * bin table to start the search and linear interpolation to finish. All draws advance the same
 * randcom state, so the order of calls across functions decides the numbers each one gets. Seeding
 * and table building happen on first use and last until rand_reset.
 */
#include "rand.h"

#include <algorithm>
#include <cmath>

#include "numkit/functions.h"

namespace sv::gridkrig {

RandCom randcom;

namespace {

GaussTables gauss;   // rand_gaussian's own tables
GaussTables vgauss;  // rand_vec_gaussian's, built independently
HermiteTables herm;

constexpr float pi = 3.1415926f;  // rounds to 3.1415925, the value the tables are built with

void seed_table(int32_t seed) {
  // A seed of zero or below selects the fixed default, which is what a Gaussian or Hermite draw
  // gets when it comes first.
  uint32_t v = seed > 0 ? static_cast<uint32_t>(seed) : 31415926u;
  randcom.table[0] = v;
  for (int p = 1; p < 55; ++p) randcom.table[p] = randcom.table[p - 1] * 31415821u + 1u;
  randcom.flag = 1;
  randcom.i = 0;
  randcom.j = 23;
  randcom.k = 54;
}

float step() {
  randcom.i = (randcom.i + 1) % 55;
  randcom.j = (randcom.j + 1) % 55;
  randcom.k = (randcom.k + 1) % 55;
  uint32_t v = randcom.table[randcom.j] + randcom.table[randcom.k];
  randcom.table[randcom.i] = v;
  // The low 24 bits fit a float exactly, so the result covers 0 to 1 with both ends included.
  return static_cast<float>(v & 0xFFFFFFu) / 16777215.0f;
}

// Simpson integration of the standard normal density from -6, and the bin
// table that lets a draw start its search near its probability.
template <class Phi>
void build_gauss(GaussTables& t, Phi phi) {
  t.dx = static_cast<double>(12.0f / 199.0f);
  t.x[0] = -6.0;
  t.erf[0] = 0.0;
  for (int q = 1; q < 200; ++q) {
    t.x[q] = t.x[q - 1] + t.dx;
    float s = (phi(t.x[q - 1]) + 4.0f * phi(t.x[q] - t.dx * 0.5)) + phi(t.x[q]);
    t.erf[q] = t.erf[q - 1] + (static_cast<double>(s) * t.dx) / 6.0;
  }
  const float step_p = 1.0f / 199.0f;
  int j = 1;  // 1-based node, carried from bin to bin
  for (int b = 1; b <= 200; ++b) {
    double p = static_cast<double>(static_cast<float>(b - 1) * step_p);
    while (j < 200 && !(p < t.erf[j - 1])) ++j;
    t.intv[b - 1] = static_cast<int16_t>(j);
  }
  t.init = 1;
}

// One table inversion; `lower_bound_one` is rand_gaussian's max(J, 1).
float gauss_draw(const GaussTables& t, bool lower_bound_one) {
  float u = rand_unif(0);
  // With u = 0.5, b is 100 and the search gives node 101; interpolating between about -0.0302 and
  // 0.0302 returns nearly 0. With u = 1, b is 200, the last bin.
  int b = static_cast<int>(u * 199.0f + 1.0f);
  int j = t.intv[b - 1];
  double ud = u;
  if (j >= 200) {
    j = 200;
  } else {
    if (lower_bound_one) j = std::max(j, 1);
    while (j < 200 && !(ud < t.erf[j - 1])) ++j;
  }
  const double x0 = t.x[j - 2], x1 = t.x[j - 1], e0 = t.erf[j - 2], e1 = t.erf[j - 1];
  return static_cast<float>(x0 + ((x1 - x0) / (e1 - e0)) * (ud - e0));
}

void build_hermite() {
  HermiteTables& t = herm;
  t.xx[0] = -6.0f;
  t.xerf[0] = 0.0f;
  const float h = (2.0f * 6.0f) / 1999.0f;
  for (int q = 1; q < 2000; ++q) {
    t.xx[q] = t.xx[q - 1] + h;
    float f1 = numkit::functions::hermite(t.xx[q - 1], t.xmu3, t.xmu4);
    float f2 = numkit::functions::hermite(t.xx[q] - h * 0.5f, t.xmu3, t.xmu4);
    float f3 = numkit::functions::hermite(t.xx[q], t.xmu3, t.xmu4);
    t.xerf[q] = t.xerf[q - 1] + (((f1 + f2 * 4.0f) + f3) * h) / 6.0f;
  }
  const float step_p = 1.0f / 1999.0f;
  int j = 1;
  for (int b = 1; b <= 2000; ++b) {
    float p = static_cast<float>(b - 1) * step_p;
    while (j < 2000 && !(p < t.xerf[j - 1])) ++j;
    t.iintv[b - 1] = static_cast<int16_t>(j);
  }
  t.linit = 1;
}

}  // namespace

float rand_unif(int32_t seed) {
  // The seed counts only while the table is unseeded; later calls ignore it.
  if (randcom.flag == 0) seed_table(seed);
  return step();
}

void rand_vec_unif(int32_t seed, float* v, int32_t n) {
  if (randcom.flag == 0) seed_table(seed);
  for (int32_t q = 0; q < n; ++q) v[q] = step();
}

float rand_gaussian(float s, float m) {
  if (gauss.init == 0) {
    const double c = static_cast<double>(std::sqrt(2.0f * pi));
    build_gauss(gauss, [c](double t) { return static_cast<float>(std::exp(-0.5 * t * t) / c); });
  }
  float z = gauss_draw(gauss, true);
  return s * z + m;
}

void rand_vec_gaussian(float s, float m, float* v, int32_t n) {
  if (vgauss.init == 0) {
    // The reciprocal is rounded before it multiplies, whereas rand_gaussian divides, so the two
    // tables can differ in their last bits and are not interchangeable.
    const double cr = static_cast<double>(1.0f / std::sqrt(2.0f * pi));
    build_gauss(vgauss, [cr](double t) { return static_cast<float>(std::exp(-0.5 * t * t) * cr); });
  }
  for (int32_t q = 0; q < n; ++q) {
    float z = gauss_draw(vgauss, false);
    v[q] = s * z + m;
  }
}

float rand_hermite(float a3, float a4, int32_t rebuild) {
  herm.xmu3 = a3;
  herm.xmu4 = a4;
  // New a3 or a4 values reach the draw only through a rebuild; with rebuild 0, existing tables
  // stay in use.
  if (rebuild != 0 || herm.linit == 0) build_hermite();
  const HermiteTables& t = herm;
  float u = rand_unif(0);
  int b = static_cast<int>(u * 1999.0f + 1.0f);
  int j = t.iintv[b - 1];
  if (j >= 2000) {
    j = 2000;
  } else {
    j = std::max(j, 1);
    while (j < 2000 && !(u < t.xerf[j - 1])) ++j;
  }
  const float x0 = t.xx[j - 2], x1 = t.xx[j - 1], e0 = t.xerf[j - 2], e1 = t.xerf[j - 1];
  float z = x0 + ((x1 - x0) / (e1 - e0)) * (u - e0);
  return t.sigma * z + t.mu;
}

const GaussTables& rand_gaussian_tables() { return gauss; }
const GaussTables& rand_vec_gaussian_tables() { return vgauss; }
const HermiteTables& rand_hermite_tables() { return herm; }

void rand_reset() {
  // Clearing the flags makes the next draw seed again and rebuild its tables.
  randcom = RandCom{};
  gauss = GaussTables{};
  vgauss = GaussTables{};
  herm = HermiteTables{};
}

}  // namespace sv::gridkrig
