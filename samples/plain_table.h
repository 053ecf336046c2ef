// One reader of sample tables for every program that reads samples: the
// culled table (known by its header) or a plain table of positions and
// values, comma-, tab- or blank-separated, with a header line naming its
// columns or none (the columns then given by number). The options that
// choose the column, the missing-value mark and the transform are declared
// here once, so that every program spells them alike.
#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "samples/table.h"

namespace sv::samples {

enum class Transform { none, log, logit };

struct TableOptions {
  std::string value;                 // the column analysed; "" = gs of the culled table
  std::vector<std::string> columns;  // LON,LAT,VALUE[,DEPTH]: names or 1-based numbers
  bool elevation = false;            // the depth column holds elevations, negative below sea level
  std::optional<double> nodata;      // a value marking "no value" (-99 in the culled table)
  Transform transform = Transform::none;
  std::optional<double> clamp;  // logit: 0 and 100 moved to EPS and 100 - EPS
  // Whether any option was given: without one the culled table is read as
  // it always was.
  bool given() const {
    return !value.empty() || !columns.empty() || elevation || nodata || transform != Transform::none || clamp;
  }
};

// Declares --value, --columns, --elevation, --nodata, --transform and
// --clamp on app, storing into o; slips end the parse with status 2.
// A program that has a --value of its own (mapgram) leaves it out.
void add_table_options(CLI::App& app, TableOptions& o, bool with_value = true);

// "none", "log" or "logit".
std::string transform_name(Transform t);
// The transform and its inverse (logit on a percentage: log(p / (100 - p))).
double forward(Transform t, double v);
double inverse(Transform t, double v);

// What a program says of the column it analysed: its name as the table has it.
struct TableInfo {
  std::string value = "gs";
  size_t missing = 0;  // records left out for want of a value
};

// The samples of a table, their value on the analysed scale (transformed
// when asked). Without options: read_table itself. Records without a value
// are left out and counted, said once on standard error. A Failure naming
// file and line for bad data; a UsageFailure for an option naming a column
// the table lacks.
Samples read_samples(const std::string& path, const TableOptions& o, TableInfo* info = nullptr);

}  // namespace sv::samples
