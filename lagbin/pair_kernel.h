// The inner loop of the pair binning: one sample against a run of partners,
// compiled for several instruction sets and chosen at run time.
#pragma once
#include <cstdint>
#include <vector>

#include "pairs.h"

namespace sv::lagbin::detail {

// Samples of the fast path in their strip order (structure of arrays). ca and
// sa: cosine and sine of half the latitude in radians, so that
// cos(a_i + a_j) = ca_i ca_j - sa_i sa_j approximates the pair's scale.
struct StripView {
  const double *la, *lo, *ca, *sa;
  const float* g;
};

// One thread's bins while the pairs go by. Bin 0 takes the dropped pairs, so
// that adding needs no branch. The half squared differences are summed
// exactly and cheaply: per bin and float exponent, the sum of the 24-bit
// significands (finite values only; the caller keeps others away). A slot
// overflows only after 2^40 additions, so the caller flushes before that.
struct FastBins {
  explicit FastBins(int nbin) : count(nbin + 1, 0), sig(static_cast<size_t>(nbin + 1) * 256, 0) {}
  std::vector<uint64_t> count;
  std::vector<uint64_t> sig;  // [bin * 256 + biased exponent]
};

using RangeFn = void (*)(const StripView& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin,
                         FastBins& acc);

// The loop for an instruction set the processor supports (best: the widest).
RangeFn range_kernel(Simd simd);

}  // namespace sv::lagbin::detail
