#include "gmtgrid.h"

#include <gmt.h>

#include <cmath>
#include <cstdio>

#include "console/failure.h"
#include "console/format.h"

namespace sv {

namespace {

// GMT hands every message to this function instead of printing it: a grid
// that reads well prints nothing, and a failure takes the first line of what
// GMT said as its cause. One grid is read at a time, so one buffer serves.
std::string g_messages;
int collect(FILE*, const char* message) {
  g_messages += message;
  return 0;
}

std::string gmt_said() {
  const size_t b = g_messages.find_first_not_of(" \n");
  if (b == std::string::npos) return "";
  const size_t e = g_messages.find('\n', b);
  std::string line = g_messages.substr(b, e == std::string::npos ? e : e - b);
  return ": " + line;
}

GMT_GRID* as_grid(void* p) { return static_cast<GMT_GRID*>(p); }

}  // namespace

GmtGrid::GmtGrid(const std::string& path) : path_(path), gmt_name_(path) {
  // GMT reads a name that starts with '@' from its data server; a file of
  // that name is meant here.
  if (!gmt_name_.empty() && gmt_name_[0] == '@') gmt_name_ = "./" + gmt_name_;
  g_messages.clear();
  // No padding: the nodes are copied out as they are.
  api_ = GMT_Create_Session("sedvario", 0, GMT_SESSION_NOEXIT | GMT_SESSION_NOHISTORY, collect);
  if (!api_) throw Failure("GMT could not start" + gmt_said());
  GMT_Set_Default(api_, "GMT_VERBOSE", "error");
  GMT_Set_Default(api_, "GMT_AUTO_DOWNLOAD", "off");
  g_messages.clear();
  grid_ = GMT_Read_Data(api_, GMT_IS_GRID, GMT_IS_FILE, GMT_IS_SURFACE, GMT_CONTAINER_ONLY, nullptr,
                        gmt_name_.c_str(), nullptr);
  if (!grid_) fail("not a grid GMT can read" + gmt_said());
  const GMT_GRID_HEADER* h = as_grid(grid_)->header;
  pixel_ = h->registration == GMT_GRID_PIXEL_REG;
  west_ = h->wesn[GMT_XLO];
  south_ = h->wesn[GMT_YLO];
  const double off = pixel_ ? 0.5 : 0.0;
  layout_.ncols = h->n_columns;
  layout_.nrows = h->n_rows;
  layout_.xinc = h->inc[GMT_X];
  layout_.yinc = h->inc[GMT_Y];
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
  g_messages.clear();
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
