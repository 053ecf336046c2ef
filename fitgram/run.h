// The whole dialogue of fitgram: file and lag selection, the fit and its
// steps, the result page, and the restarts.
#pragma once
#include "console/dialogue.h"

namespace sv::fitgram {

// Runs one session on the dialogue's streams; ends normally when the user
// declines "start again?". End of input or a bad number is a Failure.
void run(Dialogue& dlg);

}  // namespace sv::fitgram
