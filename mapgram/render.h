// Pages rendered to images by Ghostscript, started directly with an argument
// vector (no shell) and in its safe mode.
#pragma once
#include <string>

namespace sv::mapgram {

struct Raster {
  const char* device = "png16m";  // "ppmraw" gives an image that is easy to read back
  int dpi = 100;
  bool smooth = true;  // anti-aliased text and lines
};

// Renders the first page of `page` into `image`. `scratch` is a private folder
// for Ghostscript's messages. A Failure with Ghostscript's first message when
// it cannot be started or does not succeed.
void render(const std::string& page, const std::string& image, const Raster& raster, const std::string& scratch);

}  // namespace sv::mapgram
