// Ordinary kriging in moving neighbourhoods: an unknown constant mean per
// neighbourhood, the covariance of the model, the K nearest samples. Every
// distance (neighbours, covariances, the largest distance) is the model's
// anisotropic length of the offset of the run's distance (geometry/), which
// is that distance's own length when the model is isotropic: pair_km on the
// flat earth.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "geometry/coordinates.h"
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

// What one thread keeps between calls: the last neighbourhood's
// factorisation, which the next point reuses when its neighbours are the
// same samples. Results do not depend on it. A Work serves one Kriger.
struct KrigingWork {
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

// The kriging of the samples in the run's coordinates: the distance type is
// chosen once, here, and each point is kriged by BasicKriger<D>
// (basic_kriger.h) with every pair measured inline.
class Kriger {
 public:
  using Work = KrigingWork;
  // The spans must outlive the object.
  Kriger(std::span<const double> lat, std::span<const double> lon, std::span<const double> value, const Model& m,
         const Neighbourhood& nb, geometry::Coordinates coordinates = geometry::Coordinates::kFlatEarth);
  ~Kriger();
  Kriger(const Kriger&) = delete;
  Kriger& operator=(const Kriger&) = delete;

  // The estimate at (lat, lon) from the nearest samples other than `skip`
  // (pass size() or more to leave none out): of a new measurement there,
  // whose standard error holds the nugget. At the position of one sample
  // (not left out) it is that sample's value with standard error 0, as it
  // is at any sampled position when the nugget is 0.
  Estimate at(double lat, double lon, size_t skip, Work& w) const { return engine_->at(lat, lon, skip, w); }
  // The distance from (lat, lon) to its nearest sample other than `skip`
  // (infinite when there is none), in the model's metric.
  double nearest_km(double lat, double lon, size_t skip) const { return engine_->nearest_km(lat, lon, skip); }

  size_t size() const { return size_; }

  // One call per point, not per pair: the kriging of a point dwarfs it.
  struct Engine {
    virtual ~Engine() = default;
    virtual Estimate at(double lat, double lon, size_t skip, Work& w) const = 0;
    virtual double nearest_km(double lat, double lon, size_t skip) const = 0;
  };

 private:
  std::unique_ptr<const Engine> engine_;
  size_t size_;
};

// Runs body(first, last, work) over [0, n) in chunks of `chunk`, on `threads`
// threads, each with its own Work; `progress` (when set) is called on the
// calling thread now and then with the number of items done.
void parallel_chunks(int64_t n, int64_t chunk, int threads,
                     const std::function<void(int64_t, int64_t, KrigingWork&)>& body,
                     const std::function<void(int64_t)>& progress);

}  // namespace sv::kriging
