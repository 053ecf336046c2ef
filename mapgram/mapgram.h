// mapgram: a map page of the samples of a culled table, or of gridkrig's
// output, coloured by one of their values.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>

#include "samples/plain_table.h"
#include "table.h"

namespace sv::mapgram {

struct Options {
  std::string table;                   // a table, or a grid
  std::optional<std::string> value;    // gs|depth|filtered|measured; by default the kind's own
  std::optional<std::string> region;   // W/E/S/N; by default the samples' extent
  std::optional<std::string> title;    // by default the value and the table's name
  std::optional<std::string> z_name;   // what gridkrig's z is, with its unit; by default grain size in phi
  std::optional<std::string> samples;  // over a grid: a table whose samples are drawn as dots
  std::optional<std::string> palette;  // a grid's: sequential|grain; by default from the grid's name of z
  std::string output = "map.ps";
  std::string png;  // also rendered to PNG when not empty
  // A plain table's columns, missing values and transform (its column is --value).
  sv::samples::TableOptions table_options;
};

std::string default_title(const std::string& table, Value v);

// A file name as one word of a shell command line (the viewer's command goes
// through the shell): quoted when it holds anything but plain characters, and
// never taken for an option.
std::string shell_word(const std::string& name);

// The default title of a grid's map: what z is and the file's name.
std::string default_grid_title(const std::string& grid, const std::string& quantity);

// Reads the table (or grid), draws the page into a private folder and puts it in place
// whole, then the PNG when asked. Progress lines go to `screen`. The page is
// not shown here: main does that.
void run(const Options& o, std::ostream& screen);

}  // namespace sv::mapgram
