// sampletab's command line: the files, which default to the fixed names.
#pragma once
#include <string>

namespace CLI {
class App;
}

namespace sv::sampletab {

struct Files {
  std::string input = "PAC_EXT.TXT", output = "pac_ext.data";
};

// Declares --input and --output on app.
void declare_options(CLI::App& app, Files& files);

}  // namespace sv::sampletab
