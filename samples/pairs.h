// Pair binning: every unordered pair of samples, its distance (by the run's
// coordinates) and half squared grain-size difference, collected in distance
// bins.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "geometry/coordinates.h"

namespace sv::samples {

// Bin (1..nbin) of the pair (i, j) by the distance type D, or 0 when the
// pair lies at or beyond nbin*xbi (or its distance is not a number). The
// arithmetic is the reference every faster path must reproduce bit for bit.
template <class D = geometry::FlatEarth>
int pair_bin(double lat_i, double lon_i, double lat_j, double lon_j, float xbi, int nbin);

// Half the squared grain-size difference, in single precision.
inline float pair_dif2(float gs_i, float gs_j) {
  const float d = gs_j - gs_i;
  return d * d * 0.5f;
}

// The exact sum of non-negative single-precision values, kept as a wide
// fixed-point integer, so the result does not depend on the order of the
// additions (nor on how the pairs were shared out between threads).
class ExactSum {
 public:
  void add(float v) {
    const uint32_t b = std::bit_cast<uint32_t>(v);
    const uint32_t e = (b >> 23) & 0xffu;
    if (e == 0xffu) [[unlikely]] {
      special_ |= (b & 0x7fffffu) ? kNaN : kInf;
      return;
    }
    // v = m * 2^(p - 149): the 24-bit significand of a normal float at
    // p = e - 1, that of a subnormal one at p = 0. Shifted within its
    // digit it still fits 64 bits.
    const uint64_t m = (b & 0x7fffffu) | (e ? 0x800000u : 0u);
    const uint32_t p = e ? e - 1 : 0;
    wide_[p >> 5] += m << (p & 31u);
  }
  void add(const ExactSum& o) {
    for (int l = 0; l < kWide; ++l) wide_[l] += o.wide_[l];
    special_ |= o.special_;
  }
  // Adds total * 2^(p - 149) exactly: the sum of significands that were
  // collected for one float exponent (p as in add()).
  void add_significands(uint64_t total, uint32_t p) {
    wide_[p >> 5] += static_cast<unsigned __int128>(total) << (p & 31u);
  }
  // The sum rounded once to double (NaN if any term was NaN, Infinity if any
  // was infinite).
  double value() const;
  bool operator==(const ExactSum& o) const;

 private:
  static constexpr int kWide = 8, kDigits = 12;
  static constexpr uint32_t kInf = 1, kNaN = 2;
  // The sum in base 2^32 with digits 0..2^32-1, from 2^-149 upwards.
  void digits(uint32_t (&d)[kDigits]) const;
  // wide_[l] counts units of 2^(32 l - 149); whatever lands there is below
  // 2^56 per float added (also through add_significands), so no count of
  // pairs can overflow it.
  unsigned __int128 wide_[kWide] = {};
  uint32_t special_ = 0;
};

struct BinTotals {
  int nbin = 0;
  std::vector<int64_t> count;  // index 1..nbin; 0 unused
  std::vector<ExactSum> sum;
};

// The most bins a semivariogram is asked for.
inline constexpr int kMaxBins = 500;

// Mean and variance (divided by n) in single precision, summed in order.
struct Stats {
  float sum, sum2;
};
Stats grain_stats(const std::vector<float>& gs);

// One line of the semivariogram file.
struct Entry {
  float x;    // bin centre, km
  float y;    // mean half squared difference
  int64_t n;  // pairs in the bin
};
// Bins with at least 5 pairs, in increasing order of distance.
std::vector<Entry> select_bins(const BinTotals& bins, float xbi);

// Instruction sets the pair loop is compiled for; `best` takes the widest
// the processor offers. All give the same bins.
enum class Simd { best, sse2, avx2, avx512 };
// Those this processor can run, sse2 first and the widest last (on a processor
// that is not x86, sse2 names the one baseline kernel).
std::vector<Simd> simd_supported();
const char* simd_name(Simd simd);

struct PairOptions {
  // The distance the pairs are measured with.
  geometry::Coordinates coordinates = geometry::Coordinates::kFlatEarth;
  int threads = 1;
  Simd simd = Simd::best;
  // Visit every pair with the reference arithmetic (no search structure).
  bool brute = false;
  // Called now and then from the calling thread with the fraction done, and
  // once with 1.0 at the end.
  std::function<void(double)> progress;
};

// Bins all pairs of the samples. lat, lon and gs have one entry per sample.
// xbi must be positive and finite, nbin at least 1.
BinTotals bin_pairs(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs, float xbi,
                    int nbin, const PairOptions& opt = {});

template <class D>
int pair_bin(double lat_i, double lon_i, double lat_j, double lon_j, float xbi, int nbin) {
  const float dist = static_cast<float>(D::km(lat_i, lon_i, lat_j, lon_j));
  const float q = dist / xbi;
  // q < nbin is ibin = trunc(q) + 1 <= nbin; a NaN distance fails it too.
  if (!(q < static_cast<float>(nbin))) return 0;
  return static_cast<int>(q) + 1;
}

}  // namespace sv::samples
