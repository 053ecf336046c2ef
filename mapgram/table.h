// The tables mapgram draws: cull's culled table and gridkrig's output, told
// apart by their content, and the one value of each sample that colours it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/freeformat.h"

namespace sv::mapgram {

enum class Kind { culled, kriged };

// What a map can colour its points by.
// `column`: a plain table's value column (read by the samples' reader).
enum class Value { gs, depth, filtered, measured, column };

// Every column the map may need, one entry per sample in file order.
struct Table {
  Kind kind = Kind::culled;
  std::vector<double> lon, lat;
  // Culled table: grain size and depth; gridkrig's output: filtered and measured.
  std::vector<float> first, second;
};

// Reads a whole table, recognising its kind from the first line: the culled
// table's header, or a record of five numbers. Anything else, an empty file,
// a table without samples, a number that does not read, a position or value
// that is not finite, a latitude beyond the poles or a longitude beyond a
// turn either way is a Failure naming file and line.
Table read_table(sv::FreeReader& in);
Table read_table(const std::string& path);

// The value a map of this kind shows when none is asked for, and whether a
// value belongs to the kind.
Value default_value(Kind kind);
bool fits(Kind kind, Value v);
std::optional<Value> value_named(std::string_view name);
const char* value_name(Value v);
const char* kind_name(Kind kind);

// The samples to draw: position and value, -99 left out and counted.
struct Points {
  std::vector<double> lon, lat;
  std::vector<double> value;
  long missing = 0;  // samples whose value is -99
};
Points pick(const Table& t, Value v);

// The colour range the map's palette spans: both columns of gridkrig's output
// (so the measured and the filtered map share one scale), else the value's own
// column, -99 left out. Equal ends are widened so the range is never empty.
struct Range {
  float lo = 0, hi = 1;
};
Range value_range(const Table& t, Value v);

}  // namespace sv::mapgram
