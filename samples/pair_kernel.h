// The inner loop of the pair binning: one sample against a run of partners,
// compiled for several instruction sets and chosen at run time.
#pragma once
#include <cstdint>
#include <vector>

#include "samples/pairs.h"

namespace sv::samples::detail {

// Samples of the fast path in their strip order (structure of arrays). ca and
// sa: cosine and sine of half the latitude in radians, so that
// cos(a_i + a_j) = ca_i ca_j - sa_i sa_j approximates the pair's scale.
struct StripView {
  const double *la, *lo, *ca, *sa;
  const float* g;
};

// One thread's bins. The fast path adds a pair with a single addition to a
// slot per bin and float exponent of its half squared difference: the pair
// count in the bits from 44 up, the sum of the 24-bit significands below
// (finite values only; the caller keeps others away). At most 2^20 pairs
// between flushes keep both parts from overflowing; a flush moves them into
// exact totals. Bin 0 takes the dropped pairs, so that adding needs no branch.
struct FastBins {
  static constexpr int kCountShift = 44;
  static constexpr uint32_t kFlushEvery = 1u << 19;
  explicit FastBins(int nbin) : sig(static_cast<size_t>(nbin + 1) * 256, 0), count(nbin + 1, 0), sum(nbin + 1) {}
  void flush();
  // A pair added with the reference arithmetic.
  void add_exact(int k, float dif2) {
    ++count[k];
    sum[k].add(dif2);
  }
  std::vector<uint64_t> sig;  // [bin * 256 + biased exponent]
  std::vector<int64_t> count;
  std::vector<ExactSum> sum;
  uint32_t pending = 0;  // pairs in sig
};

using RangeFn = void (*)(const StripView& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin, FastBins& acc);

// The loop for an instruction set the processor supports (best: the widest),
// for samples whose longitudes lie within +-360; `wrap` when some of them
// differ by more than 180 degrees.
RangeFn range_kernel(Simd simd, bool wrap);

}  // namespace sv::samples::detail
