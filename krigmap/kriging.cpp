#include "kriging.h"

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "lagbin/pairs.h"

namespace sv::krigmap {

Kriger::Kriger(std::span<const double> lat, std::span<const double> lon, std::span<const double> value,
               const Model& m, const Neighbourhood& nb)
    : lat_(lat), lon_(lon), value_(value), cov_(m), nb_(nb), index_(lat, lon) {}

// The neighbourhood's covariance over its distinct positions (samples at one
// position are one point with their mean value: the smallest-weight solution
// of the otherwise singular system), its Cholesky factor, and what every
// point of the neighbourhood needs of it.
void Kriger::factorise(Work& w) const {
  const size_t n = w.set.size();
  w.group.assign(n, 0);
  w.rep.clear();
  std::vector<double>& c = w.cmat;
  c.assign(n * n, 0.0);  // at most n groups; row stride n
  std::vector<double> sum, count;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = w.set[i];
    const size_t m = w.rep.size();
    size_t same = m;
    double* row = &c[m * n];
    for (size_t g = 0; g < m; ++g) {
      const uint32_t b = w.set[w.rep[g]];
      const double d = lagbin::pair_km(lat_[a], lon_[a], lat_[b], lon_[b]);
      if (d == 0.0) {
        same = g;
        break;
      }
      row[g] = cov_(d);
    }
    if (same < m) {
      w.group[i] = static_cast<uint32_t>(same);
      sum[same] += value_[a];
      count[same] += 1;
      continue;
    }
    w.group[i] = static_cast<uint32_t>(m);
    w.rep.push_back(static_cast<uint32_t>(i));
    row[m] = cov_.at_zero();
    sum.push_back(value_[a]);
    count.push_back(1);
  }
  const size_t m = w.rep.size();
  w.zg.resize(m);
  for (size_t g = 0; g < m; ++g) w.zg[g] = sum[g] / count[g];

  // Cholesky, lower triangle, in a fixed order of summation.
  w.l.assign(m * m, 0.0);
  w.singular = false;
  const double tiny = cov_.at_zero() * 1e-13;
  for (size_t j = 0; j < m && !w.singular; ++j) {
    double s = c[j * n + j];
    for (size_t k = 0; k < j; ++k) s -= w.l[j * m + k] * w.l[j * m + k];
    if (!(s > tiny)) {
      w.singular = true;
      break;
    }
    const double d = std::sqrt(s);
    w.l[j * m + j] = d;
    for (size_t i = j + 1; i < m; ++i) {
      double t = c[i * n + j];
      for (size_t k = 0; k < j; ++k) t -= w.l[i * m + k] * w.l[j * m + k];
      w.l[i * m + j] = t / d;
    }
  }
  if (w.singular) return;
  const auto forward = [&](auto rhs, std::vector<double>& y) {
    y.resize(m);
    for (size_t i = 0; i < m; ++i) {
      double t = rhs(i);
      for (size_t k = 0; k < i; ++k) t -= w.l[i * m + k] * y[k];
      y[i] = t / w.l[i * m + i];
    }
  };
  forward([](size_t) { return 1.0; }, w.g1);
  forward([&](size_t i) { return w.zg[i]; }, w.gz);
  w.s11 = 0;
  w.s1z = 0;
  for (size_t i = 0; i < m; ++i) {
    w.s11 += w.g1[i] * w.g1[i];
    w.s1z += w.g1[i] * w.gz[i];
  }
}

// The bordered system solved whole, by a rank-revealing decomposition, for
// a neighbourhood whose covariance would not factorise.
Estimate Kriger::solve_full(Work& w) const {
  const size_t m = w.rep.size(), n = w.set.size();
  Eigen::MatrixXd a(m + 1, m + 1);
  Eigen::VectorXd b(m + 1);
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j <= i; ++j) a(i, j) = a(j, i) = w.cmat[i * n + j];
    a(i, m) = a(m, i) = 1.0;
    b(i) = w.c0[i];
  }
  a(m, m) = 0.0;
  b(m) = 1.0;
  const Eigen::VectorXd x = a.completeOrthogonalDecomposition().solve(b);
  Estimate e;
  double v = 0, lc = 0;
  for (size_t i = 0; i < m; ++i) {
    v += x(i) * w.zg[i];
    lc += x(i) * w.c0[i];
  }
  e.value = v;
  e.se = std::sqrt(std::max(0.0, cov_.at_zero() - lc - x(m)));
  return e;
}

Estimate Kriger::at(double lat, double lon, size_t skip, Work& w) const {
  index_.nearest(lat, lon, nb_.k, skip, w.hits);
  Estimate e;
  if (w.hits.empty() || !(w.hits.front().km <= nb_.max_km)) return e;
  if (w.hits.front().km == 0.0) {
    // On a sample: its value, known exactly.
    double s = 0;
    size_t k = 0;
    for (; k < w.hits.size() && w.hits[k].km == 0.0; ++k) s += value_[w.hits[k].index];
    e.value = s / static_cast<double>(k);
    e.se = 0;
    return e;
  }
  // The system in table order, so that it depends on the set of samples
  // alone and a cached factorisation is the one that would be computed anew.
  w.next.resize(w.hits.size());
  for (size_t i = 0; i < w.hits.size(); ++i) w.next[i] = w.hits[i].index;
  std::sort(w.next.begin(), w.next.end());
  if (w.next != w.set) {
    w.set.swap(w.next);
    factorise(w);
  }
  const size_t m = w.rep.size();
  // Distances from the point to each position group.
  w.km.assign(m, 0.0);
  for (const Hit& h : w.hits) {
    const size_t i = static_cast<size_t>(std::lower_bound(w.set.begin(), w.set.end(), h.index) - w.set.begin());
    w.km[w.group[i]] = h.km;
  }
  w.c0.resize(m);
  for (size_t g = 0; g < m; ++g) w.c0[g] = cov_(w.km[g]);
  if (w.singular) return solve_full(w);

  // y = L^-1 c0; then mu = (1'C^-1 c0 - 1) / 1'C^-1 1, the estimate
  // z'C^-1 c0 - mu z'C^-1 1 and the variance C(0) - c0'C^-1 c0 + mu 1'C^-1 c0 - mu.
  w.y.resize(m);
  double yy = 0, y1 = 0, yz = 0;
  for (size_t i = 0; i < m; ++i) {
    double t = w.c0[i];
    for (size_t k = 0; k < i; ++k) t -= w.l[i * m + k] * w.y[k];
    w.y[i] = t / w.l[i * m + i];
  }
  for (size_t i = 0; i < m; ++i) {
    yy += w.y[i] * w.y[i];
    y1 += w.y[i] * w.g1[i];
    yz += w.y[i] * w.gz[i];
  }
  const double mu = (y1 - 1.0) / w.s11;
  e.value = yz - mu * w.s1z;
  e.se = std::sqrt(std::max(0.0, cov_.at_zero() - yy + mu * y1 - mu));
  return e;
}

void parallel_chunks(int64_t n, int64_t chunk, int threads,
                     const std::function<void(int64_t, int64_t, Kriger::Work&)>& body,
                     const std::function<void(int64_t)>& progress) {
  std::atomic<int64_t> next{0}, done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  const auto worker = [&] {
    Kriger::Work w;
    try {
      for (;;) {
        const int64_t first = next.fetch_add(chunk);
        if (first >= n) return;
        const int64_t last = std::min(n, first + chunk);
        body(first, last, w);
        done.fetch_add(last - first);
      }
    } catch (...) {
      std::lock_guard<std::mutex> g(error_lock);
      if (!error) error = std::current_exception();
      failed.store(true);
      next.store(n);
    }
  };
  const int workers = static_cast<int>(std::clamp<int64_t>((n + chunk - 1) / chunk, 1, std::max(1, threads)));
  std::vector<std::thread> pool;
  // With a progress line the calling thread only reports; otherwise it works too.
  for (int t = progress ? 0 : 1; t < workers; ++t) pool.emplace_back(worker);
  if (progress) {
    using namespace std::chrono_literals;
    while (done.load() < n && !failed.load()) {
      progress(done.load());
      for (int q = 0; q < 20 && done.load() < n && !failed.load(); ++q) std::this_thread::sleep_for(10ms);
    }
  } else {
    worker();
  }
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  if (progress) progress(n);
}

}  // namespace sv::krigmap
