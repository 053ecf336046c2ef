/*
 * Turns a culled table or gridkrig's output into parallel columns, and those into the points and
 * the colour range of one value. read_table tells the kind from the first line that holds a token
 * and checks each record before storing it, so lon, lat, first and second stay equally long and
 * can be indexed together. The caller then chooses a Value, tests it with fits, and hands it to
 * pick and value_range, which both find its data through column.
 */
#include "table.h"

#include <algorithm>
#include <cmath>

#include "console/failure.h"
#include "console/format.h"
#include "samples/table.h"

namespace sv::mapgram {

namespace {

// The views point into the caller's line and hold only while its buffer is unchanged. A run of
// separators gives no empty token, so an empty field vanishes instead of keeping its place.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && sv::is_separator(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !sv::is_separator(line[j])) ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

constexpr size_t kKrigedColumns = 5;

void check_position(const sv::FreeReader& in, double lon, double lat) {
  if (!std::isfinite(lon) || !std::isfinite(lat))
    in.fail("position " + sv::num(lon) + " " + sv::num(lat) + " is not finite");
  if (lat < -90 || lat > 90) in.fail("latitude " + sv::num(lat) + " lies beyond the poles");
  if (lon < -360 || lon > 360) in.fail("longitude " + sv::num(lon) + " lies outside -360 to 360");
}

// The missing mark -99 is finite and passes here; it stays in the table until pick or value_range
// skips it.
void check_value(const sv::FreeReader& in, const char* what, float v) {
  if (!std::isfinite(v)) in.fail(std::string(what) + " " + sv::num(v) + " is not finite");
}

void read_culled(sv::FreeReader& in, Table& t) {
  samples::CulledRecord r;
  while (samples::read_record(in, r)) {
    check_position(in, r.lon, r.lat);
    check_value(in, "grain size", r.gs);
    t.lon.push_back(r.lon);
    t.lat.push_back(r.lat);
    t.first.push_back(r.gs);
    t.second.push_back(static_cast<float>(r.depth));
  }
}

void add_kriged(const sv::FreeReader& in, Table& t, double x, double y, float ave, float z) {
  check_position(in, x, y);
  check_value(in, "filtered value", ave);
  check_value(in, "measured value", z);
  t.lon.push_back(x);
  t.lat.push_back(y);
  t.first.push_back(ave);
  t.second.push_back(z);
}

}  // namespace

Table read_table(sv::FreeReader& in) {
  Table t;
  std::string line;
  std::vector<std::string_view> first;
  // Blank lines before the first record or header are skipped. `first` views `line`, so the line
  // must stay as it is until the tokens have been parsed below.
  do {
    if (!in.next_line(line)) sv::fail_at(in.name(), in.line_number(), "no samples");
    first = tokens(line);
  } while (first.empty());

  if (samples::is_culled_header(line)) {
    t.kind = Kind::culled;
    read_culled(in, t);
    if (t.lon.empty()) throw sv::Failure(sv::quoted_name(in.name()) + ": no samples after the header line");
    return t;
  }

  // Parsing stops at the first token that is no number, so v is complete only when `numbers` is
  // still true. v[2], the d column, is read but not stored.
  float v[kKrigedColumns];
  bool numbers = first.size() == kKrigedColumns;
  for (size_t i = 0; numbers && i < kKrigedColumns; ++i) numbers = sv::parse_value(first[i], v[i]);
  if (!numbers)
    in.fail(sv::quote(line) +
            " is neither the header of a culled table nor a line of gridkrig's output"
            " (x y d filtered measured)");
  t.kind = Kind::kriged;
  add_kriged(in, t, v[0], v[1], v[3], v[4]);
  float x, y, d, ave, z;
  while (in.try_read(x, y, d, ave, z)) add_kriged(in, t, x, y, ave, z);
  return t;
}

Table read_table(const std::string& path) {
  sv::FreeReader in(path);
  return read_table(in);
}

Value default_value(Kind kind) { return kind == Kind::culled ? Value::gs : Value::filtered; }

bool fits(Kind kind, Value v) {
  return kind == Kind::culled ? (v == Value::gs || v == Value::depth) : (v == Value::filtered || v == Value::measured);
}

std::optional<Value> value_named(std::string_view name) {
  for (Value v : {Value::gs, Value::depth, Value::filtered, Value::measured})
    if (name == value_name(v)) return v;
  return std::nullopt;
}

const char* value_name(Value v) {
  switch (v) {
    case Value::gs:
      return "gs";
    case Value::depth:
      return "depth";
    case Value::filtered:
      return "filtered";
    case Value::measured:
      return "measured";
    case Value::column:
      return "value";
  }
  return "";
}

const char* kind_name(Kind kind) { return kind == Kind::culled ? "a culled table" : "gridkrig's output"; }

namespace {
// The kind is not looked at: depth and measured both mean `second`, so a value must suit the table
// before it comes here.
const std::vector<float>& column(const Table& t, Value v) {
  return (v == Value::gs || v == Value::filtered) ? t.first : t.second;
}
constexpr float kMissing = -99.0f;
}  // namespace

Points pick(const Table& t, Value v) {
  const auto& col = column(t, v);
  Points p;
  for (size_t i = 0; i < col.size(); ++i) {
    if (col[i] == kMissing) {
      ++p.missing;
      continue;
    }
    p.lon.push_back(t.lon[i]);
    p.lat.push_back(t.lat[i]);
    p.value.push_back(col[i]);
  }
  return p;
}

Range value_range(const Table& t, Value v) {
  float lo = INFINITY, hi = -INFINITY;
  auto take = [&](const std::vector<float>& col) {
    for (float x : col)
      if (x != kMissing && std::isfinite(x)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  };
  if (t.kind == Kind::kriged) {
    take(t.first);
    take(t.second);
  } else {
    take(column(t, v));
  }
  // With nothing usable, lo is still +infinity and hi -infinity, and the range falls back to 0 to
  // 1.
  if (!(lo <= hi)) return {0, 1};
  // A single value gets 5% of its size each side, but at least 0.5: 40 gives 38 to 42, and 2 gives
  // 1.5 to 2.5.
  if (lo == hi) {
    const float pad = std::max(0.5f, std::abs(lo) * 0.05f);
    return {lo - pad, hi + pad};
  }
  return {lo, hi};
}

}  // namespace sv::mapgram
