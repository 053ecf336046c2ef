// The inner loop of the pair binning: one sample against a run of partners,
// compiled for several instruction sets and chosen at run time.
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "samples/pairs.h"

// The wider kernels are x86's; elsewhere the baseline kernel, compiled for
// the target's own instruction set, is the only one.
#if defined(__x86_64__) || defined(__i386__)
#define SEDVARIO_X86_KERNELS 1
#else
#define SEDVARIO_X86_KERNELS 0
#endif

namespace sv::samples::detail {

// The columns of the distance type D's prepared form.
template <class D>
inline constexpr size_t kPreparedColumns = std::tuple_size_v<typename D::Prepared>;

// Samples of the fast path in their strip order (structure of arrays): their
// positions and, column by column, D's prepared form of them.
template <class D>
struct StripView {
  const double *la, *lo;
  std::array<const double*, kPreparedColumns<D>> prep;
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

template <class D>
using RangeFn = void (*)(const StripView<D>& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin,
                         FastBins& acc);

// The loop for an instruction set the processor supports (best: the widest),
// for samples D's prepared form takes; `wrap` when D::short_way_needed.
template <class D>
RangeFn<D> range_kernel(Simd simd, bool wrap);

// The reference arithmetic for pairs the fast one cannot place; kept out of
// line so that it is compiled once, for the baseline instruction set.
template <class D>
[[gnu::noinline]] int reference_bin(double lai, double loi, double laj, double loj, float xbi, int nbin) {
  return pair_bin<D>(lai, loi, laj, loj, xbi, nbin);
}

// Pairs of point p with points [qb, qe). The arithmetic runs over a block of
// partners first, free of branches so that it vectorizes. D's prepared
// squared distance is within a relative 1e-10 of the reference one (the
// caller keeps only samples D::prepared_ok takes); kd, its root over xbi taken
// in single precision, is then within a relative 4e-7 of the reference
// q = dist/xbi (a few single-precision roundings). Where all of
// kd(1 -+ 1e-5) truncates to one integer, so does q, and the bin is sure;
// elsewhere the reference arithmetic decides. Then the adding, one pair at a
// time, without branches.
// kWrap: D::short_way_needed; without it the loop is spared the steps that
// bring the longitudes within +-180.
template <class D, bool kWrap>
[[gnu::always_inline]] inline void range_body(const StripView<D>& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi,
                                              int nbin, FastBins& acc) {
  constexpr uint32_t kBlock = 256;
  constexpr size_t kCols = kPreparedColumns<D>;
  const double* la = s.la;
  const double* lo = s.lo;
  const float* g = s.g;
  const double lai = la[p], loi = lo[p];
  typename D::Prepared pi;
  for (size_t k = 0; k < kCols; ++k) pi[k] = s.prep[k][p];
  const float gi = g[p];
  const float inv_xbi = 1.0f / xbi;
  const float clamp = nbin + 1.0f;  // keeps the conversions to int in range
  uint64_t* sig = acc.sig.data();
  alignas(64) int32_t code[kBlock];  // bin, 0 = dropped, -1 = in doubt
  alignas(64) uint32_t bits[kBlock];
  for (uint32_t q0 = qb; q0 < qe; q0 += kBlock) {
    const uint32_t m = std::min(kBlock, qe - q0);
    const double* laq = la + q0;
    const double* loq = lo + q0;
    std::array<const double*, kCols> pq;
    for (size_t k = 0; k < kCols; ++k) pq[k] = s.prep[k] + q0;
    const float* gq = g + q0;
    for (uint32_t t = 0; t < m; ++t) {
      typename D::Prepared pt;
      for (size_t k = 0; k < kCols; ++k) pt[k] = pq[k][t];
      const double sq = D::template prepared_sq<kWrap>(lai, loi, pi, laq[t], loq[t], pt);
      const float kd = std::sqrt(static_cast<float>(sq)) * inv_xbi;
      const int low = static_cast<int>(std::min(kd * (1.0f - 1e-5f), clamp));
      const int high = static_cast<int>(std::min(kd * (1.0f + 1e-5f), clamp));
      code[t] = low != high ? -1 : low < nbin ? low + 1 : 0;
    }
    for (uint32_t t = 0; t < m; ++t) {
      const float d = gq[t] - gi;
      bits[t] = std::bit_cast<uint32_t>(d * d * 0.5f);
    }
    for (uint32_t t = 0; t < m; ++t) {
      int bin = code[t];
      if (bin < 0) [[unlikely]]
        bin = reference_bin<D>(lai, loi, laq[t], loq[t], xbi, nbin);
      const uint32_t b = bits[t], e = b >> 23;
      sig[static_cast<size_t>(bin) * 256 + e] +=
          (uint64_t{1} << FastBins::kCountShift) | (b & 0x7fffffu) | (e ? 0x800000u : 0u);
    }
    acc.pending += m;
    if (acc.pending >= FastBins::kFlushEvery) acc.flush();
  }
}

template <class D, bool kWrap>
void range_sse2(const StripView<D>& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin, FastBins& acc) {
  range_body<D, kWrap>(s, p, qb, qe, xbi, nbin, acc);
}

#if SEDVARIO_X86_KERNELS
template <class D, bool kWrap>
[[gnu::target("avx2")]] void range_avx2(const StripView<D>& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi,
                                        int nbin, FastBins& acc) {
  range_body<D, kWrap>(s, p, qb, qe, xbi, nbin, acc);
}

template <class D, bool kWrap>
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw,prefer-vector-width=512")]] void range_avx512(
    const StripView<D>& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin, FastBins& acc) {
  range_body<D, kWrap>(s, p, qb, qe, xbi, nbin, acc);
}
#endif

template <class D>
RangeFn<D> range_kernel(Simd simd, bool wrap) {
  // An instruction set the processor lacks is never run: the widest it has
  // stands in.
  const std::vector<Simd> ok = simd_supported();
  if (std::find(ok.begin(), ok.end(), simd) == ok.end()) simd = ok.back();
  switch (simd) {
#if SEDVARIO_X86_KERNELS
    case Simd::avx512:
      return wrap ? range_avx512<D, true> : range_avx512<D, false>;
    case Simd::avx2:
      return wrap ? range_avx2<D, true> : range_avx2<D, false>;
#endif
    default:
      return wrap ? range_sse2<D, true> : range_sse2<D, false>;
  }
}

}  // namespace sv::samples::detail
