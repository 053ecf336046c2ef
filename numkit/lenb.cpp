/*
 * Passes the field to the shared core, returning its answer.
 */
#include "numkit/lenb.h"

#include "numkit/detail/text_core.h"

namespace numkit {

int lenb(const char* text, int len) { return detail::lenb_core(text, len); }

}  // namespace numkit
