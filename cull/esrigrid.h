// The ESRI ASCII bathymetry grid as cull reads it: a six-line header of
// keyword/value lines, then the rows of integer elevations, north first.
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

struct BathyGrid {
  EsriHeader h;
  // Column i = 1..ncols west to east, row j = 1..nrows south to north.
  std::vector<int32_t> bgrid;
  int32_t node(int64_t i, int64_t j) const { return bgrid[static_cast<size_t>((j - 1) * h.ncols + (i - 1))]; }
};

// Largest grid accepted, in nodes (4 bytes each): far above any ASCII grid
// that is practical, far below what would exhaust memory by surprise.
inline constexpr int64_t kMaxGridNodes = 500'000'000;

class EsriReader {
 public:
  // `in` stays owned by the caller; `name` is used in messages.
  EsriReader(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}

  // The first six lines. Only their first 30 characters count; the keyword is
  // the text before the first blank, matched in any letter case; anything
  // else is skipped. A byte-order mark before the first line is no part of it.
  EsriHeader read_header();
  // The nrows rows of ncols integers, north row first, each row a free-format
  // read starting on a new line. Refuses negative or implausible sizes before
  // allocating anything.
  std::vector<int32_t> read_body(const EsriHeader& h);

  long line_number() const { return line_no_; }

 private:
  bool next_line();
  [[noreturn]] void fail(const std::string& what) const;
  // Parses integers from the current line into out[0..want); returns how many.
  int64_t parse_row_values(int32_t* out, int64_t want);
  std::optional<uint64_t> bytes_left();

  std::istream& in_;
  std::string name_;
  std::string buf_;
  long line_no_ = 0;
};

// Reads the whole grid file; prints the header values as one line on `screen`
// before reading the rows.
BathyGrid read_bathy(const std::string& path, std::ostream& screen);

}  // namespace sv
