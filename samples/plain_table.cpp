#include "samples/plain_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"

namespace sv::samples {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view f) {
  size_t a = 0, b = f.size();
  while (a < b && (f[a] == ' ' || f[a] == '\t' || f[a] == '\r' || f[a] == '\n')) ++a;
  while (b > a && (f[b - 1] == ' ' || f[b - 1] == '\t' || f[b - 1] == '\r' || f[b - 1] == '\n')) --b;
  std::string s(f.substr(a, b - a));
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return s;
}

// The fields of a line: between commas or tabs each field kept, an empty
// one too (a missing value); between blanks the runs of blanks are one
// separator. A double-quoted field may hold the separator.
std::vector<std::string> fields(std::string_view line, char sep) {
  std::vector<std::string> out;
  if (sep == ' ') {
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i >= line.size()) break;
      size_t j = i;
      bool q = false;
      while (j < line.size() && (q || !(line[j] == ' ' || line[j] == '\t' || line[j] == '\r'))) {
        if (line[j] == '"') q = !q;
        ++j;
      }
      out.push_back(trim(line.substr(i, j - i)));
      i = j;
    }
    return out;
  }
  size_t i = 0;
  bool q = false;
  for (size_t j = 0; j <= line.size(); ++j) {
    if (j < line.size() && line[j] == '"') q = !q;
    if (j == line.size() || (!q && line[j] == sep)) {
      out.push_back(trim(line.substr(i, j - i)));
      i = j + 1;
    }
  }
  return out;
}

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// A comment line, as GMT writes them: '#' first.
bool comment(std::string_view line) {
  const size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && line[i] == '#';
}

bool number(const std::string& f) {
  double v;
  return !f.empty() && parse_value(f, v);
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

std::string transform_name(Transform t) {
  switch (t) {
    case Transform::log: return "log";
    case Transform::logit: return "logit";
    default: return "none";
  }
}

double forward(Transform t, double v) {
  switch (t) {
    case Transform::log: return std::log(v);
    case Transform::logit: return std::log(v / (100.0 - v));
    default: return v;
  }
}

double inverse(Transform t, double v) {
  switch (t) {
    case Transform::log: return std::exp(v);
    case Transform::logit: return 100.0 / (1.0 + std::exp(-v));
    default: return v;
  }
}

void add_table_options(CLI::App& app, TableOptions& o, bool with_value) {
  if (with_value)
    app.add_option("--value", o.value,
                   "the column analysed: gs (default), g, s, m, c or sort of the culled table, a column's name in a "
                   "plain table")
        ->type_name("NAME");
  app.add_option_function<std::string>(
         "--columns",
         [&o](const std::string& text) {
           std::vector<std::string> c;
           for (std::string_view t : option_tokens(text)) c.push_back(trim(t));
           if (c.size() != 3 && c.size() != 4)
             option_error("--columns", "wants 3 or 4 columns (LON,LAT,VALUE[,DEPTH]), not " + quote(text));
           for (const std::string& n : c)
             if (n.empty() || n == "0") option_error("--columns", quote(text) + ": a column is a name or a number from 1");
           o.columns = c;
         },
         "longitude, latitude, value and optionally depth columns of a plain table: names, or numbers from 1 for a "
         "table without a header line")
      ->type_name("LON,LAT,VALUE[,DEPTH]");
  app.add_flag("--elevation", o.elevation,
               "the depth column holds elevations, negative below sea level (depth is their negative)");
  add_value<double>(app, "--nodata", o.nodata, "a value that marks no value (default -99 in the culled table)",
                    [](double v) { return std::isfinite(v) ? "" : "must be a finite number"; })
      ->type_name("VALUE");
  app.add_option_function<std::string>(
         "--transform",
         [&o](const std::string& text) {
           const std::string t = lower(trim(text));
           if (t == "log")
             o.transform = Transform::log;
           else if (t == "logit")
             o.transform = Transform::logit;
           else
             option_error("--transform", quote(text) + " is neither log nor logit");
         },
         "analyse log(value) (values > 0) or logit(value) = log(value / (100 - value)) for a percentage in (0, 100)")
      ->type_name("log|logit");
  add_value<double>(app, "--clamp", o.clamp,
                    "with --transform logit: percentages below EPS or above 100 - EPS (0 and 100) moved to EPS and "
                    "100 - EPS instead of refused",
                    [](double v) { return v > 0 && v < 50 ? "" : "must lie in (0, 50)"; })
      ->type_name("EPS");
}

Samples read_samples(const std::string& path, const TableOptions& o, TableInfo* info) {
  if (!o.given()) {
    if (info) *info = TableInfo{};
    return read_table(path);
  }
  if (o.clamp && o.transform != Transform::logit) throw UsageFailure("--clamp needs --transform logit");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted_name(path));
  std::string first;
  long line_no = 0;
  // The first line that is neither blank nor a comment: the header, or the
  // first record. The comment just before a first record may name the
  // columns, as GMT writes them ("# lon lat mud").
  std::string last_comment;
  while (std::getline(in, first)) {
    ++line_no;
    if (line_no == 1) strip_byte_order_mark(first);
    if (comment(first)) {
      last_comment = first.substr(first.find('#') + 1);
      first.clear();
      continue;
    }
    if (!blank(first)) break;
    first.clear();
  }
  if (blank(first)) fail_at(path, 0, "no header line and no record");
  const char sep = first.find(',') != std::string::npos ? ',' : first.find('\t') != std::string::npos ? '\t' : ' ';
  std::vector<std::string> head = fields(first, sep);
  const bool culled = is_culled_header(first);
  bool headerless = std::all_of(head.begin(), head.end(), number);
  // The record read, when the first line was one (no header, or the header in a comment).
  const bool first_is_record = headerless;
  if (headerless && !last_comment.empty()) {
    const std::vector<std::string> named = fields(last_comment, sep == ',' ? ',' : ' ');
    if (named.size() == head.size() && std::none_of(named.begin(), named.end(), number)) {
      head = named;
      headerless = false;
    }
  }
  std::vector<std::string> names;
  for (const std::string& h : head) names.push_back(lower(h));

  // A column by its --columns entry or --value: a number from 1 or a name.
  auto column = [&](const std::string& what, const std::string& given) -> size_t {
    if (all_digits(given)) {
      const size_t k = std::stoul(given);
      if (k < 1 || k > head.size())
        throw UsageFailure(what + " " + given + ": " + quoted_name(path) + " has " + std::to_string(head.size()) +
                           " columns");
      return k - 1;
    }
    if (headerless)
      throw UsageFailure(what + " " + quote(given) + ": " + quoted_name(path) +
                         " has no header line; give the columns as numbers from 1");
    const auto it = std::find(names.begin(), names.end(), lower(given));
    if (it == names.end())
      throw UsageFailure(what + " " + quote(given) + ": " + quoted_name(path) + " has no such column (it has " +
                         joined(head) + ")");
    return static_cast<size_t>(it - names.begin());
  };
  auto by_name = [&](std::initializer_list<const char*> want) -> std::optional<size_t> {
    if (headerless) return std::nullopt;
    for (const char* w : want)
      if (const auto it = std::find(names.begin(), names.end(), w); it != names.end())
        return static_cast<size_t>(it - names.begin());
    return std::nullopt;
  };
  const bool listed = !o.columns.empty();
  size_t lon_c = 0, lat_c = 0, val_c = 0;
  std::optional<size_t> depth_c;
  if (listed) {
    lon_c = column("--columns", o.columns[0]);
    lat_c = column("--columns", o.columns[1]);
  } else {
    const auto lo = by_name({"lon", "longitude", "x"}), la = by_name({"lat", "latitude", "y"});
    if (!lo || !la)
      fail_at(path, line_no,
              std::string(headerless ? "no header line" : "no column named " + std::string(lo ? "lat, latitude or y"
                                                                                             : "lon, longitude or x")) +
                  "; name the columns with --columns LON,LAT,VALUE");
    lon_c = *lo;
    lat_c = *la;
  }
  std::string value_name;
  if (!o.value.empty()) {
    val_c = column("--value", o.value);
  } else if (listed) {
    val_c = column("--columns", o.columns[2]);
  } else if (culled) {
    val_c = column("--value", "gs");
  } else {
    throw UsageFailure(quoted_name(path) + " is no culled table: name the value column with --value NAME or --columns");
  }
  value_name = headerless ? "column " + std::to_string(val_c + 1) : head[val_c];
  if (listed && o.columns.size() == 4)
    depth_c = column("--columns", o.columns[3]);
  else
    depth_c = o.elevation ? by_name({"elevation", "elev", "z"}) : by_name({"depth", "waterdepth", "depth_m", "waterdepth_m"});
  const std::optional<double> nodata = o.nodata ? o.nodata : culled ? std::optional<double>(-99.0) : std::nullopt;

  Samples s;
  size_t missing = 0, numeric = 0;
  long bad_line = 0;
  std::string bad_text;
  auto take = [&](const std::string& line, long at) {
    const std::vector<std::string> f = fields(line, sep);
    const size_t need = std::max({lon_c, lat_c, val_c, depth_c.value_or(0)}) + 1;
    if (f.size() < need)
      fail_at(path, at, std::to_string(f.size()) + " fields where " + std::to_string(need) + " were wanted");
    double lat = 0, lon = 0;
    if (!parse_value(f[lat_c], lat) || !parse_value(f[lon_c], lon))
      fail_at(path, at, "position " + quote(f[lat_c]) + " " + quote(f[lon_c]) + " is not a latitude and longitude");
    if (!std::isfinite(lat) || !std::isfinite(lon))
      fail_at(path, at, "position " + num(lat) + " " + num(lon) + " is not finite");
    if (lat < -90.0 || lat > 90.0) fail_at(path, at, "latitude " + num(lat) + " lies beyond the poles");
    if (lon < -360.0 || lon > 360.0) fail_at(path, at, "longitude " + num(lon) + " lies outside -360 to 360");
    const std::string& vt = f[val_c];
    float v = 0;
    if (vt.empty()) {
      ++missing;
      return;
    }
    if (!parse_value(vt, v)) {
      if (bad_line == 0) {
        bad_line = at;
        bad_text = vt;
      }
      return;
    }
    if (std::isnan(v) || (nodata && static_cast<double>(v) == static_cast<double>(static_cast<float>(*nodata)))) {
      ++missing;
      return;
    }
    ++numeric;
    if (!std::isfinite(v)) fail_at(path, at, value_name + " " + num(v) + " is not finite");
    int32_t depth = -99;
    if (depth_c) {
      const std::string& dt = f[*depth_c];
      double d = 0;
      if (!dt.empty() && !(parse_value(dt, d))) fail_at(path, at, "depth " + quote(dt) + " is not a number");
      if (!dt.empty() && std::isfinite(d) && !(nodata && d == *nodata) && !(culled && d == -99.0)) {
        if (o.elevation) d = -d;
        if (std::fabs(d) > 2e9) fail_at(path, at, "depth " + num(d) + " is out of range");
        depth = static_cast<int32_t>(std::lround(d));
      }
    }
    double a = v;
    if (o.transform == Transform::log && !(a > 0))
      fail_at(path, at, "--transform log needs values above 0, not " + value_name + " " + num(v));
    if (o.transform == Transform::logit) {
      if (a < 0 || a > 100)
        fail_at(path, at, "--transform logit needs a percentage in (0, 100), not " + value_name + " " + num(v));
      if (o.clamp)
        a = std::clamp(a, *o.clamp, 100.0 - *o.clamp);
      else if (a == 0 || a == 100)
        fail_at(path, at,
                "--transform logit needs a percentage in (0, 100), not " + value_name + " " + num(v) +
                    " (--clamp EPS moves 0 and 100 inside)");
    }
    s.lat.push_back(lat);
    s.lon.push_back(lon);
    s.depth.push_back(depth);
    s.gs.push_back(o.transform == Transform::none ? v : static_cast<float>(forward(o.transform, a)));
  };
  if (first_is_record) take(first, line_no);
  std::string line;
  while (std::getline(in, line)) {
    ++line_no;
    if (!blank(line) && !comment(line)) take(line, line_no);
  }
  if (bad_line != 0) {
    if (numeric == 0) fail_at(path, bad_line, "column " + quote(value_name) + " is not numeric in any row (" + quote(bad_text) + ")");
    fail_at(path, bad_line, value_name + " " + quote(bad_text) + " is not a number");
  }
  if (missing > 0)
    std::cerr << quoted_name(path) << ": " << missing << (missing == 1 ? " record" : " records") << " without a value of "
              << value_name << " left out\n";
  if (info) *info = TableInfo{value_name, missing};
  return s;
}

}  // namespace sv::samples
