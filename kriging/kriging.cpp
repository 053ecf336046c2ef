/*
 * Carries out the shared steps of factorising a neighbourhood, and puts the per-distance kriging
 * templates behind one virtual interface. BasicKriger::factorise calls the steps in a fixed order
 * on one KrigingWork: match the cached members, group positions, factorise, then forward-solve,
 * each reading what the one before left there. Kriger picks its engine once at construction, and
 * parallel_chunks gives each worker its own KrigingWork so that cached factorisations are not
 * shared between threads.
 */
#include "kriging/kriging.h"

#include <algorithm>
#include <cmath>

#include "console/parallel.h"
#include "kriging/basic_kriger.h"

namespace sv::kriging {

namespace detail {

void match_cached(KrigingWork& w) {
  const size_t n = w.next.size(), n_old = w.set.size();
  w.old_pos.assign(n, -1);
  // One merge pass, so both lists must ascend: set {2, 5, 9} and next {5, 7, 9} give old_pos {1,
  // -1, 2}.
  for (size_t i = 0, q = 0; i < n; ++i) {
    while (q < n_old && w.set[q] < w.next[i]) ++q;
    if (q < n_old && w.set[q] == w.next[i]) w.old_pos[i] = static_cast<int64_t>(q);
  }
}

void position_groups(KrigingWork& w, std::span<const double> value, std::vector<double>& count) {
  const size_t n = w.set.size();
  w.group.assign(n, 0);
  w.rep.clear();
  std::vector<double> sum;
  count.clear();
  for (size_t i = 0; i < n; ++i) {
    // w.dist must already belong to the new set. Positions A, B, A give groups 0, 1, 0 and rep {0,
    // 1}; rep holds member indices, not sample indices.
    size_t g = 0;
    while (g < w.rep.size() && w.dist[i * n + w.rep[g]] != 0.0) ++g;
    w.group[i] = static_cast<uint32_t>(g);
    if (g == w.rep.size()) {
      w.rep.push_back(static_cast<uint32_t>(i));
      sum.push_back(0);
      count.push_back(0);
    }
    sum[g] += value[w.set[i]];
    count[g] += 1;
  }
  const size_t m = w.rep.size();
  w.zg.resize(m);
  for (size_t g = 0; g < m; ++g) w.zg[g] = sum[g] / count[g];
}

void cholesky(KrigingWork& w, size_t n, double tiny) {
  const std::vector<double>& c = w.cmat;
  const size_t m = w.rep.size();
  // The factor is packed with row stride m, while cmat keeps stride n; the two differ as soon as
  // samples share a position.
  w.l.assign(m * m, 0.0);
  w.linv.assign(m, 0.0);
  w.singular = false;
  for (size_t j = 0; j < m && !w.singular; ++j) {
    const double s = c[j * n + j] - dot(&w.l[j * m], &w.l[j * m], j);
    // Written as a negation so that a NaN pivot also counts as singular. The factor is then left
    // incomplete, and BasicKriger::at turns to solve_full, which reads cmat instead.
    if (!(s > tiny)) {
      w.singular = true;
      break;
    }
    const double d = std::sqrt(s), inv = 1.0 / d;
    w.l[j * m + j] = d;
    w.linv[j] = inv;
    for (size_t i = j + 1; i < m; ++i) {
      w.l[i * m + j] = (c[i * n + j] - dot(&w.l[i * m], &w.l[j * m], j)) * inv;
    }
  }
}

void forward_sides(KrigingWork& w) {
  const size_t m = w.rep.size();
  const auto forward = [&](auto rhs, std::vector<double>& y) {
    y.resize(m);
    for (size_t i = 0; i < m; ++i) {
      // Row i needs only y[0] to y[i-1], already solved, so the order of the loop matters.
      y[i] = (rhs(i) - dot(&w.l[i * m], y.data(), i)) * w.linv[i];
    }
  };
  forward([](size_t) { return 1.0; }, w.g1);
  forward([&](size_t i) { return w.zg[i]; }, w.gz);
  // These equal 1'C^-1 1 and 1'C^-1 z, since C^-1 is L^-T L^-1.
  w.s11 = dot(w.g1.data(), w.g1.data(), m);
  w.s1z = dot(w.g1.data(), w.gz.data(), m);
}

}  // namespace detail

namespace {

// The kriging of one distance type behind the front.
template <class D>
struct EngineOver final : Kriger::Engine {
  BasicKriger<D> kriger;
  EngineOver(std::span<const double> lat, std::span<const double> lon, std::span<const double> value, const Model& m,
             const Neighbourhood& nb)
      : kriger(lat, lon, value, m, nb) {}
  Estimate at(double lat, double lon, size_t skip, Kriger::Work& w) const override {
    return kriger.at(lat, lon, skip, w);
  }
  double nearest_km(double lat, double lon, size_t skip) const override {
    std::vector<samples::Hit> hits;
    // Asks the index directly, so the neighbourhood's max_km does not apply here.
    kriger.index().nearest(
        lat, lon, 1, [skip](uint32_t i) { return i != skip; }, hits);
    return hits.empty() ? HUGE_VAL : hits.front().km;
  }
};

}  // namespace

Kriger::Kriger(std::span<const double> lat, std::span<const double> lon, std::span<const double> value, const Model& m,
               const Neighbourhood& nb, geometry::Coordinates coordinates)
    : engine_(geometry::with_distance(coordinates,
                                      [&](auto d) -> std::unique_ptr<const Engine> {
                                        // Only the type of d is used, to select the template
                                        // instance.
                                        return std::make_unique<EngineOver<decltype(d)>>(lat, lon, value, m, nb);
                                      })),
      size_(lat.size()) {}

Kriger::~Kriger() = default;

void parallel_chunks(int64_t n, int64_t chunk, int threads,
                     const std::function<void(int64_t, int64_t, KrigingWork&)>& body,
                     const std::function<void(int64_t)>& progress) {
  // Rounds up, so chunk must be positive: n = 10 with chunk = 4 gives [0, 4), [4, 8) and [8, 10).
  const int64_t chunks = (n + chunk - 1) / chunk;
  const int workers = static_cast<int>(std::clamp<int64_t>(chunks, 1, std::max(1, threads)));
  std::vector<KrigingWork> work(static_cast<size_t>(workers));
  const auto first = [&](int64_t c) { return c * chunk; };
  const auto end = [&](int64_t c) { return std::min(n, (c + 1) * chunk); };
  ParallelOptions po;
  po.threads = workers;
  if (progress) {
    po.progress = [&](uint64_t done, uint64_t) { progress(static_cast<int64_t>(done)); };
    // Weighs a chunk by its items, so that a short last chunk is not counted as a full one.
    po.weight = [&](int64_t c) { return static_cast<uint64_t>(end(c) - first(c)); };
  }
  parallel_for(chunks, po, [&](int64_t c, int worker) { body(first(c), end(c), work[static_cast<size_t>(worker)]); });
}

}  // namespace sv::kriging
