// Fixed-length text fields: every copy of lenb and lens shares these.
#pragma once
#include <cstdint>

namespace numkit::detail {

// Position (1-based) of the last character that is not a blank; 0 if none.
// Only code 32 counts as a blank.
inline int32_t lenb_core(const char* text, int32_t len) {
  for (int32_t i = len; i >= 1; --i)
    if (text[i - 1] != ' ') return i;
  return 0;
}

}  // namespace numkit::detail
