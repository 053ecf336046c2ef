/*
 * Moves the pair counts and significand sums that the kernels pack into slots over to exact
 * per-bin totals, and lists the instruction sets range_kernel may choose from.
 */
#include "samples/pair_kernel.h"

#include <algorithm>

namespace sv::samples::detail {

void FastBins::flush() {
  constexpr uint64_t low = (uint64_t{1} << kCountShift) - 1;
  std::fill(sig.begin(), sig.begin() + 256, 0);  // the dropped pairs
  for (size_t k = 1; k < count.size(); ++k) {
    uint64_t* row = sig.data() + k * 256;
    for (uint32_t e = 0; e < 255; ++e) {
      if (!row[e]) continue;
      count[k] += static_cast<int64_t>(row[e] >> kCountShift);
      // Subnormals (e = 0) have the same scale as e = 1, so both pass 0; e = 3 passes 2.
      sum[k].add_significands(row[e] & low, e ? e - 1 : 0);
      row[e] = 0;
    }
  }
  pending = 0;
}

}  // namespace sv::samples::detail

namespace sv::samples {

std::vector<Simd> simd_supported() {
  // Runs from narrowest to widest and is never empty: range_kernel falls back on back() when the
  // set asked for is not listed.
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
