// mapgram's command line: the table or grid, and what the page shows.
#pragma once

#include "mapgram/mapgram.h"

namespace CLI {
class App;
}

namespace sv::mapgram {

// Declares TABLE and the options on app; an option that is given sets its
// field of `o`, one that is not leaves the default of the kind of input. A
// value outside its list, or a region that is no W/E/S/N, ends the parse.
void declare_options(CLI::App& app, Options& o);

}  // namespace sv::mapgram
