/*
 * Narrows the semivariogram's 1-based entries to the run the fit uses: find_mcmax gives the last
 * usable entry, and select_lags copies everything from nst up to it.
 */
#include "fitcore/lags.h"

namespace sv::fitcore {

int32_t find_mcmax(const Semivariogram& s, float xlmax) {
  if (s.mcor < 1) return s.mcor;
  for (int32_t i = 1; i <= s.mcor; ++i)
    if (s.lag(i) > xlmax) return i - 1;
  return s.mcor;
}

Selection select_lags(const Semivariogram& s, int32_t nst, int32_t mcmax) {
  Selection sel;
  sel.nst = nst;
  // Both ends count: nst 3 and mcmax 7 give n = 5.
  sel.n = mcmax - nst + 1;
  for (int32_t i = 1; i <= sel.n; ++i) {
    int32_t e = nst + i - 1;
    sel.x.push_back(s.lag(e));
    sel.data.push_back(s.value(e));
    sel.pairs.push_back(s.pairs(e));
  }
  if (sel.n < 0) sel.n = 0;
  return sel;
}

}  // namespace sv::fitcore
