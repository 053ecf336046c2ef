#include "boxes.h"

#include <algorithm>
#include <cmath>

namespace gridkrig {

BoxGrid::BoxGrid()
    : nbcols(static_cast<int32_t>(std::trunc((xmax - xmin) / bint)) + 1),
      nbrows(static_cast<int32_t>(std::trunc((ymax - ymin) / bint)) + 1) {}

bool BoxGrid::box_of(float x, float y, int32_t& ibox, int32_t& jbox) const {
  const double qx = (static_cast<double>(x) - xmin) / bint;
  const double qy = (static_cast<double>(y) - ymin) / bint;
  // Written so that NaN fails too.
  if (!(qx > -1.0 && qx < nbcols && qy > -1.0 && qy < nbrows)) return false;
  ibox = static_cast<int32_t>(qx) + 1;  // the cast truncates towards zero
  jbox = static_cast<int32_t>(qy) + 1;
  return true;
}

BoxTable::BoxTable(const BoxGrid& grid, const std::vector<int32_t>& ibox, const std::vector<int32_t>& jbox)
    : nbcols_(grid.nbcols), nbrows_(grid.nbrows), ibox_(ibox), jbox_(jbox) {
  const size_t ncell = static_cast<size_t>(nbcols_) * nbrows_;
  start_.assign(ncell + 1, 0);
  count_.assign(ncell, 0);
  for (size_t p = 0; p < ibox.size(); ++p) ++start_[cell(ibox[p], jbox[p]) + 1];
  for (size_t c = 0; c < ncell; ++c) start_[c + 1] += start_[c];
  list_.assign(ibox.size(), 0);
}

void BoxTable::clear() { std::fill(count_.begin(), count_.end(), 0); }

void BoxTable::insert(int32_t p) {
  const int32_t c = cell(ibox_[p], jbox_[p]);
  list_[start_[c] + count_[c]] = p;
  ++count_[c];
}

void neighbours(int32_t p, int32_t nkrig, const BoxTable& boxes, const std::vector<int32_t>& ibox,
                const std::vector<int32_t>& jbox, const std::vector<float>& x, const std::vector<float>& y,
                Search& ws, int32_t* ikrig) {
  const int32_t ib = ibox[p], jb = jbox[p];
  const int32_t nbcols = boxes.nbcols(), nbrows = boxes.nbrows();
  const float xp = x[p], yp = y[p];
  ws.isearch.clear();
  ws.dist.clear();
  auto take = [&](int32_t c, int32_t r) {
    const int32_t n = boxes.nrsbox(c, r);
    const int32_t* list = boxes.irsbox(c, r);
    for (int32_t m = 0; m < n; ++m) {
      const int32_t q = list[m];
      ws.isearch.push_back(q);
      ws.dist.push_back(std::fabs(xp - x[q]) + std::fabs(yp - y[q]));
    }
  };
  auto ring = [&](int32_t k) {
    const int32_t c0 = std::max(ib - k, 1), c1 = std::min(ib + k, nbcols);
    if (jb - k >= 1)
      for (int32_t c = c0; c <= c1; ++c) take(c, jb - k);
    if (jb + k <= nbrows)
      for (int32_t c = c0; c <= c1; ++c) take(c, jb + k);
    const int32_t r0 = std::max(jb - k + 1, 1), r1 = std::min(jb + k - 1, nbrows);
    if (ib - k >= 1)
      for (int32_t r = r0; r <= r1; ++r) take(ib - k, r);
    if (ib + k <= nbcols)
      for (int32_t r = r0; r <= r1; ++r) take(ib + k, r);
  };

  // The count is tested only between sweeps; the first sweep is the own box
  // and ring 1.
  int32_t k = 1;
  take(ib, jb);
  ring(1);
  for (;;) {
    ++k;
    if (!(ib - k >= 1 || ib + k <= nbcols || jb - k >= 1 || jb + k <= nbrows)) break;
    if (static_cast<int32_t>(ws.isearch.size()) >= nkrig) break;
    ring(k);
  }

  const size_t count = ws.isearch.size();
  ws.minif.assign(count, 0);
  size_t imin = 0;
  for (int32_t n = 0; n < nkrig; ++n) {
    float dmin = 1e9f;  // only a strictly smaller distance replaces the nearest
    for (size_t m = 0; m < count; ++m) {
      if (ws.minif[m]) continue;
      if (ws.dist[m] < dmin) {
        dmin = ws.dist[m];
        imin = m;
      }
    }
    ws.minif[imin] = 1;
    ikrig[n] = ws.isearch[imin];
  }
}

}  // namespace gridkrig
