// Length of a blank-padded text field without its trailing blanks.
#pragma once

namespace numkit {

// Position (1-based) of the last character of text[0..len) that is not a
// blank (code 32; tabs count as characters); 0 for an all-blank field or a
// declared length below 1.
int lenb(const char* text, int len);

}  // namespace numkit
