// cull's reading of the sample table, and the grouping and writing of the
// samples it keeps.
#include <sstream>

#include "cull/cull.h"
#include "fuzz_common.h"

namespace {

// A 3 x 3 grid around the origin with one nodata node, for the depth fills.
sv::DepthGrid small_grid() {
  sv::DepthGrid g;
  g.whole = {3, 3, -121.0, 36.0, 0.5, 0.5};
  g.cols = 3;
  g.rows = 3;
  g.nodata = -9999;
  g.ints = {-3000, -3100, -3200, -2900, -9999, -3300, -2800, -2700, 10};
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const sv::DepthGrid grid = small_grid();
  std::istringstream in{std::string(fuzz::text(data, size))};
  sv::FreeReader table(in, "pac_ext.data");
  std::vector<sv::SurfaceSample> samples;
  try {
    samples = sv::read_surface_samples(table);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "pac_ext.data");
    return 0;
  }
  for (const auto& s : samples) FUZZ_CHECK(sv::is_surface(s.top, s.bottom));
  std::vector<sv::samples::CulledRecord> records = sv::group_samples(samples);
  FUZZ_CHECK(records.size() <= samples.size());
  FUZZ_CHECK(samples.empty() || !records.empty());
  size_t missing = 0;
  const sv::GridRegion region = sv::fill_region(records, grid.whole, missing);
  FUZZ_CHECK(missing <= records.size());
  FUZZ_CHECK(region.empty() || missing > 0);
  sv::fill_depths(records, grid);
  size_t still_missing = 0;
  for (const auto& r : records) still_missing += r.depth == -99;
  FUZZ_CHECK(still_missing <= missing);
  for (const auto& r : records) FUZZ_CHECK(sv::samples::format_culled(r).size() == 60);
  return 0;
}
