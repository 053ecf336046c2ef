// The texts of --region and --spacing, and the node layout they give: the
// input split at its first newline into the two.
#include <cmath>

#include "fuzz_common.h"
#include "grid/nodes.h"
#include "grid/region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all = fuzz::text(data, size);
  const size_t cut = all.find('\n');
  const std::string_view region_text = all.substr(0, cut);
  const std::string spacing_text(cut == std::string_view::npos ? "1m" : all.substr(cut + 1));
  sv::Region r;
  const std::string why = sv::check_region(region_text, &r);
  sv::Region parsed;
  bool ok = false;
  try {
    parsed = sv::parse_region(region_text);
    ok = true;
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "--region");
  }
  // The check and the parse agree.
  FUZZ_CHECK(ok == why.empty());
  if (!ok) return 0;
  FUZZ_CHECK(parsed.w < parsed.e && parsed.s < parsed.n && parsed.e - parsed.w <= 360);
  FUZZ_CHECK(parsed.s >= -90 && parsed.n <= 90);
  // Written back, the region reads as itself.
  const sv::Region again = sv::parse_region(sv::region_text(parsed));
  FUZZ_CHECK(again.w == parsed.w && again.e == parsed.e && again.s == parsed.s && again.n == parsed.n);
  try {
    const sv::Spacing sp = sv::parse_spacing(spacing_text);
    FUZZ_CHECK(std::isfinite(sp.dx) && sp.dx > 0 && std::isfinite(sp.dy) && sp.dy > 0);
    const sv::NodeLayout l = sv::node_layout(parsed, sp);
    FUZZ_CHECK(l.nx >= 2 && l.ny >= 2 && static_cast<double>(l.nodes()) <= sv::kMaxNodes);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "--spacing");
  }
  return 0;
}
