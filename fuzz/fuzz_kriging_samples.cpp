// gridkrig's sample reader, and a short run of passes over what it kept.
#include <cmath>
#include <set>
#include <sstream>
#include <utility>

#include "fuzz_common.h"
#include "gridkrig/gridkrig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in{std::string(fuzz::text(data, size))};
  sv::FreeReader r(in, "lishelf_rc.xyzgr");
  sv::gridkrig::Samples s;
  try {
    s = sv::gridkrig::read_samples(r);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "lishelf_rc.xyzgr");
    return 0;
  }
  const int32_t n = s.ndin();
  std::set<std::pair<float, float>> positions;
  for (int32_t i = 0; i < n; ++i) {
    FUZZ_CHECK(std::isfinite(s.weight[i]) && s.weight[i] > 0.0);
    FUZZ_CHECK(positions.emplace(s.xin[i], s.yin[i]).second);
  }
  // The passes draw every sample once each and krige from the earlier ones;
  // two passes over a small table keep this quick.
  if (n <= 200) {
    std::ostringstream console;
    const std::vector<float> zres = sv::gridkrig::run_passes(s, console, sv::gridkrig::Path::fast, 2);
    FUZZ_CHECK(zres.size() == 2 * static_cast<size_t>(n));
  }
  return 0;
}
