#include "esrigrid.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>

#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"

namespace sv {

namespace {

constexpr size_t kHeaderWidth = 30;
constexpr int kHeaderLines = 6;

template <class T>
void read_header_value(std::string_view text, T& v, const std::string& key, const std::string& name, long line_no) {
  size_t b = 0;
  while (b < text.size() && is_separator(text[b])) ++b;
  size_t e = b;
  while (e < text.size() && !is_separator(text[e])) ++e;
  if (b == e) fail_at(name, line_no, "no value after " + key);
  std::string_view tok = text.substr(b, e - b);
  if (!parse_value(tok, v)) fail_at(name, line_no, key + " " + quote(tok) + " is not " + type_word<T>());
}

}  // namespace

bool EsriReader::next_line() {
  if (!std::getline(in_, buf_)) {
    if (in_.bad()) fail(std::string("read error: ") + std::strerror(errno));
    return false;
  }
  if (++line_no_ == 1 && strip_byte_order_mark(buf_) && buf_.empty() && in_.eof()) {
    // A mark alone is an empty file, not a file of one empty line.
    line_no_ = 0;
    return false;
  }
  return true;
}

void EsriReader::fail(const std::string& what) const { fail_at(name_, line_no_, what); }

EsriHeader EsriReader::read_header() {
  EsriHeader h;
  // The six values, in the order a message names the first one missing, and
  // the line that gave each (0: not yet given).
  static const char* const kNames[kHeaderLines] = {"ncols",     "nrows",    "xllcorner",
                                                   "yllcorner", "cellsize", "nodata_value"};
  long given[kHeaderLines] = {};
  auto first_missing = [&] {
    for (int k = 0; k < kHeaderLines; ++k)
      if (!given[k]) return std::string(kNames[k]);
    return std::string();
  };
  for (int n = 0; n < kHeaderLines; ++n) {
    if (!next_line()) fail("end of input in the grid header, " + std::to_string(n) + " of 6 lines read");
    std::string_view hline(buf_);
    if (!hline.empty() && hline.back() == '\r') hline.remove_suffix(1);
    hline = hline.substr(0, kHeaderWidth);
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t b = 0;
    while (b < hline.size() && blank(hline[b])) ++b;
    size_t e = b;
    while (e < hline.size() && !blank(hline[e])) ++e;
    if (b == e) fail("blank line in the grid header, which lacks " + first_missing());
    const std::string key(hline.substr(b, e - b));
    // A number where a keyword belongs is the first row of the body: the
    // header has fewer than six lines.
    if (std::isdigit(static_cast<unsigned char>(key[0])) || key[0] == '-' || key[0] == '+' || key[0] == '.')
      fail("the grid header lacks " + first_missing());
    // Other tools write the keywords in their own spelling (NODATA_value,
    // NCols): the letters count, not their case.
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int k = 0;
    if (lower == "ncols")
      k = 0;
    else if (lower == "nrows")
      k = 1;
    else if (lower == "xllcorner" || lower == "xllcenter")
      k = 2;
    else if (lower == "yllcorner" || lower == "yllcenter")
      k = 3;
    else if (lower == "cellsize")
      k = 4;
    else if (lower == "nodata_value")
      k = 5;
    // A first line in quotes and commas is a table's header (cull's, say):
    // naming the file's kind says more than its quoted words would.
    else if (line_no_ == 1 && (key[0] == '"' || key.find(',') != std::string::npos))
      fail("a table, not a grid: an ESRI ASCII grid opens with header lines such as \"ncols 111\"");
    else
      fail("unknown grid header keyword " + quote(key));
    if (given[k]) fail(key + " repeats line " + std::to_string(given[k]));
    given[k] = line_no_;
    const std::string_view value = hline.substr(e);
    switch (k) {
      case 0:
        read_header_value(value, h.ncols, key, name_, line_no_);
        break;
      case 1:
        read_header_value(value, h.nrows, key, name_, line_no_);
        break;
      // Both spellings give the first node's position: the corner is taken
      // as the node, as cull has always read it.
      case 2:
        read_header_value(value, h.lonmin, key, name_, line_no_);
        break;
      case 3:
        read_header_value(value, h.latmin, key, name_, line_no_);
        break;
      case 4:
        read_header_value(value, h.llint, key, name_, line_no_);
        break;
      default:
        read_header_value(value, h.nodata, key, name_, line_no_);
        break;
    }
  }
  return h;
}

std::optional<uint64_t> EsriReader::bytes_left() {
  // A header whose last line ends the file leaves the stream at its end,
  // where tellg cannot tell the position: nothing is left.
  if (in_.eof()) return 0;
  const auto here = in_.tellg();
  if (here < 0) return std::nullopt;
  in_.seekg(0, std::ios::end);
  const auto end = in_.tellg();
  in_.seekg(here);
  if (end < 0 || !in_) {
    in_.clear();
    in_.seekg(here);
    return std::nullopt;
  }
  return static_cast<uint64_t>(end - here);
}

int64_t EsriReader::parse_row_values(int32_t* out, int64_t want) {
  const char* p = buf_.data();
  const char* const e = p + buf_.size();
  int64_t got = 0;
  while (got < want) {
    while (p < e && is_separator(*p)) ++p;
    if (p == e) break;
    const char* const tok = p;
    // Fast path: an optional minus and up to nine digits always fit 32 bits.
    const bool neg = *p == '-';
    if (neg) ++p;
    const char* const digits = p;
    uint32_t v = 0;
    while (p < e && static_cast<unsigned char>(*p - '0') < 10) v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    const auto nd = p - digits;
    if (nd > 0 && nd <= 9 && (p == e || is_separator(*p))) {
      out[got++] = neg ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
      continue;
    }
    // Anything else (a plus sign, many digits, a decimal point, a letter)
    // takes the general conversion, which also words the error.
    while (p < e && !is_separator(*p)) ++p;
    const std::string_view t(tok, static_cast<size_t>(p - tok));
    if (!parse_value(t, out[got])) fail(quote(t) + " is not an integer");
    ++got;
  }
  return got;
}

int64_t EsriReader::parse_row_reals(float* out, int64_t want) {
  const char* p = buf_.data();
  const char* const e = p + buf_.size();
  int64_t got = 0;
  while (got < want) {
    while (p < e && is_separator(*p)) ++p;
    if (p == e) break;
    const char* const tok = p;
    while (p < e && !is_separator(*p)) ++p;
    const std::string t(tok, static_cast<size_t>(p - tok));
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) fail(quote(t) + " is not a number");
    out[got++] = static_cast<float>(v);
  }
  return got;
}

std::vector<float> EsriReader::read_body_real(const EsriHeader& h) {
  std::vector<float> grid;
  read_rows(h, grid, [this](float* row, int64_t want) { return parse_row_reals(row, want); });
  // The nodata marker as the file writes it, whatever its decimals.
  const float nodata = static_cast<float>(h.nodata);
  for (float& v : grid)
    if (v == nodata) v = std::numeric_limits<float>::quiet_NaN();
  return grid;
}

template <class T, class Parse>
void EsriReader::read_rows(const EsriHeader& h, std::vector<T>& bgrid, Parse&& parse) {
  if (h.ncols < 0) fail("ncols " + num(h.ncols) + " is negative");
  if (h.nrows < 0) fail("nrows " + num(h.nrows) + " is negative");
  const int64_t nodes = static_cast<int64_t>(h.ncols) * h.nrows;
  const std::string size = num(h.ncols) + " x " + num(h.nrows) + " grid";
  if (nodes > kMaxGridNodes) fail(size + " has more than " + num(kMaxGridNodes) + " nodes");
  // No columns (or no rows): nothing to read, however many rows it claims;
  // walking two billion empty rows would only spend time.
  if (nodes == 0) return;
  // Every value takes at least a digit and a separator, so a large grid that
  // the file cannot hold is refused before its storage is allocated; a small
  // one is left to run into the end of the file, which names the line.
  constexpr int64_t kSmallGrid = 1 << 20;
  if (auto left = bytes_left(); left && nodes > kSmallGrid && static_cast<uint64_t>(nodes) > (*left + 1) / 2)
    fail(size + " cannot fit in the " + std::to_string(*left) + " bytes after the header");
  bgrid.assign(static_cast<size_t>(nodes), T{});
  for (int64_t j = h.nrows; j >= 1; --j) {
    T* row = bgrid.data() + (j - 1) * h.ncols;
    int64_t filled = 0;
    while (filled < h.ncols) {
      if (!next_line()) {
        const int64_t missing = h.ncols - filled + (j - 1) * h.ncols;
        fail("end of input with " + std::to_string(missing) + " grid values still to read");
      }
      filled += parse(row + filled, h.ncols - filled);
    }
  }
}

std::vector<int32_t> EsriReader::read_body(const EsriHeader& h) {
  std::vector<int32_t> grid;
  read_rows(h, grid, [this](int32_t* row, int64_t want) { return parse_row_values(row, want); });
  return grid;
}

}  // namespace sv
