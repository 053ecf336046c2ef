// The order and the conditioning sets of the Vecchia approximation.
//
// Maxmin order: the first sample is the one nearest the centroid of the
// positions (mean latitude, mean longitude; ties to the earlier record);
// each next one is the sample whose distance to the nearest sample already
// ordered is largest, ties to the earlier record. Each sample is then
// conditioned on its M nearest predecessors in that order (fewer for the
// first M), nearest first, ties to the earlier record. Distances are the
// distance of the positions' coordinates (geometry/coordinates.h) throughout,
// or its length in an anisotropic metric (geometry/anisotropy.h; ratio at
// most 1) for the overloads that take one.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/anisotropy.h"
#include "geometry/coordinates.h"

namespace sv::vecchia {

struct Positions {
  std::span<const double> lat, lon;
  geometry::Coordinates coordinates = geometry::Coordinates::kFlatEarth;
  size_t size() const { return lat.size(); }
};

// order[k] is the record (0-based) placed k-th.
std::vector<int32_t> maxmin_order(const Positions& pos);
std::vector<int32_t> maxmin_order(const Positions& pos, const geometry::AnisotropicMetric& metric);

// For the k-th sample of the order, the positions in the order (not record
// numbers) of its conditioning samples, nearest first: set k is
// index[start[k] .. start[k+1]).
struct Conditioning {
  std::vector<int64_t> start;
  std::vector<int32_t> index;
  std::span<const int32_t> set(size_t k) const {
    return {index.data() + start[k], static_cast<size_t>(start[k + 1] - start[k])};
  }
};
Conditioning nearest_predecessors(const Positions& pos, std::span<const int32_t> order, int m, int threads);
Conditioning nearest_predecessors(const Positions& pos, std::span<const int32_t> order, int m, int threads,
                                  const geometry::AnisotropicMetric& metric);

// The same by looking at every pair, for the tests.
std::vector<int32_t> maxmin_order_brute(const Positions& pos);
Conditioning nearest_predecessors_brute(const Positions& pos, std::span<const int32_t> order, int m);
std::vector<int32_t> maxmin_order_brute(const Positions& pos, const geometry::AnisotropicMetric& metric);
Conditioning nearest_predecessors_brute(const Positions& pos, std::span<const int32_t> order, int m,
                                        const geometry::AnisotropicMetric& metric);

}  // namespace sv::vecchia
