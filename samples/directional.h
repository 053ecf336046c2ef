// Directional semivariograms and the semivariogram map: the pairs of
// bin_pairs, sorted also by the direction of their offset.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "samples/pairs.h"

namespace sv::samples {

// The pairs of bin_pairs (same bins, same half squared differences, summed
// exactly) split by direction: totals[d] holds the pairs whose offset
// (the distance's offset) lies within `tolerance` degrees of directions[d]
// (in_direction: azimuths folded into [0, 180), the bound inclusive, a pair
// at zero distance in every direction). A pair may count in several
// directions. tolerance 90 takes every pair: the totals of bin_pairs. xbi
// positive and finite, nbin at least 1; opt.simd is not used (the reference
// arithmetic takes every pair), opt.brute visits all pairs without the
// search structure. The result does not depend on opt.threads.
std::vector<BinTotals> bin_pairs_directional(std::span<const double> lat, std::span<const double> lon,
                                             std::span<const float> gs, float xbi, int nbin,
                                             std::span<const double> directions, double tolerance,
                                             const PairOptions& opt = {});

// Cells with fewer pairs than this have no semivariance in the map (as bins
// with fewer pairs are left out of the semivariogram file).
inline constexpr int64_t kMinMapPairs = 5;

// The semivariogram map: the pairs binned by their offset (dx east, dy north,
// km) in a square of side() x side() cells of cell_km, centred on the zero
// offset and reaching half_cells * cell_km each way. Column ix covers
// dx in [(ix - half_cells) cell_km, (ix - half_cells + 1) cell_km), row iy
// the same in dy (row 0 south, column 0 west). Each pair counts twice: at the
// cell of its offset from the first sample to the second and at the cell
// mirrored through the centre (side-1-ix, side-1-iy), which holds the
// opposite offset up to the edge convention; so the map is exactly symmetric
// and holds twice the pairs whose offset falls in the square. A pair at zero
// distance lands in the cell north-east of the centre and its mirror.
struct SemivariogramMap {
  int half_cells = 0;
  double cell_km = 0;
  int side() const { return 2 * half_cells; }
  size_t at(int ix, int iy) const { return static_cast<size_t>(iy) * side() + ix; }
  std::vector<int64_t> count;  // side()^2, at(ix, iy)
  // Mean half squared difference of the cell's pairs, NaN where it has
  // fewer than kMinMapPairs.
  std::vector<double> gamma;
};

// The most cells a map reaches each way from the centre.
inline constexpr int kMaxMapHalfCells = 500;

// cell_km positive and finite, half_cells 1..kMaxMapHalfCells. The result
// does not depend on opt.threads; opt.simd is not used.
SemivariogramMap semivariogram_map(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs,
                                   double cell_km, int half_cells, const PairOptions& opt = {});

}  // namespace sv::samples
