// The K samples nearest to a point by the suite's distance (lagbin's
// pair_km), ties going to the earlier sample of the table.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sv::krigmap {

struct Hit {
  double km;
  uint32_t index;  // into the samples as given
  bool operator<(const Hit& o) const { return km < o.km || (km == o.km && index < o.index); }
};

// Samples sorted into cells of latitude and longitude. pair_km is no fixed
// metric in degrees (each pair has its own mean latitude), so the cells only
// bound distances from below, with a margin, and candidates are ranked by
// pair_km itself.
class NeighbourIndex {
 public:
  NeighbourIndex(std::span<const double> lat, std::span<const double> lon);

  // The k nearest samples to (lat, lon), sorted by (km, index), leaving out
  // sample `skip` (none when it is past the end). Fewer when the table is
  // smaller.
  void nearest(double lat, double lon, size_t k, size_t skip, std::vector<Hit>& out) const;

  size_t size() const { return lat_.size(); }

 private:
  // A lower bound of pair_km from (lat, lon) to any point of the cell
  // (row, col), slightly low on purpose; *shrink gets the least cosine by
  // which pair_km may shorten a longitude difference there.
  double cell_bound(double lat, double lon, int64_t row, int64_t col, double* shrink) const;

  std::span<const double> lat_, lon_;
  double lat0_ = 0, lon0_ = 0, hy_ = 1, hx_ = 1;  // origin and cell size, degrees
  // Samples on both sides of 180 degrees are indexed with their longitudes
  // taken east of 0 (so that neighbours are neighbouring cells), and a
  // node's longitude is brought within 180 degrees of their centre.
  bool wrap_ = false;
  double centre_ = 0;
  double along(double lon) const;
  int64_t rows_ = 1, cols_ = 1;
  double latmin_ = 0, latmax_ = 0;
  std::vector<uint32_t> start_;  // cell c holds order_[start_[c] .. start_[c+1])
  std::vector<uint32_t> order_;
  std::vector<double> clat_, clon_;  // positions in cell order
};

}  // namespace sv::krigmap
