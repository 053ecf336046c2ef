#include "samples/pair_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "geometry/flat_earth.h"

// The wider kernels are x86's; elsewhere the baseline kernel, compiled for
// the target's own instruction set, is the only one.
#if defined(__x86_64__) || defined(__i386__)
#define SEDVARIO_X86_KERNELS 1
#else
#define SEDVARIO_X86_KERNELS 0
#endif

namespace sv::samples::detail {
namespace {

// The reference arithmetic for pairs the fast one cannot place; kept out of
// line so that it is compiled once, for the baseline instruction set.
[[gnu::noinline]] int reference_bin(double lai, double loi, double laj, double loj, float xbi, int nbin) {
  return pair_bin(lai, loi, laj, loj, xbi, nbin);
}

// Pairs of point p with points [qb, qe). The arithmetic runs over a block of
// partners first, free of branches so that it vectorizes. The approximate
// squared distance is within a relative 1e-10 of the reference one (the
// caller keeps only samples where that holds); kd, its root over xbi taken
// in single precision, is then within a relative 4e-7 of the reference
// q = dist/xbi (a few single-precision roundings). Where all of
// kd(1 -+ 1e-5) truncates to one integer, so does q, and the bin is sure;
// elsewhere the reference arithmetic decides. Then the adding, one pair at a
// time, without branches.
// kWrap: some pairs' longitudes differ by more than 180 degrees; without it
// the loop is spared the steps that bring them within +-180.
template <bool kWrap>
[[gnu::always_inline]] inline void range_body(const StripView& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi,
                                              int nbin, FastBins& acc) {
  constexpr uint32_t kBlock = 256;
  const double* la = s.la;
  const double* lo = s.lo;
  const double* ca = s.ca;
  const double* sa = s.sa;
  const float* g = s.g;
  const double lai = la[p], loi = lo[p], cai = ca[p], sai = sa[p];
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
    const double* caq = ca + q0;
    const double* saq = sa + q0;
    const float* gq = g + q0;
    for (uint32_t t = 0; t < m; ++t) {
      const double ydif = geometry::FlatEarth::north_km(lai, laq[t]);
      // The caller's longitudes lie within +-360.
      double dlon = loq[t] - loi;
      if constexpr (kWrap) dlon = geometry::short_way_within_720(dlon);
      const double xdif = geometry::FlatEarth::east_km(dlon, cai, sai, caq[t], saq[t]);
      const float kd = std::sqrt(static_cast<float>(xdif * xdif + ydif * ydif)) * inv_xbi;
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
        bin = reference_bin(lai, loi, laq[t], loq[t], xbi, nbin);
      const uint32_t b = bits[t], e = b >> 23;
      sig[static_cast<size_t>(bin) * 256 + e] +=
          (uint64_t{1} << FastBins::kCountShift) | (b & 0x7fffffu) | (e ? 0x800000u : 0u);
    }
    acc.pending += m;
    if (acc.pending >= FastBins::kFlushEvery) acc.flush();
  }
}

template <bool kWrap>
void range_sse2(const StripView& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin, FastBins& acc) {
  range_body<kWrap>(s, p, qb, qe, xbi, nbin, acc);
}

#if SEDVARIO_X86_KERNELS
template <bool kWrap>
[[gnu::target("avx2")]] void range_avx2(const StripView& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin,
                                        FastBins& acc) {
  range_body<kWrap>(s, p, qb, qe, xbi, nbin, acc);
}

template <bool kWrap>
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw,prefer-vector-width=512")]] void range_avx512(
    const StripView& s, uint32_t p, uint32_t qb, uint32_t qe, float xbi, int nbin, FastBins& acc) {
  range_body<kWrap>(s, p, qb, qe, xbi, nbin, acc);
}
#endif

}  // namespace

void FastBins::flush() {
  constexpr uint64_t low = (uint64_t{1} << kCountShift) - 1;
  std::fill(sig.begin(), sig.begin() + 256, 0);  // the dropped pairs
  for (size_t k = 1; k < count.size(); ++k) {
    uint64_t* row = sig.data() + k * 256;
    for (uint32_t e = 0; e < 255; ++e) {
      if (!row[e]) continue;
      count[k] += static_cast<int64_t>(row[e] >> kCountShift);
      sum[k].add_significands(row[e] & low, e ? e - 1 : 0);
      row[e] = 0;
    }
  }
  pending = 0;
}

RangeFn range_kernel(Simd simd, bool wrap) {
  // An instruction set the processor lacks is never run: the widest it has
  // stands in.
  const std::vector<Simd> ok = simd_supported();
  if (std::find(ok.begin(), ok.end(), simd) == ok.end()) simd = ok.back();
  switch (simd) {
#if SEDVARIO_X86_KERNELS
    case Simd::avx512:
      return wrap ? range_avx512<true> : range_avx512<false>;
    case Simd::avx2:
      return wrap ? range_avx2<true> : range_avx2<false>;
#endif
    default:
      return wrap ? range_sse2<true> : range_sse2<false>;
  }
}

}  // namespace sv::samples::detail

namespace sv::samples {

std::vector<Simd> simd_supported() {
  std::vector<Simd> v{Simd::sse2};
#if SEDVARIO_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) v.push_back(Simd::avx2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw"))
    v.push_back(Simd::avx512);
#endif
  return v;
}

const char* simd_name(Simd simd) {
  switch (simd) {
    case Simd::sse2:
      return "sse2";
    case Simd::avx2:
      return "avx2";
    case Simd::avx512:
      return "avx512";
    default:
      return "best";
  }
}

}  // namespace sv::samples
