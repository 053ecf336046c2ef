// gridkrig's input: scattered samples in the waters round Long Island, each
// a draw of a field of gridkrig's own model plus noise of its stated size.
#pragma once
#include "demo/options.h"
#include "demo/random.h"

namespace demo {

// Writes the samples at opt.krig_path (by default beside opt.out, where
// gridkrig looks) and krig_truth.txt, the noise-free field at each distinct
// sample, into opt.out; counts the lines and duplicates into t.
void write_krig(const Options& opt, Truth& t, Rng& rng);

}  // namespace demo
