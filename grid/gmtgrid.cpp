#include "gmtgrid.h"

#include <gmt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "console/failure.h"
#include "console/format.h"
#include "gmt_session.h"

namespace sv {

namespace {

// A failure takes the first line of what GMT said as its cause.
std::string gmt_said() {
  std::string line = gmt::first_message();
  if (line.empty()) return "";
  // GMT starts its lines with the session's name and its own function's:
  // neither means anything to the reader of the message.
  if (line.starts_with("sedvario (")) {
    if (const size_t p = line.find("): "); p != std::string::npos) line.erase(0, p + 3);
  }
  return ": " + line;
}

GMT_GRID* as_grid(void* p) { return static_cast<GMT_GRID*>(p); }

// The value with the fewest significant digits within `tol` of v (v itself
// when none is).
double shortest_within(double v, double tol) {
  if (!std::isfinite(v) || !(tol > 0)) return v;
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    const double s = std::strtod(text, nullptr);
    if (std::fabs(s - v) <= tol) return s;
  }
  return v;
}

// GMT derives the spacing and bounds of a netCDF grid from its coordinates,
// which leaves noise in the last digits (0.024999999999999856 for 0.025).
// The noise would move a position that lies on a node across it, so the
// values are cleared of it: a spacing of 1/k degrees (arc-second grids) or a
// short decimal within a hundred-billionth of itself, a bound a short decimal
// within a billionth of a cell.
double clean_spacing(double inc) {
  const double tol = 1e-11 * inc;
  const double k = std::round(1.0 / inc);
  if (k >= 1 && k <= 1e9 && std::fabs(1.0 / k - inc) <= tol) return 1.0 / k;
  return shortest_within(inc, tol);
}
double clean_bound(double v, double inc) { return shortest_within(v, 1e-9 * inc); }

}  // namespace

GmtGrid::GmtGrid(const std::string& path) : path_(path), gmt_name_(path) {
  // GMT reads a name that starts with '@' from its data server; a file of
  // that name is meant here.
  if (!gmt_name_.empty() && gmt_name_[0] == '@') gmt_name_ = "./" + gmt_name_;
  if (gmt_name_.find_first_of("=+") != std::string::npos) {
    namespace fs = std::filesystem;
    // Without a folder GMT gets the name as it is, and says what it makes of it.
    try {
      plain_.emplace("sedvario-name");
      std::error_code ec;
      const fs::path link = fs::path(plain_->path()) / ("grid" + fs::path(path).extension().string());
      if (link.string().find_first_of("=+") == std::string::npos) {
        fs::create_symlink(fs::absolute(path, ec), link, ec);
        if (!ec) gmt_name_ = link.string();
      }
    } catch (const Failure&) {
    }
  }
  // GDAL, which GMT asks about files it does not know itself, prints its
  // complaints straight to the standard error; GMT's own message says
  // enough. A log the user chose is kept.
  setenv("CPL_LOG", "/dev/null", 0);
  // No padding: the nodes are copied out as they are.
  api_ = gmt::start_session("sedvario", 0);
  if (!api_) throw Failure("GMT could not start" + gmt_said());
  GMT_Set_Default(api_, "GMT_VERBOSE", "error");
  GMT_Set_Default(api_, "GMT_AUTO_DOWNLOAD", "off");
  gmt::clear_messages();
  grid_ = GMT_Read_Data(api_, GMT_IS_GRID, GMT_IS_FILE, GMT_IS_SURFACE, GMT_CONTAINER_ONLY, nullptr, gmt_name_.c_str(),
                        nullptr);
  if (!grid_) fail("not a grid GMT can read" + gmt_said());
  const GMT_GRID_HEADER* h = as_grid(grid_)->header;
  pixel_ = h->registration == GMT_GRID_PIXEL_REG;
  z_name_.assign(h->z_units, strnlen(h->z_units, sizeof h->z_units));
  x_name_.assign(h->x_units, strnlen(h->x_units, sizeof h->x_units));
  y_name_.assign(h->y_units, strnlen(h->y_units, sizeof h->y_units));
  title_.assign(h->title, strnlen(h->title, sizeof h->title));
  layout_.ncols = h->n_columns;
  layout_.nrows = h->n_rows;
  layout_.xinc = clean_spacing(h->inc[GMT_X]);
  layout_.yinc = clean_spacing(h->inc[GMT_Y]);
  west_ = clean_bound(h->wesn[GMT_XLO], layout_.xinc);
  south_ = clean_bound(h->wesn[GMT_YLO], layout_.yinc);
  east_ = clean_bound(h->wesn[GMT_XHI], layout_.xinc);
  north_ = clean_bound(h->wesn[GMT_YHI], layout_.yinc);
  const double off = pixel_ ? 0.5 : 0.0;
  layout_.lonmin = west_ + off * layout_.xinc;
  layout_.latmin = south_ + off * layout_.yinc;
  const bool placed = layout_.ncols > 0 && layout_.nrows > 0 && std::isfinite(layout_.lonmin) &&
                      std::isfinite(layout_.latmin) && layout_.xinc > 0 && layout_.yinc > 0 &&
                      std::isfinite(layout_.xinc) && std::isfinite(layout_.yinc);
  if (!placed)
    fail("the grid header places no nodes (" + num(layout_.ncols) + " x " + num(layout_.nrows) + " nodes, spacing " +
         num(layout_.xinc) + " by " + num(layout_.yinc) + ")");
}

GmtGrid::~GmtGrid() {
  if (grid_) GMT_Destroy_Data(api_, &grid_);
  if (api_) GMT_Destroy_Session(api_);
}

void GmtGrid::fail(const std::string& what) const { throw Failure(quoted_name(path_) + ": " + what); }

void GmtGrid::read(int64_t c0, int64_t c1, int64_t r0, int64_t r1, DepthGrid& g) {
  // The subregion's bounds: its outer nodes, or for pixel registration the
  // outer edges of their cells.
  const double edge = pixel_ ? 1.0 : 0.0;
  double wesn[4];
  wesn[GMT_XLO] = west_ + static_cast<double>(c0) * layout_.xinc;
  wesn[GMT_XHI] = west_ + (static_cast<double>(c1) + edge) * layout_.xinc;
  wesn[GMT_YLO] = south_ + static_cast<double>(r0) * layout_.yinc;
  wesn[GMT_YHI] = south_ + (static_cast<double>(r1) + edge) * layout_.yinc;
  gmt::clear_messages();
  if (!GMT_Read_Data(api_, GMT_IS_GRID, GMT_IS_FILE, GMT_IS_SURFACE, GMT_DATA_ONLY, wesn, gmt_name_.c_str(), grid_))
    fail("GMT could not read the nodes around the samples" + gmt_said());
  const GMT_GRID* grid = as_grid(grid_);
  const GMT_GRID_HEADER* h = grid->header;
  // Where GMT's part lies in the whole grid: GMT may have widened the bounds
  // to whole nodes, so the part is placed by its own header.
  const int64_t col0 = std::llround((h->wesn[GMT_XLO] - west_) / layout_.xinc);
  const int64_t row0 = std::llround((h->wesn[GMT_YLO] - south_) / layout_.yinc);
  const int64_t cols = h->n_columns, rows = h->n_rows;
  if (!grid->data || col0 < 0 || row0 < 0 || col0 + cols > layout_.ncols || row0 + rows > layout_.nrows)
    fail("GMT read another part of the grid than asked for");
  g.whole = layout_;
  g.col0 = col0;
  g.row0 = row0;
  g.cols = cols;
  g.rows = rows;
  g.ints.clear();
  g.floats.assign(static_cast<size_t>(cols * rows), 0.0f);
  // GMT's rows run north to south inside its padding; the window's run south
  // to north.
  for (int64_t r = 0; r < rows; ++r) {
    const gmt_grdfloat* src = grid->data + (static_cast<size_t>(r) + h->pad[GMT_YHI]) * h->mx + h->pad[GMT_XLO];
    float* dst = g.floats.data() + static_cast<size_t>(rows - 1 - r) * static_cast<size_t>(cols);
    for (int64_t c = 0; c < cols; ++c) dst[c] = static_cast<float>(src[c]);
  }
}

}  // namespace sv
