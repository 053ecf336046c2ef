/*
 * Chooses the distance type for opt.coordinates once per call and passes the arguments unchanged
 * to the matching template, so the choice is made outside the pair loops and the binning itself is
 * compiled separately for each distance type.
 */
#include "samples/directional.h"

#include "samples/directional_over.h"

namespace sv::samples {

std::vector<BinTotals> bin_pairs_directional(std::span<const double> lat, std::span<const double> lon,
                                             std::span<const float> gs, float xbi, int nbin,
                                             std::span<const double> directions, double tolerance,
                                             const PairOptions& opt) {
  // Only the type of d is used, through decltype; its value is not read.
  return geometry::with_distance(opt.coordinates, [&](auto d) {
    return bin_pairs_directional_over<decltype(d)>(lat, lon, gs, xbi, nbin, directions, tolerance, opt);
  });
}

SemivariogramMap semivariogram_map(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs,
                                   double cell_km, int half_cells, const PairOptions& opt) {
  return geometry::with_distance(opt.coordinates, [&](auto d) {
    return semivariogram_map_over<decltype(d)>(lat, lon, gs, cell_km, half_cells, opt);
  });
}

}  // namespace sv::samples
