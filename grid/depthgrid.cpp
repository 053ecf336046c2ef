#include "grid/depthgrid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>

#include "console/failure.h"
#include "console/format.h"
#include "esrigrid.h"
#include "gmtgrid.h"

namespace sv {

namespace {

// The node (i, j) of the window's whole grid, as a float; false for nodata.
bool node_value(const DepthGrid& g, int64_t i, int64_t j, float& v) {
  const size_t at = static_cast<size_t>((j - g.row0) * g.cols + (i - g.col0));
  if (!g.floats.empty()) {
    v = g.floats[at];
    return !std::isnan(v);
  }
  const int32_t b = g.ints[at];
  v = static_cast<float>(b);
  return b != g.nodata;
}

}  // namespace

struct GridFile::Gmt {
  explicit Gmt(const std::string& path) : grid(path) {}
  GmtGrid grid;
};

void GridRegion::add(double lat, double lon) {
  if (empty()) {
    south = north = lat;
    west = east = lon;
    return;
  }
  south = std::min(south, lat);
  north = std::max(north, lat);
  west = std::min(west, lon);
  east = std::max(east, lon);
}

double grid_longitude(const GridLayout& g, double lon) {
  const double east = g.lonmin + static_cast<double>(g.ncols - 1) * g.xinc;
  if (!(lon < g.lonmin || lon > east)) return lon;
  for (const double turn : {360.0, -360.0})
    if (lon + turn >= g.lonmin && lon + turn <= east) return lon + turn;
  return lon;
}

bool grid_cell(const GridLayout& g, double lat, double lon, int64_t& kx, int64_t& ky) {
  lon = grid_longitude(g, lon);
  const double qx = std::trunc((lon - g.lonmin) / g.xinc);
  const double qy = std::trunc((lat - g.latmin) / g.yinc);
  // A cell index that is not even a number (zero spacing) is outside any grid.
  if (!(qx >= 0.0 && qx < static_cast<double>(g.ncols - 1)) || !(qy >= 0.0 && qy < static_cast<double>(g.nrows - 1)))
    return false;
  kx = static_cast<int64_t>(qx);
  ky = static_cast<int64_t>(qy);
  return true;
}

int32_t DepthGrid::depth(double lat, double lon) const { return find_depth(lat, lon).value_or(-99); }

std::optional<int32_t> DepthGrid::find_depth(double lat, double lon) const {
  const GridLayout& h = whole;
  int64_t kx = 0, ky = 0;
  if (!grid_cell(h, lat, lon, kx, ky)) return std::nullopt;
  lon = grid_longitude(h, lon);
  // The window is read around the positions that will be asked; a cell
  // beyond it was not asked for.
  if (kx < col0 || ky < row0 || kx + 1 >= col0 + cols || ky + 1 >= row0 + rows) return std::nullopt;
  float b1 = 0, b2 = 0, b3 = 0, b4 = 0;
  const bool n1 = node_value(*this, kx, ky, b1), n2 = node_value(*this, kx + 1, ky, b2);
  const bool n3 = node_value(*this, kx, ky + 1, b3), n4 = node_value(*this, kx + 1, ky + 1, b4);
  if (!n1 || !n2 || !n3 || !n4) return std::nullopt;

  // Single precision on purpose: the depths are those the grid's integer
  // metres have always given.
  const float xs = static_cast<float>(h.lonmin + static_cast<double>(kx) * h.xinc);
  const float dx = static_cast<float>((lon - static_cast<double>(xs)) / h.xinc);
  const float ys = static_cast<float>(h.latmin + static_cast<double>(ky) * h.yinc);
  const float dy = static_cast<float>((lat - static_cast<double>(ys)) / h.yinc);
  const float xdepth = (1.0f - dx) * (1.0f - dy) * b1 + dx * (1.0f - dy) * b2 + (1.0f - dx) * dy * b3 + dx * dy * b4;
  // Elevation to depth, to the nearest metre with halves away from zero.
  return -trunc_to_int32(xdepth - 0.5f);
}

bool netcdf_signature(std::string_view b) {
  // netCDF classic and 64-bit offset, CDF-5, netCDF-4 (HDF5): GMT's own kinds.
  return b.starts_with("CDF\x01") || b.starts_with("CDF\x02") || b.starts_with("CDF\x05") || b.starts_with("\x89HDF");
}

bool esri_keyword_first(std::string_view bytes) {
  std::string_view rest = bytes;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
    rest.remove_prefix(1);
  std::string word;
  for (char c : rest.substr(0, 16)) {
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const char* k :
       {"ncols", "nrows", "xllcorner", "yllcorner", "xllcenter", "yllcenter", "cellsize", "nodata_value"})
    if (word == k) return true;
  return false;
}

GridKind grid_kind(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted_name(path) + ": " + std::strerror(errno));
  char head[4096];
  in.read(head, sizeof head);
  const std::string_view bytes(head, static_cast<size_t>(in.gcount()));
  if (netcdf_signature(bytes)) return GridKind::gmt;
  // An ESRI header keyword first is an ESRI grid whatever bytes follow:
  // handed to GMT, a header with stray binary bytes can bring its reader down.
  if (esri_keyword_first(bytes)) return GridKind::esri_ascii;
  // Control characters other than line ends and tabs mark a binary file,
  // which GMT may know; text is the ESRI grid, whose reader names the line
  // of any fault (an empty file too).
  for (unsigned char c : bytes)
    if (c < 0x09 || (c > 0x0D && c < 0x20) || c == 0x7F) return GridKind::gmt;
  return GridKind::esri_ascii;
}

GridFile::GridFile(const std::string& path, std::ostream* screen) : path_(path), kind_(grid_kind(path)) {
  if (kind_ == GridKind::esri_ascii) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot open " + quoted_name(path) + ": " + std::strerror(errno));
    EsriReader r(in, path);
    const EsriHeader h = r.read_header();
    if (screen) *screen << free_line(h.ncols, h.nrows, h.lonmin, h.latmin, h.llint, h.nodata) << '\n';
    esri_.ints = r.read_body(h);
    layout_ = {h.ncols, h.nrows, h.lonmin, h.latmin, h.llint, h.llint};
    esri_.whole = layout_;
    esri_.cols = h.ncols;
    esri_.rows = h.nrows;
    esri_.nodata = h.nodata;
    return;
  }
  gmt_ = std::make_unique<Gmt>(path);
  layout_ = gmt_->grid.layout();
  if (screen) {
    // The quantities of the ESRI header; a spacing that differs between the
    // axes shows both, and NaN is the nodata of these kinds.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Line l;
    l << layout_.ncols << layout_.nrows << layout_.lonmin << layout_.latmin << layout_.xinc;
    if (layout_.yinc != layout_.xinc) l << layout_.yinc;
    l << nan;
    *screen << l.str() << '\n';
  }
}

GridFile::~GridFile() = default;

DepthGrid DepthGrid::covering(const std::string& path, const Region& box) {
  // cull prints the header as it reads; a map's depths come quietly.
  GridFile file(path, nullptr);
  // cull takes a headerless file for an empty grid and fills nothing; a map
  // that needs the depths would come out empty.
  const GridLayout& g = file.layout();
  if (g.ncols < 2 || g.nrows < 2)
    throw Failure(quoted_name(path) + ": a grid of " + num(g.ncols) + " x " + num(g.nrows) +
                  " nodes gives no depth anywhere");
  // The box's corners as the grid's longitudes run; a box across the
  // grid's own seam (a 0..360 grid and a box around 0) takes every column.
  GridRegion window;
  const double w = grid_longitude(g, box.w), e = grid_longitude(g, box.e);
  window.add(box.s, w);
  window.add(box.n, e);
  if (w > e) {
    window.add(box.s, g.lonmin);
    window.add(box.s, g.lonmin + static_cast<double>(g.ncols - 1) * g.xinc);
  }
  return file.load(window);
}

DepthGrid GridFile::load(const GridRegion& region) {
  if (kind_ == GridKind::esri_ascii) return std::move(esri_);
  DepthGrid g;
  g.whole = layout_;
  if (region.empty()) return g;
  // The columns (rows) of the cells that hold the region's edges, by the
  // rule that finds a position's cell, then one node more each way.
  auto span = [](double lo, double hi, double origin, double inc, int64_t n, int64_t& first, int64_t& last) {
    const double top = static_cast<double>(n - 1);
    auto index = [&](double v) {
      const double q = std::trunc((v - origin) / inc);
      return q >= 0.0 ? (q <= top ? q : top) : 0.0;  // NaN clamps to the first
    };
    first = std::max<int64_t>(static_cast<int64_t>(index(lo)) - 1, 0);
    last = std::min<int64_t>(static_cast<int64_t>(index(hi)) + 2, n - 1);
  };
  int64_t c0, c1, r0, r1;
  span(region.west, region.east, layout_.lonmin, layout_.xinc, layout_.ncols, c0, c1);
  span(region.south, region.north, layout_.latmin, layout_.yinc, layout_.nrows, r0, r1);
  gmt_->grid.read(c0, c1, r0, r1, g);
  return g;
}

}  // namespace sv
