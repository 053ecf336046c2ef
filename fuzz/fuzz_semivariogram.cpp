// fitgram's semivariogram file reader in both of its modes, and the lag
// selection that works on what it read.
#include <sstream>

#include "fitcore/lags.h"
#include "fitcore/semivariogram.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool lag_and_svar_only : {false, true}) {
    std::istringstream in{std::string(fuzz::text(data, size))};
    sv::FreeReader r(in, "sv.txt");
    sv::Semivariogram s;
    try {
      s = sv::read_semivariogram(r, lag_and_svar_only);
    } catch (const sv::Failure& e) {
      fuzz::check_failure(e, "sv.txt");
      continue;
    }
    const size_t n = s.mcor > 0 ? static_cast<size_t>(s.mcor) : 0;
    FUZZ_CHECK(s.xlag.size() == n && s.svar.size() == n && s.nbin.size() == n);

    // Every maximum lag gives an index within the file; every start index
    // the dialogue accepts gives that many lags.
    for (float xlmax : {-1.0f, 0.0f, 1.0f, 50.0f, 1e30f}) {
      const int32_t mcmax = sv::fitcore::find_mcmax(s, xlmax);
      FUZZ_CHECK(mcmax <= s.mcor);
      FUZZ_CHECK(s.mcor < 1 ? mcmax == s.mcor : mcmax >= 0);
      for (int32_t nst = 1; nst <= mcmax && nst <= 3; ++nst) {
        const auto sel = sv::fitcore::select_lags(s, nst, mcmax);
        FUZZ_CHECK(sel.n == mcmax - nst + 1);
        FUZZ_CHECK(sel.x.size() == static_cast<size_t>(sel.n) && sel.data.size() == sel.x.size());
      }
    }
  }
  return 0;
}
