// gridkrig's command line: the files and the covariance, which default to
// the program's fixed ones.
#pragma once

#include "gridkrig/gridkrig.h"

namespace CLI {
class App;
}

namespace sv::gridkrig {

// Declares --input, --output, --sill and --decay on app; a sill or decay
// that is no positive number ends the parse.
void declare_options(CLI::App& app, Settings& set);

}  // namespace sv::gridkrig
