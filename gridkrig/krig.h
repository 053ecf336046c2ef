// The kriging update of a visited sample: simple kriging from its neighbours
// with a von Karman covariance, combined with its own measurement.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sv::gridkrig {

// The two values of the covariance C(h) = sill * exp(-decay * h), h in km,
// that a run may choose; the defaults are the program's own model.
struct Covariance {
  float sill = 0.5625f;  // 0.75 squared
  float decay = 0.22f;   // 1/km
};

// The model of the covariance, single precision throughout.
struct Model {
  static constexpr float nu = 0.5f;
  static constexpr float th = 0.0f;            // degrees, first axis from x
  static constexpr float diag = 1.05f;         // nugget share on the neighbour diagonal
  static constexpr float kmdeg = 111.111115f;  // km per degree
  static constexpr float pi = 3.1415926f;
  float ko1, ko2;  // 1/km along the two principal axes
  float h2;        // the sill
  float g0m1, ct, st, q11, q22, q12;

  explicit Model(const Covariance& c = {});  // derives g0m1 and the distance coefficients
  // Scaled distance r between two positions (degrees).
  float distance(float xa, float ya, float xb, float yb) const;
  // Covariance at scaled distance r; 0 at r = 0.
  float covariance(float r) const;
  // The same value, bit for bit, without the power series of K_nu where the
  // library would not choose it: beyond r = 4 it takes the large-argument
  // value, which depends on nothing else.
  float covariance_direct(float r) const;
  float covariance(float xa, float ya, float xb, float yb) const { return covariance(distance(xa, ya, xb, yb)); }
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
  bool singular;  // the inversion met a singular matrix (set by the cached update)
};

// Covariances of sample pairs computed once and handed back when the pair
// recurs, as it does from visit to visit and pass to pass. Each sample owns
// a small open-addressing region for about half of its pairs (which half
// depends on the parity of the two indices, so every sample owns some), so
// the pairs of neighbouring samples stay in a few cache lines instead of
// being scattered over one large table. A full region hands its further
// pairs to a shared open-addressing table with linear probing.
class CovarianceCache {
 public:
  CovarianceCache(const Model& model, const SampleView& s, int32_t nsamples);
  float get(int32_t a, int32_t b) {
    const bool odd = ((a ^ b) & 1) != 0;
    const int32_t own = odd == (a < b) ? a : b, other = own == a ? b : a;
    Slot* r = regions_.data() + static_cast<size_t>(own) * kRegion;
    uint32_t h = (static_cast<uint32_t>(other) * 0x9E3779B1u) >> (32 - kRegionBits);
    for (;; h = (h + 1) & (kRegion - 1)) {
      if (r[h].key == other) return r[h].value;
      if (r[h].key < 0) break;
    }
    if (fill_[own] < kRegionUse) {
      ++fill_[own];
      r[h] = {other, compute(a, b)};
      return r[h].value;
    }
    const uint64_t k = key(a, b);
    return is_wide_ ? get_in(wide_, k, a, b) : get_in(narrow_, static_cast<uint32_t>(k), a, b);
  }

 private:
  static constexpr int kRegionBits = 7, kRegion = 1 << kRegionBits, kRegionUse = kRegion * 3 / 4;
  struct Slot {
    int32_t key;  // the other sample, -1 when empty
    float value;
  };
  float compute(int32_t a, int32_t b) const;
  std::vector<Slot> regions_;
  std::vector<uint8_t> fill_;  // slots used in each region
  // K holds lo * n + hi below its all-ones empty mark: 32 bits (8-byte
  // slots) up to 65535 samples, 64 bits beyond.
  template <class K>
  struct Table {
    struct Slot {
      K key;
      float value;
    };
    static constexpr K empty = ~K(0);
    std::vector<Slot> slots;
    size_t used = 0, mask = 0;
    int shift = 0;
    void init(int log2size) {
      slots.assign(size_t{1} << log2size, Slot{empty, 0.0f});
      mask = slots.size() - 1;
      shift = 64 - log2size;
    }
    size_t home(K k) const { return static_cast<size_t>((static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> shift); }
  };
  template <class K>
  float get_in(Table<K>& t, K k, int32_t a, int32_t b) {
    for (size_t h = t.home(k);; h = (h + 1) & t.mask) {
      const auto& e = t.slots[h];
      if (e.key == k) return e.value;
      if (e.key == t.empty) break;
    }
    return insert(t, k, a, b);
  }
  template <class K>
  float insert(Table<K>& t, K k, int32_t a, int32_t b);
  uint64_t key(int32_t a, int32_t b) const {
    const uint64_t lo = static_cast<uint64_t>(a < b ? a : b), hi = static_cast<uint64_t>(a < b ? b : a);
    return lo * n_ + hi;
  }

  const Model& model_;
  SampleView s_;
  uint64_t n_;
  bool is_wide_;
  Table<uint32_t> narrow_;
  Table<uint64_t> wide_;
};

// Straightforward update of sample p from ikrig[0..nkrig): both triangles of
// the neighbour matrix computed pair by pair; a singular matrix writes the
// inversion's warning on std::cout. Returns the combined value.
float krig_update(const Model& m, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig, KrigWork& w);
// The same result, bit for bit, with each pair covariance from the cache and
// the neighbour matrix filled from one triangle. Writes nothing: a singular
// matrix sets w.singular, and the caller writes the warning.
float krig_update(const Model& m, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig, KrigWork& w,
                  CovarianceCache& cache);

}  // namespace sv::gridkrig
