/*
 * Binds the likelihood classes to the templates that do the sums, choosing the distance type once
 * per call so that the pair loops inline it. The Vecchia form first fixes an order and
 * conditioning sets, then measures the longest lag and stores each sample's place by rank;
 * evaluations only read this state. The exact form keeps nothing but the extent and works from the
 * data each time.
 */
#include "likelihood.h"

#include <algorithm>
#include <cmath>

#include "cluster/cluster.h"
#include "console/parallel.h"
#include "geometry/coordinates.h"
#include "mlfit/likelihood_over.h"

namespace sv::mlfit {

using namespace detail;

// Keeps a reference to d, which must outlive this object. The sets are built from the order, and
// both measure_sets and place read the order.
VecchiaLikelihood::VecchiaLikelihood(const Data& d, int m, int threads, bool anisotropic)
    : Likelihood(anisotropic), data_(d), m_(m) {
  const Positions pos = d.positions();
  order_ = maxmin_order(pos);
  sets_ = nearest_predecessors(pos, order_, m, threads);
  measure_sets(threads);
  extent_ = box_diagonal(d);
  place();
}

// places_[k] belongs to sample order_[k], and the sets hold ranks too, so this must run again
// whenever the order changes.
void VecchiaLikelihood::place() {
  const Data& d = data_;
  const Centred c = centre(d);
  ymean_ = c.ymean;
  xmean_ = c.xmean;
  places_.resize(d.size());
  geometry::with_distance(d.coordinates, [&](auto dist) {
    using D = decltype(dist);
    for (size_t k = 0; k < order_.size(); ++k) {
      const int32_t i = order_[k];
      // Without a trend c.x is empty and must not be indexed.
      places_[k] = place_of<D>(d.lat[i], d.lon[i], c.y[i], d.trend ? c.x[i] : 0.0);
    }
  });
}

// Rewrites the state evaluations read, so none may run meanwhile. The extent depends on the
// positions alone and stays.
void VecchiaLikelihood::choose(const geometry::AnisotropicMetric& metric, int threads) {
  metric_ = metric;
  const Positions pos = data_.positions();
  order_ = maxmin_order(pos, metric);
  sets_ = nearest_predecessors(pos, order_, m_, threads, metric);
  measure_sets(threads);
  place();
}

void VecchiaLikelihood::measure_sets(int threads) {
  const Data& d = data_;
  // Blocks of the order over the threads and the ranks, the longest of each
  // kept; the longest of all is the same whoever measured which.
  constexpr int64_t kBlock = 4096;
  // Rounds up: 5000 samples make 2 blocks, of 4096 and 904. This local kBlock hides detail's 256.
  const int64_t blocks = (static_cast<int64_t>(order_.size()) + kBlock - 1) / kBlock;
  std::vector<double> longest(static_cast<size_t>(blocks), 0.0);
  const cluster::Range mine = cluster::my_share(blocks);
  ParallelOptions po;
  po.threads = threads;
  geometry::with_distance(d.coordinates, [&](auto dist) {
    using D = decltype(dist);
    parallel_for(mine.size(), po, [&](int64_t at, int) {
      const int64_t b = mine.begin + at;
      const size_t end = std::min(order_.size(), static_cast<size_t>((b + 1) * kBlock));
      double m = 0;
      for (size_t k = static_cast<size_t>(b * kBlock); k < end; ++k)
        for (int32_t q : sets_.set(k))
          m = std::max(m, D::km(d.lat[order_[k]], d.lon[order_[k]], d.lat[order_[q]], d.lon[order_[q]]));
      longest[static_cast<size_t>(b)] = m;
    });
  });
  // Blocks of other ranks are still 0 here; the maximum needs them all.
  cluster::all_gather(std::span<double>(longest), mine);
  max_pair_km_ = 0;
  for (double m : longest) max_pair_km_ = std::max(max_pair_km_, m);
  // Two neighbours of one sample are at most twice its farthest apart.
  max_pair_km_ *= 2;
}

Evaluation VecchiaLikelihood::evaluate(const Params& t, const EvalOptions& opt) const {
  return evaluate_first(order_.size(), t, opt);
}

Evaluation VecchiaLikelihood::evaluate_first(size_t count, const Params& t, const EvalOptions& opt) const {
  // A larger count would read past places_ and the sets.
  count = std::min(count, order_.size());
  const VecchiaTerms terms{places_, sets_, data_.trend, max_pair_km_, ymean_, xmean_};
  // The distance chosen once an evaluation; the pair loops call it inline.
  return geometry::with_distance(data_.coordinates, [&](auto dist) {
    using D = decltype(dist);
    return anisotropic() ? vecchia_evaluate<true, D>(terms, count, t, opt)
                         : vecchia_evaluate<false, D>(terms, count, t, opt);
  });
}

// The thread count is ignored here; evaluate takes its own from the options.
ExactLikelihood::ExactLikelihood(const Data& d, int, bool anisotropic) : Likelihood(anisotropic), data_(d) {
  extent_ = box_diagonal(d);
}

Evaluation ExactLikelihood::evaluate(const Params& t, const EvalOptions& opt) const {
  // The distance chosen once an evaluation; the pair loop calls it inline.
  return geometry::with_distance(
      data_.coordinates, [&](auto dist) { return exact_evaluate<decltype(dist)>(data_, anisotropic(), t, opt); });
}

}  // namespace sv::mlfit
