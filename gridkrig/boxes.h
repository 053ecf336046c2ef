// The box index of visited samples and the search for kriging neighbours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sv::gridkrig {

// The fixed region and its grid of 0.01 by 0.01 degree boxes.
struct BoxGrid {
  static constexpr double xmin = -73.9, xmax = -71.6;
  static constexpr double ymin = 39.95, ymax = 41.1;
  static constexpr double bint = static_cast<double>(0.01f);
  int32_t nbcols;  // 231
  int32_t nbrows;  // 116

  BoxGrid();
  // Box (column, row), 1-based, of a position; false when it falls outside the
  // grid (truncation towards zero makes column and row 1 span two box widths).
  bool box_of(float x, float y, int32_t& ibox, int32_t& jbox) const;
};

// Visited samples per box, in the order of their visits. Every box can hold
// all the samples that lie in it, however many.
class BoxTable {
 public:
  // ibox/jbox: the box of every sample (0-based sample index, 1-based boxes);
  // x/y: the positions, kept beside the lists for the searches.
  BoxTable(const BoxGrid& grid, const std::vector<int32_t>& ibox, const std::vector<int32_t>& jbox,
           const std::vector<float>& x, const std::vector<float>& y);

  void clear();
  void insert(int32_t p);
  int32_t nrsbox(int32_t c, int32_t r) const { return count_[cell(c, r)]; }
  // Which boxes hold a visited sample, as bit sets along each row (bit c - 1
  // of row r) and down each column (bit r - 1 of column c), in 64-bit words:
  // a search steps from one occupied box to the next instead of looking at
  // every box of its rings.
  const uint64_t* row_bits(int32_t r) const { return row_bits_.data() + static_cast<size_t>(r - 1) * row_words_; }
  const uint64_t* column_bits(int32_t c) const { return col_bits_.data() + static_cast<size_t>(c - 1) * col_words_; }
  const int32_t* irsbox(int32_t c, int32_t r) const { return list_.data() + start_[cell(c, r)]; }
  int32_t nbcols() const { return nbcols_; }
  int32_t nbrows() const { return nbrows_; }
  // The cells row by row (cell (c, r) at (c - 1) + nbcols * (r - 1)): counts,
  // first list slot, and the lists with the positions of their samples.
  const int32_t* counts() const { return count_.data(); }
  const int32_t* starts() const { return start_.data(); }
  const int32_t* lists() const { return list_.data(); }
  const float* list_x() const { return lx_.data(); }
  const float* list_y() const { return ly_.data(); }

 private:
  int32_t cell(int32_t c, int32_t r) const { return (c - 1) + nbcols_ * (r - 1); }
  int32_t nbcols_, nbrows_;
  const std::vector<int32_t>& ibox_;
  const std::vector<int32_t>& jbox_;
  const std::vector<float>& x_;
  const std::vector<float>& y_;
  std::vector<int32_t> start_;  // first list slot of each box
  std::vector<int32_t> count_;  // nrsbox
  std::vector<int32_t> list_;   // irsbox, box after box
  std::vector<float> lx_, ly_;  // their positions
  int32_t row_words_, col_words_;
  std::vector<uint64_t> row_bits_, col_bits_;
};

// The most neighbours a search is asked for.
constexpr int32_t maxkrig_search = 10;

// Workspace of the plain neighbour search, reused from visit to visit.
struct Search {
  std::vector<int32_t> isearch;
  std::vector<float> dist;  // the degree distance of each candidate to the sample
  std::vector<uint8_t> minif;
};

// The nkrig (2 to maxkrig_search) nearest candidates of sample p (0-based)
// among the visited samples collected ring by ring around p's box, nearest
// first in ikrig; among equal distances the candidate collected first wins.
// `plain` chooses by nkrig scans over the candidates, the other way keeps the
// nkrig best in order as the candidates go by; both choose the same samples.
void neighbours(int32_t p, int32_t nkrig, const BoxTable& boxes, const std::vector<int32_t>& ibox,
                const std::vector<int32_t>& jbox, const std::vector<float>& x, const std::vector<float>& y, Search& ws,
                int32_t* ikrig, bool plain = false);

}  // namespace sv::gridkrig
