// mapgram's reading of either kind of table, and what a map makes of it: the
// samples kept, the region around them and the colour range.
#include "fuzz_common.h"
#include "mapgram/region.h"
#include "mapgram/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("fuzz-map-table");
  const std::string& path = file.write(data, size);
  sv::mapgram::Table t;
  try {
    t = sv::mapgram::read_table(path);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, path);
    return 0;
  }
  const size_t n = t.lon.size();
  FUZZ_CHECK(n > 0 && t.lat.size() == n && t.first.size() == n && t.second.size() == n);
  for (sv::mapgram::Value v : {sv::mapgram::Value::gs, sv::mapgram::Value::depth, sv::mapgram::Value::filtered,
                               sv::mapgram::Value::measured}) {
    if (!sv::mapgram::fits(t.kind, v)) continue;
    sv::mapgram::Points p = sv::mapgram::pick(t, v);
    FUZZ_CHECK(p.lon.size() + static_cast<size_t>(p.missing) == n);
    const sv::mapgram::Range r = sv::mapgram::value_range(t, v);
    FUZZ_CHECK(r.lo < r.hi);
    if (p.lon.empty()) continue;
    const sv::mapgram::Region reg = sv::mapgram::data_region(p);
    FUZZ_CHECK(sv::mapgram::check_region(sv::mapgram::region_text(reg)).empty());
    const size_t before = p.lon.size();
    const long out = sv::mapgram::keep_inside(p, reg);
    FUZZ_CHECK(static_cast<size_t>(out) + p.lon.size() == before);
    // Up to the poles when the samples reach past kMaxLat (a polar map),
    // never outside the region.
    for (double lat : p.lat) FUZZ_CHECK(lat >= reg.s && lat <= reg.n && lat >= -90 && lat <= 90);
    if (reg.s >= -sv::mapgram::kMaxLat && reg.n <= sv::mapgram::kMaxLat)
      for (double lat : p.lat) FUZZ_CHECK(lat >= -sv::mapgram::kMaxLat && lat <= sv::mapgram::kMaxLat);
  }
  return 0;
}
