/*
 * Reads samples from delimited text, with the columns, no-data value and transform chosen on the
 * command line, and converts values to and from the analysed scale. With no table option given,
 * read_samples hands the path to read_table. Otherwise the first line that counts settles the
 * separator and names, columns() turns the options into field indices, and take() checks each
 * record before it appends to the parallel vectors of Samples. Missing and non-numeric values go
 * into a Tally, which summarise() judges after the last record, so that one message can speak for
 * the whole column.
 */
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
  // std::tolower is undefined for negative arguments other than EOF, hence the step through
  // unsigned char for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view f) {
  size_t a = 0, b = f.size();
  while (a < b && (f[a] == ' ' || f[a] == '\t' || f[a] == '\r' || f[a] == '\n')) ++a;
  while (b > a && (f[b - 1] == ' ' || f[b - 1] == '\t' || f[b - 1] == '\r' || f[b - 1] == '\n')) --b;
  std::string s(f.substr(a, b - a));
  // One matching pair of quotes goes, after the blanks outside it; blanks inside stay. The size
  // test keeps a lone quote from counting as both ends.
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
      // Inside quotes a blank does not end the field, so "mud content" stays whole; a quote never
      // closed runs to the end of the line.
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
  // j goes one past the last character so that the final field is stored too: "1,,3" gives three
  // fields with an empty middle one, and "1,2," gives three with an empty last one.
  for (size_t j = 0; j <= line.size(); ++j) {
    if (j < line.size() && line[j] == '"') q = !q;
    if (j == line.size() || (!q && line[j] == sep)) {
      out.push_back(trim(line.substr(i, j - i)));
      i = j + 1;
    }
  }
  return out;
}

// An empty line counts as blank, and so does the lone carriage return that a CRLF file leaves, as
// the file is opened in binary mode.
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

// A sign or a decimal point is enough to fail, so column() looks up "-1" or "1.5" as a name.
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
    case Transform::log:
      return "log";
    case Transform::logit:
      return "logit";
    default:
      return "none";
  }
}

// log needs v above 0 and logit needs v strictly between 0 and 100, or the result is not finite;
// analysed() checks both before it calls.
double forward(Transform t, double v) {
  switch (t) {
    case Transform::log:
      return std::log(v);
    case Transform::logit:
      return std::log(v / (100.0 - v));
    default:
      return v;
  }
}

// Undoes forward() up to rounding: a logit of 80 is log(80 / 20) = 1.386, and 100 / (1 +
// exp(-1.386)) = 100 / 1.25 gives 80 again.
double inverse(Transform t, double v) {
  switch (t) {
    case Transform::log:
      return std::exp(v);
    case Transform::logit:
      return 100.0 / (1.0 + std::exp(-v));
    default:
      return v;
  }
}

// The option callbacks keep a reference to o and write to it during parsing, so o must outlive the
// parse.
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
           // Only the shape is checked here, since the table is not open yet; whether a name or
           // number exists in it is settled by column().
           for (const std::string& n : c)
             if (n.empty() || n == "0")
               option_error("--columns", quote(text) + ": a column is a name or a number from 1");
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

namespace {

// The first line that is neither blank nor a comment: the header, or the
// first record. The comment just before a first record may name the
// columns, as GMT writes them ("# lon lat mud").
struct FirstLine {
  // last_comment holds the text after the '#' of the latest comment; blank lines between it and
  // the record do not clear it.
  std::string text, last_comment;
  long line_no = 0;
};

FirstLine first_line(std::istream& in, const std::string& path) {
  FirstLine f;
  while (std::getline(in, f.text)) {
    ++f.line_no;
    if (f.line_no == 1) strip_byte_order_mark(f.text);
    if (comment(f.text)) {
      f.last_comment = f.text.substr(f.text.find('#') + 1);
      // std::getline leaves the string as it was when the stream is already at its end. Without
      // the clearing, a file that ends in a comment with no line break would pass that comment on
      // as its first record.
      f.text.clear();
      continue;
    }
    if (!blank(f.text)) break;
    f.text.clear();
  }
  if (blank(f.text)) fail_at(path, 0, "no header line and no record");
  return f;
}

// The columns' names, as given and in lower case, and how the fields part.
struct Header {
  // names runs parallel to head, so an index found by lower-case name also gives the spelling used
  // in messages.
  char sep = ' ';
  std::vector<std::string> head, names;
  bool culled = false, headerless = false;
  bool first_is_record = false;  // the first line was a record (no header, or the header in a comment)
};

Header header(const FirstLine& first) {
  Header h;
  const std::string& t = first.text;
  // A comma anywhere wins over a tab, and a tab over blanks, so "lon, lat, mud depth" is three
  // fields.
  h.sep = t.find(',') != std::string::npos ? ',' : t.find('\t') != std::string::npos ? '\t' : ' ';
  h.head = fields(t, h.sep);
  h.culled = is_culled_header(t);
  // The line is a record only if each field is a number; one other field makes it a header.
  h.headerless = std::all_of(h.head.begin(), h.head.end(), number);
  h.first_is_record = h.headerless;
  if (h.headerless && !first.last_comment.empty()) {
    // Blank mode also splits at tabs, so a comment with blanks between its names can serve a
    // tab-separated table.
    const std::vector<std::string> named = fields(first.last_comment, h.sep == ',' ? ',' : ' ');
    // Only a comment with one non-numeric name per field is taken for a header. "# lon lat mud"
    // above "10.5 54.2 33" passes with three for three; first_is_record stays set, so that row is
    // still read as data.
    if (named.size() == h.head.size() && std::none_of(named.begin(), named.end(), number)) {
      h.head = named;
      h.headerless = false;
    }
  }
  for (const std::string& n : h.head) h.names.push_back(lower(n));
  return h;
}

// A column by its --columns entry or --value: a number from 1 or a name.
size_t column(const Header& h, const std::string& path, const std::string& what, const std::string& given) {
  // Digits are a position even where a header exists, so a column named "2020" can be reached only
  // by its number. The count from 1 becomes an index from 0.
  if (all_digits(given)) {
    const size_t k = std::stoul(given);
    if (k < 1 || k > h.head.size())
      throw UsageFailure(what + " " + given + ": " + quoted_name(path) + " has " + std::to_string(h.head.size()) +
                         " columns");
    return k - 1;
  }
  if (h.headerless)
    throw UsageFailure(what + " " + quote(given) + ": " + quoted_name(path) +
                       " has no header line; give the columns as numbers from 1");
  // The match ignores case, and of two columns with the same name the first is taken.
  const auto it = std::find(h.names.begin(), h.names.end(), lower(given));
  if (it == h.names.end())
    throw UsageFailure(what + " " + quote(given) + ": " + quoted_name(path) + " has no such column (it has " +
                       joined(h.head) + ")");
  return static_cast<size_t>(it - h.names.begin());
}

// The first of the names the header has.
std::optional<size_t> by_name(const Header& h, std::initializer_list<const char*> want) {
  // In a headerless table, names holds the first record's numbers, which must not be searched as
  // names.
  if (h.headerless) return std::nullopt;
  // The order of want decides, not the order in the table: with both "x" and "lon" present, "lon"
  // is taken.
  for (const char* w : want)
    if (const auto it = std::find(h.names.begin(), h.names.end(), w); it != h.names.end())
      return static_cast<size_t>(it - h.names.begin());
  return std::nullopt;
}

// Where the records' position, value and depth are.
struct Columns {
  // Indices from 0 into the fields of a record. Without a depth column each sample gets depth -99.
  size_t lon = 0, lat = 0, val = 0;
  std::optional<size_t> depth;
  std::string value_name;
  std::optional<double> nodata;
};

Columns columns(const Header& h, const TableOptions& o, const std::string& path, long line_no) {
  Columns c;
  const bool listed = !o.columns.empty();
  if (listed) {
    c.lon = column(h, path, "--columns", o.columns[0]);
    c.lat = column(h, path, "--columns", o.columns[1]);
  } else {
    const auto lo = by_name(h, {"lon", "longitude", "x"}), la = by_name(h, {"lat", "latitude", "y"});
    if (!lo || !la)
      fail_at(path, line_no,
              std::string(h.headerless
                              ? "no header line"
                              : "no column named " + std::string(lo ? "lat, latitude or y" : "lon, longitude or x")) +
                  "; name the columns with --columns LON,LAT,VALUE");
    c.lon = *lo;
    c.lat = *la;
  }
  // --value goes before the third entry of --columns, so the two can be combined; only a culled
  // table has a default, gs.
  if (!o.value.empty()) {
    c.val = column(h, path, "--value", o.value);
  } else if (listed) {
    c.val = column(h, path, "--columns", o.columns[2]);
  } else if (h.culled) {
    c.val = column(h, path, "--value", "gs");
  } else {
    throw UsageFailure(quoted_name(path) + " is no culled table: name the value column with --value NAME or --columns");
  }
  c.value_name = h.headerless ? "column " + std::to_string(c.val + 1) : h.head[c.val];
  if (listed && o.columns.size() == 4)
    c.depth = column(h, path, "--columns", o.columns[3]);
  else
    c.depth = o.elevation ? by_name(h, {"elevation", "elev", "z"})
                          : by_name(h, {"depth", "waterdepth", "depth_m", "waterdepth_m"});
  // A --nodata value replaces the -99 of a culled table for the value column; a plain table
  // without the option has no such mark.
  c.nodata = o.nodata ? o.nodata : h.culled ? std::optional<double>(-99.0) : std::nullopt;
  return c;
}

// What the records came to besides the samples: values missing, numeric,
// and the first that is no number.
struct Tally {
  // Lines are counted from 1, so a bad_line of 0 means that no bad value was met.
  size_t missing = 0, numeric = 0;
  long bad_line = 0;
  std::string bad_text;
};

// Where a record's table puts the record.
struct Place {
  // Holds the path by reference, so it must not outlive the caller's string.
  const std::string& path;
  long at;
};

void read_position(const std::vector<std::string>& f, const Columns& c, const Place& p, double& lat, double& lon) {
  if (!parse_value(f[c.lat], lat) || !parse_value(f[c.lon], lon))
    fail_at(p.path, p.at, "position " + quote(f[c.lat]) + " " + quote(f[c.lon]) + " is not a latitude and longitude");
  // Tested apart from the range, because a NaN would pass both comparisons below.
  if (!std::isfinite(lat) || !std::isfinite(lon))
    fail_at(p.path, p.at, "position " + num(lat) + " " + num(lon) + " is not finite");
  if (lat < -90.0 || lat > 90.0) fail_at(p.path, p.at, "latitude " + num(lat) + " lies beyond the poles");
  // Both the -180 to 180 and the 0 to 360 conventions fit, and the longitude is kept as written.
  if (lon < -360.0 || lon > 360.0) fail_at(p.path, p.at, "longitude " + num(lon) + " lies outside -360 to 360");
}

// The record's depth in metres, -99 when it has none.
int32_t read_depth(const std::vector<std::string>& f, const Columns& c, const TableOptions& o, bool culled,
                   const Place& p) {
  if (!c.depth) return -99;
  const std::string& dt = f[*c.depth];
  double d = 0;
  if (!dt.empty() && !(parse_value(dt, d))) fail_at(p.path, p.at, "depth " + quote(dt) + " is not a number");
  // The marks are compared before the sign is turned, so --nodata means the number as it stands in
  // the table, also with --elevation.
  if (dt.empty() || !std::isfinite(d) || (c.nodata && d == *c.nodata) || (culled && d == -99.0)) return -99;
  // An elevation of -35.6 becomes a depth of 35.6 and is stored as 36.
  if (o.elevation) d = -d;
  // 2e9 lies below the int32_t limit of 2147483647, so the rounded depth fits the cast.
  if (std::fabs(d) > 2e9) fail_at(p.path, p.at, "depth " + num(d) + " is out of range");
  return static_cast<int32_t>(std::lround(d));
}

// The value on the analysed scale, refused where the transform has none.
float analysed(float v, const Columns& c, const TableOptions& o, const Place& p) {
  double a = v;
  if (o.transform == Transform::log && !(a > 0))
    fail_at(p.path, p.at, "--transform log needs values above 0, not " + c.value_name + " " + num(v));
  if (o.transform == Transform::logit) {
    // This comes before the clamp, so --clamp does not rescue values such as -3 or 104.
    if (a < 0 || a > 100)
      fail_at(p.path, p.at, "--transform logit needs a percentage in (0, 100), not " + c.value_name + " " + num(v));
    // With EPS 0.5, both 0 and 0.2 become 0.5, whose logit is log(0.5 / 99.5) = -5.29.
    if (o.clamp)
      a = std::clamp(a, *o.clamp, 100.0 - *o.clamp);
    else if (a == 0 || a == 100)
      fail_at(p.path, p.at,
              "--transform logit needs a percentage in (0, 100), not " + c.value_name + " " + num(v) +
                  " (--clamp EPS moves 0 and 100 inside)");
  }
  return o.transform == Transform::none ? v : static_cast<float>(forward(o.transform, a));
}

// One record into the samples, or into the tally when its value is missing
// or no number.
void take(const std::string& line, const Header& h, const Columns& c, const TableOptions& o, const Place& p, Samples& s,
          Tally& tally) {
  const std::vector<std::string> f = fields(line, h.sep);
  // The highest index used sets the least field count: columns 0, 1 and 4 need 5 fields. Further
  // fields are ignored.
  const size_t need = std::max({c.lon, c.lat, c.val, c.depth.value_or(0)}) + 1;
  if (f.size() < need)
    fail_at(p.path, p.at, std::to_string(f.size()) + " fields where " + std::to_string(need) + " were wanted");
  double lat = 0, lon = 0;
  // The position is checked before the value, so a bad position fails the table even in a record
  // whose value is missing.
  read_position(f, c, p, lat, lon);
  const std::string& vt = f[c.val];
  float v = 0;
  if (vt.empty()) {
    ++tally.missing;
    return;
  }
  if (!parse_value(vt, v)) {
    // Only the first bad value is kept and reading goes on, because summarise() must know whether
    // any other row was numeric.
    if (tally.bad_line == 0) {
      tally.bad_line = p.at;
      tally.bad_text = vt;
    }
    return;
  }
  // v is single precision, so the mark is narrowed as well: -999.9 as a double differs from -999.9
  // as a float and would never match. The comparison uses the value before any transform.
  if (std::isnan(v) || (c.nodata && static_cast<double>(v) == static_cast<double>(static_cast<float>(*c.nodata)))) {
    ++tally.missing;
    return;
  }
  ++tally.numeric;
  if (!std::isfinite(v)) fail_at(p.path, p.at, c.value_name + " " + num(v) + " is not finite");
  const int32_t depth = read_depth(f, c, o, h.culled, p);
  const float value = analysed(v, c, o, p);
  // All checks are done by now, so the four vectors grow together and keep equal lengths.
  s.lat.push_back(lat);
  s.lon.push_back(lon);
  s.depth.push_back(depth);
  s.gs.push_back(value);
}

// A value that is no number fails the table; values left out are said.
void summarise(const std::string& path, const Tally& tally, const std::string& value_name) {
  if (tally.bad_line != 0) {
    // With no numeric row at all the wrong column was probably named, so the message speaks of the
    // column instead of one record.
    if (tally.numeric == 0)
      fail_at(path, tally.bad_line,
              "column " + quote(value_name) + " is not numeric in any row (" + quote(tally.bad_text) + ")");
    fail_at(path, tally.bad_line, value_name + " " + quote(tally.bad_text) + " is not a number");
  }
  if (tally.missing > 0)
    std::cerr << quoted_name(path) << ": " << tally.missing << (tally.missing == 1 ? " record" : " records")
              << " without a value of " << value_name << " left out\n";
}

}  // namespace

Samples read_samples(const std::string& path, const TableOptions& o, TableInfo* info) {
  if (!o.given()) {
    if (info) *info = TableInfo{};
    return read_table(path);
  }
  // Checked before the file is opened, as the conflict lies in the options alone.
  if (o.clamp && o.transform != Transform::logit) throw UsageFailure("--clamp needs --transform logit");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted_name(path));
  const FirstLine first = first_line(in, path);
  const Header h = header(first);
  const Columns c = columns(h, o, path, first.line_no);
  Samples s;
  Tally tally;
  long line_no = first.line_no;
  // first_line() has already consumed this line, so the loop below would miss it.
  if (h.first_is_record) take(first.text, h, c, o, Place{path, line_no}, s, tally);
  std::string line;
  while (std::getline(in, line)) {
    ++line_no;
    if (!blank(line) && !comment(line)) take(line, h, c, o, Place{path, line_no}, s, tally);
  }
  summarise(path, tally, c.value_name);
  // Filled in only after summarise() has accepted the table; on a failure info keeps its old
  // content.
  if (info) *info = TableInfo{c.value_name, tally.missing};
  return s;
}

}  // namespace sv::samples
