// cull's reading of the sample table, and the grouping and writing of the
// samples it keeps.
#include <sstream>

#include "cull/cull.h"
#include "fuzz_common.h"

namespace {

// A 3 x 3 grid around the origin with one nodata node, for the depth fills.
sv::BathyGrid small_grid() {
  sv::BathyGrid g;
  g.h.ncols = 3;
  g.h.nrows = 3;
  g.h.lonmin = -121.0;
  g.h.latmin = 36.0;
  g.h.llint = 0.5;
  g.h.nodata = -9999;
  g.bgrid = {-3000, -3100, -3200, -2900, -9999, -3300, -2800, -2700, 10};
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const sv::BathyGrid grid = small_grid();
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
  const std::vector<sv::CulledRecord> records = sv::group_samples(samples, grid);
  FUZZ_CHECK(records.size() <= samples.size());
  FUZZ_CHECK(samples.empty() || !records.empty());
  for (const auto& r : records) FUZZ_CHECK(sv::format_culled(r).size() == 60);
  return 0;
}
