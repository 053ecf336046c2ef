// Which reader a grid file goes to: what opens as an ESRI grid (a header
// keyword first, or text) is read by the suite's own reader to its end, and
// only what does not is left to GMT (not run here: its readers are not ours).
#include <fstream>

#include "fuzz_common.h"
#include "grid/depthgrid.h"
#include "grid/esrigrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("grid.asc");
  const std::string& path = file.write(data, size);
  sv::GridKind kind;
  try {
    kind = sv::grid_kind(path);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "grid.asc");
    return 0;
  }
  // netCDF's and HDF5's signatures always go to GMT.
  if (sv::netcdf_signature(fuzz::text(data, size))) FUZZ_CHECK(kind == sv::GridKind::gmt);
  if (kind != sv::GridKind::esri_ascii) return 0;
  try {
    sv::GridFile grid(path, nullptr);
    const sv::GridLayout& l = grid.layout();
    sv::GridRegion region;
    region.add(l.latmin, l.lonmin);
    region.add(l.latmin + l.yinc, l.lonmin + l.xinc);
    const sv::DepthGrid g = grid.load(region);
    (void)g.find_depth(l.latmin + 0.5 * l.yinc, l.lonmin + 0.5 * l.xinc);
    (void)g.find_depth(l.latmin, l.lonmin - 360);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "grid.asc");
  }
  return 0;
}
