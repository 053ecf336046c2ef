/*
 * Reads the culled table into parallel columns, drops records marked -99 and writes the table's
 * lines. read_table fails at the first bad record, so what it returns has finite positions and
 * grain sizes; a -99 is finite, passes, and stays until a drop function is called. Reader and
 * writer share one header text: is_culled_header compares names taken from culled_header.
 */
#include "samples/table.h"

#include <cmath>

#include "console/format.h"

namespace sv::samples {

namespace {
constexpr const char* kSep = ", ";
}  // namespace

Samples read_table(const std::string& path) {
  FreeReader r(path);
  std::string header;
  if (!r.next_line(header)) r.fail("end of input where the header line was expected");
  Samples s;
  CulledRecord c;
  while (read_record(r, c)) {
    // Such a record would pair with nothing or turn its bins into NaN
    // without a word.
    if (!std::isfinite(c.lat) || !std::isfinite(c.lon))
      r.fail("position " + num(c.lat) + " " + num(c.lon) + " is not finite");
    // NaN compares false with both limits, so the finite test has to come first. The limits
    // themselves pass: 90 and 360 are accepted.
    if (c.lat < -90.0 || c.lat > 90.0) r.fail("latitude " + num(c.lat) + " lies beyond the poles");
    if (c.lon < -360.0 || c.lon > 360.0) r.fail("longitude " + num(c.lon) + " lies outside -360 to 360");
    if (!std::isfinite(c.gs)) r.fail("grain size " + num(c.gs) + " is not finite");
    s.lat.push_back(c.lat);
    s.lon.push_back(c.lon);
    s.depth.push_back(c.depth);
    s.gs.push_back(c.gs);
  }
  return s;
}

namespace {
// Keeps the records that keep(i) accepts, in order; returns how many went.
template <class Keep>
size_t keep_records(Samples& s, Keep keep) {
  // Compacts in place: kept never exceeds i, so keep(i) still reads an untouched record. If record
  // 1 of four goes, 2 and 3 move to 1 and 2 and the resizes cut the columns to 3.
  size_t kept = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!keep(i)) continue;
    s.lat[kept] = s.lat[i];
    s.lon[kept] = s.lon[i];
    s.depth[kept] = s.depth[i];
    s.gs[kept] = s.gs[i];
    ++kept;
  }
  const size_t dropped = s.size() - kept;
  s.lat.resize(kept);
  s.lon.resize(kept);
  s.depth.resize(kept);
  s.gs.resize(kept);
  return dropped;
}
}  // namespace

size_t drop_missing_depths(Samples& s) {
  return keep_records(s, [&](size_t i) { return s.depth[i] != -99; });
}

size_t drop_missing_grain_sizes(Samples& s) {
  return keep_records(s, [&](size_t i) { return !missing_grain_size(s.gs[i]); });
}

std::string culled_header() { return R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"; }

void append_position(std::string& line, double lat, double lon, int32_t depth) {
  line += fixed(lat, 8, 5);
  line += kSep;
  line += fixed(lon, 10, 5);
  line += kSep;
  line += integer(depth, 4);
}

void append_composition(std::string& line, int32_t gravel, int32_t sand, int32_t mud, int32_t clay, float gs,
                        float sort) {
  for (int32_t v : {gravel, sand, mud, clay}) {
    line += integer(v, 3);
    line += kSep;
  }
  line += fixed(gs, 5, 1);
  line += kSep;
  line += fixed(sort, 5, 1);
}

std::string format_culled(const CulledRecord& r) {
  std::string s;
  // 26 characters of position and depth, 2 of separator, 32 of composition.
  s.reserve(60);
  append_position(s, r.lat, r.lon, r.depth);
  s += kSep;
  append_composition(s, r.gravel, r.sand, r.mud, r.clay, r.gs, r.sort);
  return s;
}

namespace {

// A run of separators counts as one and gives no empty name; a separator inside quotes still
// splits.
std::vector<std::string> column_names(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !is_separator(line[j])) ++j;
    if (j > i) {
      std::string name(line.substr(i, j - i));
      std::erase(name, '"');
      out.push_back(name);
    }
    i = j;
  }
  return out;
}

}  // namespace

bool is_culled_header(std::string_view line) {
  // Built once, at the first call. Order and case of the names count.
  static const std::vector<std::string> want = column_names(culled_header());
  return column_names(line) == want;
}

}  // namespace sv::samples
