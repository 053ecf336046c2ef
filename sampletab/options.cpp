/*
 * Binds the two options to the strings in Files, so the caller's object must outlive parsing by
 * app.
 */
#include "sampletab/options.h"

#include <CLI/CLI.hpp>

namespace sv::sampletab {

void declare_options(CLI::App& app, Files& files) {
  app.add_option("--input", files.input, "the raw extract to read")->type_name("FILE")->capture_default_str();
  app.add_option("--output", files.output, "the sample table to write")->type_name("FILE")->capture_default_str();
}

}  // namespace sv::sampletab
