/*
 * Turns exact fixed-point sums into doubles, compares them, and takes the pair binning from a
 * run-time choice of coordinates to the template for that distance type. Sums stay exact until
 * select_bins divides them by their counts, so rounding comes last.
 */
#include "samples/pairs.h"

#include <algorithm>
#include <limits>

#include "samples/pairs_over.h"

namespace sv::samples {

void ExactSum::digits(uint32_t (&d)[kDigits]) const {
  unsigned __int128 carry = 0;
  // An accumulator may hold more than 32 bits, so its upper part moves on into the next digits;
  // the four digits past kWide take what is left after the last one.
  for (int l = 0; l < kDigits; ++l) {
    const unsigned __int128 x = (l < kWide ? wide_[l] : 0) + carry;
    d[l] = static_cast<uint32_t>(x);
    carry = x >> 32;
  }
}

double ExactSum::value() const {
  if (special_ & kNaN) return std::numeric_limits<double>::quiet_NaN();
  if (special_ & kInf) return std::numeric_limits<double>::infinity();
  uint32_t d[kDigits];
  digits(d);
  int h = kDigits - 1;
  while (h >= 0 && d[h] == 0) --h;
  if (h < 0) return 0.0;
  // Four digits hold at least 97 significant bits; anything below only
  // matters as a sticky bit for the rounding to 53.
  const int lowest = h - 3;
  unsigned __int128 v = 0;
  for (int l = h; l >= lowest; --l) v = (v << 32) | (l >= 0 ? d[l] : 0u);
  for (int l = lowest - 1; l >= 0; --l)
    if (d[l]) {
      v |= 1;
      break;
    }
  // For a lone 1.0f, d[4] is 2^21 and h is 4, so lowest is 1, v is 2^117 and the power 32 - 149 =
  // -117 gives 1.0 back.
  return std::ldexp(static_cast<double>(v), 32 * lowest - 149);
}

bool ExactSum::operator==(const ExactSum& o) const {
  uint32_t a[kDigits], b[kDigits];
  digits(a);
  o.digits(b);
  return special_ == o.special_ && std::equal(a, a + kDigits, b);
}

BinTotals bin_pairs(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs, float xbi,
                    int nbin, const PairOptions& opt) {
  return geometry::with_distance(opt.coordinates,
                                 [&](auto d) { return bin_pairs_over<decltype(d)>(lat, lon, gs, xbi, nbin, opt); });
}

Stats grain_stats(const std::vector<float>& gs) {
  const float n = static_cast<float>(gs.size());
  float sum = 0.0f;
  for (float v : gs) sum += v;
  sum = sum / n;
  float sum2 = 0.0f;
  for (float v : gs) sum2 += (v - sum) * (v - sum);
  sum2 = sum2 / n;
  return {sum, sum2};
}

std::vector<Entry> select_bins(const BinTotals& bins, float xbi) {
  std::vector<Entry> out;
  for (int k = 1; k <= bins.nbin; ++k) {
    const int64_t n = bins.count[k];
    if (n < 5) continue;
    const double mean = bins.sum[k].value() / static_cast<double>(n);
    // Bin 3 of width 2 has its centre at 2.5 * 2 = 5.
    out.push_back({(static_cast<float>(k) - 0.5f) * xbi, static_cast<float>(mean), n});
  }
  return out;
}

}  // namespace sv::samples
