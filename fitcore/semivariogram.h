// The semivariogram file that lagbin writes and fitgram and drawgram read:
// a count line, then one free-format line per lag bin (lag in km,
// semivariance, number of pairs), lags increasing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/freeformat.h"

namespace sv {

struct Semivariogram {
  int32_t mcor = 0;         // the count as the file gives it (may be 0 or negative)
  std::vector<float> xlag;  // entry i of the file (1-based) is element i - 1
  std::vector<float> svar;
  // Pair counts: lagbin counts pairs in 64 bits, and long lags of large
  // tables pass 2^31. All 0 when read with lag_and_svar_only.
  std::vector<int64_t> nbin;

  // Entry i, 1-based, as the dialogue and the fit count them.
  float lag(int32_t i) const { return xlag[static_cast<size_t>(i - 1)]; }
  float value(int32_t i) const { return svar[static_cast<size_t>(i - 1)]; }
  int64_t pairs(int32_t i) const { return nbin[static_cast<size_t>(i - 1)]; }
};

// Reads the count and then that many entries, each a fresh free-format read
// (the rest of its last line ignored). With lag_and_svar_only an entry is
// just lag and semivariance, so the pair column may be missing. A file that
// ends early is a Failure naming the file and line.
Semivariogram read_semivariogram(FreeReader& in, bool lag_and_svar_only = false);
Semivariogram read_semivariogram(const std::string& path, bool lag_and_svar_only = false);

}  // namespace sv
