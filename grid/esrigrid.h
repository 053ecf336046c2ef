// The ESRI ASCII bathymetry grid: a six-line header of keyword/value lines,
// then the rows of integer elevations, north first.
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace sv {

struct EsriHeader {
  int32_t ncols = 0, nrows = 0;
  double lonmin = 0, latmin = 0;  // position of the first (south-west) node
  double llint = 0;               // node spacing, degrees, both directions
  int32_t nodata = 0;
};

// Largest grid accepted, in nodes (4 bytes each): far above any ASCII grid
// that is practical, far below what would exhaust memory by surprise.
inline constexpr int64_t kMaxGridNodes = 500'000'000;

class EsriReader {
 public:
  // `in` stays owned by the caller; `name` is used in messages.
  EsriReader(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}

  // The first six lines, one keyword and its value each, in any order. Only
  // their first 30 characters count; the keyword is the text before the first
  // blank (space or tab), matched in any letter case, and the value the next
  // word. xllcenter/yllcenter may stand for xllcorner/yllcorner: either gives
  // the first node's position. An unknown keyword, a keyword given twice, a
  // blank line or a missing value is refused with the line. A byte-order mark
  // before the first line is no part of it.
  EsriHeader read_header();
  // The nrows rows of ncols integers, stored south row first (the file holds
  // the north row first), each row a free-format read starting on a new line.
  // Refuses negative or implausible sizes before allocating anything.
  std::vector<int32_t> read_body(const EsriHeader& h);
  // The same rows as real numbers (decimals allowed), NaN at the nodata
  // value: for drawing a grid, not for filling depths.
  std::vector<float> read_body_real(const EsriHeader& h);

  long line_number() const { return line_no_; }

 private:
  bool next_line();
  [[noreturn]] void fail(const std::string& what) const;
  // Parses integers from the current line into out[0..want); returns how many.
  int64_t parse_row_values(int32_t* out, int64_t want);
  int64_t parse_row_reals(float* out, int64_t want);
  template <class T, class Parse>
  void read_rows(const EsriHeader& h, std::vector<T>& out, Parse&& parse);
  std::optional<uint64_t> bytes_left();

  std::istream& in_;
  std::string name_;
  std::string buf_;
  long line_no_ = 0;
};

}  // namespace sv
