// Ordinary kriging in moving neighbourhoods: an unknown constant mean per
// neighbourhood, the covariance of the model, the K nearest samples. Every
// distance (neighbours, covariances, the largest distance) is the model's
// anisotropic length of the flat-earth offset, which is pair_km when the
// model is isotropic.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "geometry/anisotropy.h"
#include "kriging/covariance.h"
#include "samples/neighbours.h"

namespace sv::kriging {

struct Estimate {
  double value = std::numeric_limits<double>::quiet_NaN();
  double se = std::numeric_limits<double>::quiet_NaN();  // kriging standard error
};

struct Neighbourhood {
  size_t k = 32;                                            // samples per neighbourhood
  double max_km = std::numeric_limits<double>::infinity();  // no estimate farther from the nearest (model's metric)
};

class Kriger {
 public:
  // The spans must outlive the object.
  Kriger(std::span<const double> lat, std::span<const double> lon, std::span<const double> value, const Model& m,
         const Neighbourhood& nb);

  // What one thread keeps between calls: the last neighbourhood's
  // factorisation, which the next point reuses when its neighbours are the
  // same samples. Results do not depend on it. A Work serves one Kriger.
  struct Work {
    std::vector<samples::Hit> hits;
    std::vector<uint32_t> set;  // the cached neighbourhood, by table order
    std::vector<uint32_t> next;
    std::vector<uint32_t> group;  // per member of the set: its position group
    std::vector<uint32_t> rep;    // per group: the member whose position it has
    std::vector<double> l;        // Cholesky factor, groups x groups, row-major
    std::vector<double> linv;     // reciprocals of its diagonal
    std::vector<double> g1, gz;   // L^-1 1 and L^-1 z
    double s11 = 0, s1z = 0;
    bool singular = false;         // factorisation failed: solve each point in full
    std::vector<double> cmat, zg;  // the groups' covariance and mean values
    // Distances and covariances between the members of the cached set,
    // members x members: the next set shares most of them.
    std::vector<double> dist, cov, dist_next, cov_next;
    std::vector<int64_t> old_pos;
    std::vector<double> c0, y, km;
  };

  // The estimate at (lat, lon) from the nearest samples other than `skip`
  // (pass size() or more to leave none out): of a new measurement there,
  // whose standard error holds the nugget. At the position of one sample
  // (not left out) it is that sample's value with standard error 0, as it
  // is at any sampled position when the nugget is 0.
  Estimate at(double lat, double lon, size_t skip, Work& w) const;

  size_t size() const { return lat_.size(); }
  const samples::NeighbourIndex<geometry::Anisotropic>& index() const { return index_; }

 private:
  // Factorises the neighbourhood w.next and makes it the cached one.
  void factorise(Work& w) const;
  Estimate solve_full(Work& w) const;

  std::span<const double> lat_, lon_, value_;
  Covariance cov_;
  Neighbourhood nb_;
  geometry::Anisotropic distance_;  // of two samples, as the index measures a point's
  samples::NeighbourIndex<geometry::Anisotropic> index_;
};

// Runs body(first, last, work) over [0, n) in chunks of `chunk`, on `threads`
// threads, each with its own Work; `progress` (when set) is called on the
// calling thread now and then with the number of items done.
void parallel_chunks(int64_t n, int64_t chunk, int threads,
                     const std::function<void(int64_t, int64_t, Kriger::Work&)>& body,
                     const std::function<void(int64_t)>& progress);

}  // namespace sv::kriging
