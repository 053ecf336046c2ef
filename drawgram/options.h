// drawgram's command line: files, title, axes and model lines as options.
#pragma once
#include "drawgram.h"

namespace CLI {
class App;
}

namespace sv::drawgram {

// Declares `drawgram [FILE...] --title TEXT --y YLS,NTICKS --x XLS,NTICKL
// --model N2,H2,Ko,nu` on app. Values are checked as the dialogue checks the
// answers (1 to 5 files, limits above 0, at most 300 ticks); a model's values
// must lie within the model's domain, and directions and angles are folded
// into [0, 180). A refused value ends the parse.
void declare_options(CLI::App& app, Answers& a);

}  // namespace sv::drawgram
