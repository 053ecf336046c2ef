#include "boxes.h"

#include <algorithm>
#include <cmath>

namespace sv::gridkrig {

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

BoxTable::BoxTable(const BoxGrid& grid, const std::vector<int32_t>& ibox, const std::vector<int32_t>& jbox,
                   const std::vector<float>& x, const std::vector<float>& y)
    : nbcols_(grid.nbcols), nbrows_(grid.nbrows), ibox_(ibox), jbox_(jbox), x_(x), y_(y) {
  const size_t ncell = static_cast<size_t>(nbcols_) * nbrows_;
  start_.assign(ncell + 1, 0);
  count_.assign(ncell, 0);
  for (size_t p = 0; p < ibox.size(); ++p) ++start_[cell(ibox[p], jbox[p]) + 1];
  for (size_t c = 0; c < ncell; ++c) start_[c + 1] += start_[c];
  list_.assign(ibox.size(), 0);
  lx_.assign(ibox.size(), 0.0f);
  ly_.assign(ibox.size(), 0.0f);
  row_words_ = (nbcols_ + 63) / 64;
  col_words_ = (nbrows_ + 63) / 64;
  row_bits_.assign(static_cast<size_t>(nbrows_) * row_words_, 0);
  col_bits_.assign(static_cast<size_t>(nbcols_) * col_words_, 0);
}

void BoxTable::clear() {
  std::fill(count_.begin(), count_.end(), 0);
  std::fill(row_bits_.begin(), row_bits_.end(), 0);
  std::fill(col_bits_.begin(), col_bits_.end(), 0);
}

void BoxTable::insert(int32_t p) {
  const int32_t c = cell(ibox_[p], jbox_[p]);
  const int32_t slot = start_[c] + count_[c];
  list_[slot] = p;
  lx_[slot] = x_[p];
  ly_[slot] = y_[p];
  ++count_[c];
  const int32_t col = ibox_[p] - 1, row = jbox_[p] - 1;
  row_bits_[static_cast<size_t>(row) * row_words_ + col / 64] |= uint64_t{1} << (col % 64);
  col_bits_[static_cast<size_t>(col) * col_words_ + row / 64] |= uint64_t{1} << (row % 64);
}

namespace {

// Collects the candidates of sample p sweep by sweep, handing each to
// `take(q, x, y)` in the order of collection; returns how many there were.
// `every_box` looks at each box of the rings; otherwise the occupancy bits
// lead from one occupied box to the next, in the same order.
template <bool every_box, class Take>
size_t sweep(int32_t p, int32_t nkrig, const BoxTable& boxes, const std::vector<int32_t>& ibox,
             const std::vector<int32_t>& jbox, Take take) {
  const int32_t ib = ibox[p], jb = jbox[p];
  const int32_t nbcols = boxes.nbcols(), nbrows = boxes.nbrows();
  size_t count = 0;
  const int32_t* cnt = boxes.counts();
  const int32_t* start = boxes.starts();
  const int32_t* ids = boxes.lists();
  const float* lx = boxes.list_x();
  const float* ly = boxes.list_y();
  auto cell = [nbcols](int32_t c, int32_t r) { return (c - 1) + nbcols * (r - 1); };
  auto box = [&](int32_t c, int32_t r) {
    const int32_t at = start[cell(c, r)], m = cnt[cell(c, r)];
    for (int32_t k = 0; k < m; ++k) take(ids[at + k], lx[at + k], ly[at + k]);
    count += static_cast<size_t>(m);
  };
  // Positions lo to hi (1-based) along a row or column: each one, or each
  // whose bit is set, in increasing order.
  auto along = [&](const uint64_t* bits, int32_t lo, int32_t hi, auto visit) {
    if constexpr (every_box) {
      for (int32_t i = lo; i <= hi; ++i) visit(i);
    } else {
      for (int32_t w = (lo - 1) / 64; w <= (hi - 1) / 64; ++w) {
        uint64_t word = bits[w];
        const int32_t base = 64 * w + 1;  // the position of bit 0
        if (lo > base) word &= ~uint64_t{0} << (lo - base);
        if (hi < base + 63) word &= ~uint64_t{0} >> (base + 63 - hi);
        for (; word != 0; word &= word - 1) visit(base + __builtin_ctzll(word));
      }
    }
  };
  auto ring = [&](int32_t k) {
    const int32_t c0 = std::max(ib - k, 1), c1 = std::min(ib + k, nbcols);
    if (jb - k >= 1) along(boxes.row_bits(jb - k), c0, c1, [&](int32_t c) { box(c, jb - k); });
    if (jb + k <= nbrows) along(boxes.row_bits(jb + k), c0, c1, [&](int32_t c) { box(c, jb + k); });
    const int32_t r0 = std::max(jb - k + 1, 1), r1 = std::min(jb + k - 1, nbrows);
    if (ib - k >= 1) along(boxes.column_bits(ib - k), r0, r1, [&](int32_t r) { box(ib - k, r); });
    if (ib + k <= nbcols) along(boxes.column_bits(ib + k), r0, r1, [&](int32_t r) { box(ib + k, r); });
  };

  // The count is tested only between sweeps; the first sweep is the own box
  // and ring 1.
  int32_t k = 1;
  box(ib, jb);
  ring(1);
  for (;;) {
    ++k;
    if (!(ib - k >= 1 || ib + k <= nbcols || jb - k >= 1 || jb + k <= nbrows)) break;
    if (count >= static_cast<size_t>(nkrig)) break;
    ring(k);
  }
  return count;
}

}  // namespace

void neighbours(int32_t p, int32_t nkrig, const BoxTable& boxes, const std::vector<int32_t>& ibox,
                const std::vector<int32_t>& jbox, const std::vector<float>& x, const std::vector<float>& y, Search& ws,
                int32_t* ikrig, bool plain) {
  const float xp = x[p], yp = y[p];
  if (!plain) {
    // Keep the nkrig best so far, ordered by distance and then by order of
    // collection: a later candidate displaces only a strictly farther one.
    // This is the order in which the repeated scans pick them. (Positions
    // inside the grid give finite distances far below the scans' starting 1e9.)
    float bestd[maxkrig_search];
    int32_t filled = 0;
    sweep<false>(p, nkrig, boxes, ibox, jbox, [&](int32_t q, float xq, float yq) {
      const float dm = std::fabs(xp - xq) + std::fabs(yp - yq);
      if (filled == nkrig && !(dm < bestd[filled - 1])) return;
      int32_t pos = filled < nkrig ? filled++ : nkrig - 1;
      for (; pos > 0 && dm < bestd[pos - 1]; --pos) {
        bestd[pos] = bestd[pos - 1];
        ikrig[pos] = ikrig[pos - 1];
      }
      bestd[pos] = dm;
      ikrig[pos] = q;
    });
    return;
  }

  ws.isearch.clear();
  ws.dist.clear();
  const size_t count = sweep<true>(p, nkrig, boxes, ibox, jbox, [&](int32_t q, float, float) {
    ws.isearch.push_back(q);
    ws.dist.push_back(std::fabs(xp - x[q]) + std::fabs(yp - y[q]));
  });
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

}  // namespace sv::gridkrig
