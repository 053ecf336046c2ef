// mapgram's reading of either kind of table, and what a map makes of it: the
// samples kept, the region around them and the colour range.
#include "fuzz_common.h"
#include "mapgram/region.h"
#include "mapgram/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("fuzz-map-table");
  const std::string& path = file.write(data, size);
  mapgram::Table t;
  try {
    t = mapgram::read_table(path);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, path);
    return 0;
  }
  const size_t n = t.lon.size();
  FUZZ_CHECK(n > 0 && t.lat.size() == n && t.first.size() == n && t.second.size() == n);
  for (mapgram::Value v : {mapgram::Value::gs, mapgram::Value::depth, mapgram::Value::filtered,
                           mapgram::Value::measured}) {
    if (!mapgram::fits(t.kind, v)) continue;
    mapgram::Points p = mapgram::pick(t, v);
    FUZZ_CHECK(p.lon.size() + static_cast<size_t>(p.missing) == n);
    const mapgram::Range r = mapgram::value_range(t, v);
    FUZZ_CHECK(r.lo < r.hi);
    if (p.lon.empty()) continue;
    const mapgram::Region reg = mapgram::data_region(p);
    FUZZ_CHECK(mapgram::check_region(mapgram::region_text(reg)).empty());
    const size_t before = p.lon.size();
    const long out = mapgram::keep_inside(p, reg);
    FUZZ_CHECK(static_cast<size_t>(out) + p.lon.size() == before);
    for (double lat : p.lat) FUZZ_CHECK(lat >= -mapgram::kMaxLat && lat <= mapgram::kMaxLat);
  }
  return 0;
}
