// Lag selection: which entries of the semivariogram file the fit uses.
#pragma once
#include <cstdint>
#include <vector>

#include "fitcore/semivariogram.h"

namespace sv::fitcore {

// The lags of one selection, entry nst..mcmax of the file: element i - 1
// holds selected lag i (the fit's indexing).
struct Selection {
  int32_t nst = 1;
  int32_t n = 0;
  std::vector<float> x;        // xlag(nst + i - 1)
  std::vector<float> data;     // svar(nst + i - 1)
  std::vector<int64_t> pairs;  // nbin(nst + i - 1)
};

// Index of the last entry before the first lag beyond xlmax (mcor itself
// when no lag goes beyond it, or when mcor < 1). The search stops at the
// first lag beyond, so an unsorted file is cut there.
int32_t find_mcmax(const Semivariogram& s, float xlmax);

// Entries nst..mcmax; empty when nst > mcmax. The caller keeps nst >= 1.
Selection select_lags(const Semivariogram& s, int32_t nst, int32_t mcmax);

}  // namespace sv::fitcore
