/*
 * Binds the three file options to the fields of Files, so parsing overwrites them and an option
 * left out keeps its default name.
 */
#include "cull/options.h"

#include <CLI/CLI.hpp>

namespace sv::cull {

void declare_options(CLI::App& app, Files& files) {
  app.add_option("--grid", files.grid, "the bathymetry grid to read")->type_name("FILE")->capture_default_str();
  app.add_option("--input", files.input, "the sample table to read")->type_name("FILE")->capture_default_str();
  app.add_option("--output", files.output, "the culled table to write")->type_name("FILE")->capture_default_str();
}

}  // namespace sv::cull
