#include "semivariogram.h"

namespace sv {

Semivariogram read_semivariogram(FreeReader& in, bool lag_and_svar_only) {
  Semivariogram s;
  in.read(s.mcor);
  // Grown entry by entry: a count far beyond what the file holds ends at the
  // end of the file instead of reserving memory for it.
  for (int32_t i = 0; i < s.mcor; ++i) {
    float x, y;
    int64_t n = 0;
    if (lag_and_svar_only)
      in.read(x, y);
    else
      in.read(x, y, n);
    s.xlag.push_back(x);
    s.svar.push_back(y);
    s.nbin.push_back(n);
  }
  return s;
}

Semivariogram read_semivariogram(const std::string& path, bool lag_and_svar_only) {
  FreeReader in(path);
  return read_semivariogram(in, lag_and_svar_only);
}

}  // namespace sv
