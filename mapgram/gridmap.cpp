#include "gridmap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "console/failure.h"
#include "console/format.h"
#include "grid/depthgrid.h"
#include "grid/esrigrid.h"
#include "grid/gmtgrid.h"
#include "grid/netcdf_writer.h"
#include "grid/nodes.h"

namespace sv::mapgram {

namespace fs = std::filesystem;

namespace {

enum class Look { text, netcdf, esri_ascii, binary };

// Only the first bytes of a regular file are looked at; anything else (a
// pipe, a missing file) is left to the table's reader, which reads it once.
Look look_of(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Look::text;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Look::text;
  char head[4096];
  in.read(head, sizeof head);
  const std::string_view bytes(head, static_cast<size_t>(in.gcount()));
  if (sv::netcdf_signature(bytes)) return Look::netcdf;
  // An ESRI keyword first makes an ESRI grid whatever follows, as for every
  // program that reads grids; no table opens so.
  if (sv::esri_keyword_first(bytes)) return Look::esri_ascii;
  for (unsigned char c : bytes)
    if (c < 0x09 || (c > 0x0D && c < 0x20) || c == 0x7F) return Look::binary;
  return Look::text;
}

std::pair<std::string, std::string> split_name(std::string_view z);

Grid read_whole(const std::string& path, const std::string& drawn, sv::GmtGrid& gmt) {
  const sv::GridLayout& l = gmt.layout();
  Grid g;
  g.path = path;
  g.drawn = drawn;
  g.bounds = {gmt.west(), gmt.east(), gmt.south(), gmt.north()};
  g.z_name = gmt.z_name();
  g.cols = l.ncols;
  g.rows = l.nrows;
  g.x_name = gmt.x_name();
  g.y_name = gmt.y_name();
  g.title = gmt.title();
  g.offsets = names_offset_axes(g.x_name, g.y_name);
  // An offset map is drawn whole, to the outer edges of its cells.
  if (g.offsets && !gmt.pixel_registered())
    g.bounds = {g.bounds.w - l.xinc / 2, g.bounds.e + l.xinc / 2, g.bounds.s - l.yinc / 2, g.bounds.n + l.yinc / 2};
  const Region& b = g.bounds;
  const bool degrees = b.w < b.e && b.e - b.w <= 360 + 1e-9 * l.xinc && b.s < b.n && b.s >= -90 && b.n <= 90 &&
                       b.w >= -360 && b.e <= 720;
  if (!degrees && !g.offsets)
    throw sv::Failure(sv::quoted_name(path) + ": the grid's bounds " + region_text(b) +
                      " are not a region of longitudes and latitudes in degrees; nothing written");
  sv::DepthGrid nodes;
  gmt.read(0, l.ncols - 1, 0, l.nrows - 1, nodes);
  float lo = INFINITY, hi = -INFINITY;
  for (float v : nodes.floats) {
    if (!std::isfinite(v)) {
      ++g.blank;
      continue;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!(lo <= hi))
    throw sv::Failure(sv::quoted_name(path) + ": no node of the grid has a value (all " + sv::num(g.cols * g.rows) +
                      " are NaN); nothing to draw");
  if (lo == hi) {
    const float pad = std::max(0.5f, std::abs(lo) * 0.05f);
    g.range = {lo - pad, hi + pad};
  } else {
    g.range = {lo, hi};
  }
  return g;
}

std::string trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The header's name split into quantity and units at a trailing "[units]".
std::pair<std::string, std::string> split_name(std::string_view z) {
  const std::string s = trimmed(z);
  const size_t open = s.rfind('[');
  if (s.empty() || s.back() != ']' || open == std::string::npos) return {s, ""};
  const std::string_view v(s);
  return {trimmed(v.substr(0, open)), trimmed(v.substr(open + 1, s.size() - open - 2))};
}

}  // namespace

void esri_for_gmt(const std::string& esri, const std::string& file) {
  // The suite's own reader, which places the first node where cull does;
  // the values as real numbers, so that a grid of decimals draws too.
  std::ifstream in(esri, std::ios::binary);
  if (!in) throw sv::Failure("cannot open " + sv::quoted_name(esri) + ": " + std::strerror(errno));
  sv::EsriReader r(in, esri);
  const sv::EsriHeader h = r.read_header();
  if (h.ncols < 2 || h.nrows < 2)
    throw sv::Failure(sv::quoted_name(esri) + ": a grid of " + sv::num(h.ncols) + " x " + sv::num(h.nrows) +
                      " nodes is too small to draw (two at least each way); nothing written");
  const std::vector<float> z = r.read_body_real(h);
  sv::NodeLayout n;
  n.nx = h.ncols;
  n.ny = h.nrows;
  n.spacing = {h.llint, h.llint};
  n.region.w = h.lonmin;
  n.region.s = h.latmin;
  n.region.e = n.lon(h.ncols - 1);
  n.region.n = n.lat(h.nrows - 1);
  sv::PendingGrid g(file, n, z, sv::GridText{}, "mapgram");
  g.commit();
}

std::optional<Grid> read_grid_if_any(const std::string& path, const std::string& scratch) {
  const Look look = look_of(path);
  if (look == Look::text) return std::nullopt;
  if (look == Look::esri_ascii) {
    const std::string drawn = scratch + "/esri.nc";
    esri_for_gmt(path, drawn);
    sv::GmtGrid gmt(drawn);
    return read_whole(path, drawn, gmt);
  }
  if (look != Look::binary) {
    sv::GmtGrid gmt(path);
    return read_whole(path, path, gmt);
  }
  // GMT's own binary grids carry no signature: whatever GMT cannot read as a
  // grid is refused as a table, as such files always were.
  std::optional<sv::GmtGrid> gmt;
  try {
    gmt.emplace(path);
  } catch (const sv::Failure&) {
    return std::nullopt;
  }
  return read_whole(path, path, *gmt);
}

std::string grid_quantity(const Grid& g) {
  auto [name, units] = split_name(g.z_name);
  return name == "z" && units.empty() ? "" : name;
}

std::string grid_label(const Grid& g) {
  auto [name, units] = split_name(g.z_name);
  if ((name.empty() || name == "z") && units.empty()) return fs::path(g.path).filename().string();
  if (units.empty()) return name;
  if (name.empty()) return "(" + units + ")";
  return name + " (" + units + ")";
}

bool names_offset_axes(std::string_view x_name, std::string_view y_name) {
  const auto km = [](std::string_view name) {
    const auto [quantity, units] = split_name(name);
    return units == "km" || (units.empty() && quantity == "km");
  };
  return km(x_name) && km(y_name);
}

std::string axis_label(std::string_view name) {
  auto [quantity, units] = split_name(name);
  if (!quantity.empty()) quantity[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(quantity[0])));
  if (units.empty()) return quantity;
  if (quantity.empty()) return "(" + units + ")";
  return quantity + " (" + units + ")";
}

bool names_standard_error(std::string_view z_name) {
  std::string lower(z_name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("standard error") != std::string::npos;
}

bool names_probability(std::string_view z_name) {
  std::string lower(z_name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("probability") && lower.ends_with("[1]");
}

bool overlaps(const Region& grid, const Region& r) {
  if (grid.n < r.s || grid.s > r.n) return false;
  // Move the grid by whole turns to start at or east of the region's west
  // edge; it overlaps if it starts before the east edge or, one turn back,
  // still reaches the west edge.
  const double shift = 360 * std::floor((grid.w - r.w) / 360);
  const double w = grid.w - shift, e = grid.e - shift;
  return w <= r.e || e - 360 >= r.w;
}

}  // namespace sv::mapgram
