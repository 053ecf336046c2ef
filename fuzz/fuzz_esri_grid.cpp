// cull's ESRI ASCII grid reader: the six header lines and the rows, followed
// by depth fills at points in and around the grid.
#include <cmath>
#include <sstream>

#include "cull/cull.h"
#include "cull/esrigrid.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in{std::string(fuzz::text(data, size))};
  sv::EsriReader r(in, "pac_bathy.asc");
  sv::BathyGrid g;
  try {
    g.h = r.read_header();
    g.bgrid = r.read_body(g.h);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "\"pac_bathy.asc\"");
    return 0;
  }
  FUZZ_CHECK(g.h.ncols >= 0 && g.h.nrows >= 0);
  FUZZ_CHECK(g.bgrid.size() == static_cast<size_t>(g.h.ncols) * static_cast<size_t>(g.h.nrows));

  // Fills at the nodes, between them and outside, wherever the header puts them.
  const double fx[] = {-1.5, -0.5, 0.0, 0.25, 0.5, 1.0, 2.75, 1e3, -1e30, NAN};
  for (double ax : fx)
    for (double ay : fx) {
      const double lon = g.h.lonmin + ax * g.h.llint * g.h.ncols;
      const double lat = g.h.latmin + ay * g.h.llint * g.h.nrows;
      const int32_t depth = sv::grid_depth(g, lat, lon);
      (void)depth;
    }
  return 0;
}
