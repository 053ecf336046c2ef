// The reading of the culled table, the records that detrending keeps,
// and the pair binning of what it read: the fast pair search must bin exactly
// as visiting every pair does, whatever the positions (repeated, unordered,
// far apart or not numbers at all).
#include <cstring>

#include "fuzz_common.h"
#include "samples/pairs.h"
#include "samples/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("fuzz-culled");
  const std::string& path = file.write(data, size);
  sv::samples::Samples s;
  try {
    s = sv::samples::read_table(path);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, path);
    return 0;
  }
  FUZZ_CHECK(s.lon.size() == s.size() && s.depth.size() == s.size() && s.gs.size() == s.size());

  // Detrending's selection: the records with a depth, in their order.
  sv::samples::Samples kept = s;
  const size_t dropped = sv::samples::drop_missing_depths(kept);
  FUZZ_CHECK(kept.size() + dropped == s.size());
  FUZZ_CHECK(kept.lon.size() == kept.size() && kept.depth.size() == kept.size() && kept.gs.size() == kept.size());
  for (size_t i = 0, k = 0; i < s.size(); ++i) {
    if (s.depth[i] == -99) continue;
    FUZZ_CHECK(kept.depth[k] == s.depth[i]);
    FUZZ_CHECK(std::memcmp(&kept.lat[k], &s.lat[i], sizeof(double)) == 0);
    FUZZ_CHECK(std::memcmp(&kept.lon[k], &s.lon[i], sizeof(double)) == 0);
    FUZZ_CHECK(std::memcmp(&kept.gs[k], &s.gs[i], sizeof(float)) == 0);
    ++k;
  }
  if (s.size() > 400) return 0;

  struct Binning {
    float xbi;
    int nbin;
  };
  for (const Binning b : {Binning{1.0f, 60}, Binning{0.05f, 7}, Binning{1e4f, 1}}) {
    sv::samples::PairOptions fast, brute;
    brute.brute = true;
    const auto a = sv::samples::bin_pairs(s.lat, s.lon, s.gs, b.xbi, b.nbin, fast);
    const auto r = sv::samples::bin_pairs(s.lat, s.lon, s.gs, b.xbi, b.nbin, brute);
    FUZZ_CHECK(a.count == r.count);
    for (int k = 1; k <= b.nbin; ++k) FUZZ_CHECK(a.sum[k] == r.sum[k]);
    int64_t pairs = 0;
    for (int k = 1; k <= b.nbin; ++k) pairs += r.count[k];
    FUZZ_CHECK(pairs <= static_cast<int64_t>(s.size() * (s.size() - (s.size() > 0)) / 2));
  }
  return 0;
}
