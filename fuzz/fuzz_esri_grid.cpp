// cull's ESRI ASCII grid reader: the six header lines and the rows, followed
// by depth fills at points in and around the grid.
#include <cmath>
#include <sstream>

#include "cull/cull.h"
#include "fuzz_common.h"
#include "grid/depthgrid.h"
#include "grid/esrigrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in{std::string(fuzz::text(data, size))};
  sv::EsriReader r(in, "pac_bathy.asc");
  sv::EsriHeader h;
  sv::DepthGrid g;
  try {
    h = r.read_header();
    g.ints = r.read_body(h);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "\"pac_bathy.asc\"");
    return 0;
  }
  FUZZ_CHECK(h.ncols >= 0 && h.nrows >= 0);
  FUZZ_CHECK(g.ints.size() == static_cast<size_t>(h.ncols) * static_cast<size_t>(h.nrows));
  g.whole = {h.ncols, h.nrows, h.lonmin, h.latmin, h.llint, h.llint};
  g.cols = h.ncols;
  g.rows = h.nrows;
  g.nodata = h.nodata;

  // Fills at the nodes, between them and outside, wherever the header puts them.
  const double fx[] = {-1.5, -0.5, 0.0, 0.25, 0.5, 1.0, 2.75, 1e3, -1e30, NAN};
  for (double ax : fx)
    for (double ay : fx) {
      const double lon = h.lonmin + ax * h.llint * h.ncols;
      const double lat = h.latmin + ay * h.llint * h.nrows;
      const int32_t depth = g.depth(lat, lon);
      (void)depth;
    }
  return 0;
}
