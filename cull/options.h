// cull's command line: the files, which default to the fixed names.
#pragma once
#include <string>

namespace CLI {
class App;
}

namespace sv::cull {

struct Files {
  std::string grid = "pac_bathy.asc", input = "pac_ext.data", output = "pac_ext_sf.txt";
};

// Declares --grid, --input and --output on app.
void declare_options(CLI::App& app, Files& files);

}  // namespace sv::cull
