// The kriging update of a visited sample: simple kriging from its neighbours
// with a von Karman covariance, combined with its own measurement.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gridkrig {

// Fixed model of the covariance, single precision throughout.
struct Model {
  static constexpr float nu = 0.5f;
  static constexpr float ko1 = 0.22f, ko2 = 0.22f;  // 1/km along the two principal axes
  static constexpr float th = 0.0f;                 // degrees, first axis from x
  static constexpr float sigma = 0.75f;
  static constexpr float diag = 1.05f;              // nugget share on the neighbour diagonal
  static constexpr float kmdeg = 111.111115f;       // km per degree
  static constexpr float pi = 3.1415926f;
  float g0m1, ct, st, q11, q22, q12;

  Model();  // derives g0m1 and the distance coefficients
  // Scaled distance r between two positions (degrees).
  float distance(float xa, float ya, float xb, float yb) const;
  // Covariance at scaled distance r; 0 at r = 0.
  float covariance(float r) const;
  float covariance(float xa, float ya, float xb, float yb) const {
    return covariance(distance(xa, ya, xb, yb));
  }
};

// The sample table the update reads.
struct SampleView {
  const float* x;
  const float* y;
  const float* z;
  const float* sd;
};

// Working values of one update, kept for inspection.
struct KrigWork {
  float cs[100];
  float csm1[100];
  int32_t indxi[10], indxj[10];
  float c0s[10];
  float lambda[10];
  float zk, varkrig;
};

// Source of the pair covariances: the plain path computes each one; the cache
// hands back a value computed earlier for the same pair of samples.
class CovarianceCache {
 public:
  CovarianceCache(const Model& model, const SampleView& s, int32_t nsamples);
  float get(int32_t a, int32_t b);

 private:
  struct Slot {
    uint64_t key;
    float value;
  };
  void grow();
  const Model& model_;
  SampleView s_;
  uint64_t n_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
  uint64_t mask_ = 0;
};

// Straightforward update of sample p from ikrig[0..nkrig): both triangles of
// the neighbour matrix computed pair by pair. Returns the combined value.
float krig_update(const Model& m, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig,
                  KrigWork& w);
// The same result, bit for bit, with each pair covariance from the cache and
// the neighbour matrix filled from one triangle.
float krig_update(const Model& m, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig,
                  KrigWork& w, CovarianceCache& cache);

}  // namespace gridkrig
