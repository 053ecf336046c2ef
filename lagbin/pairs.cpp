#include "pairs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <numeric>
#include <thread>

namespace sv::lagbin {

void ExactSum::digits(uint32_t (&d)[kDigits]) const {
  unsigned __int128 carry = 0;
  for (int l = 0; l < kDigits; ++l) {
    const unsigned __int128 x = (l < kWide ? wide_[l] : 0) + carry;
    d[l] = static_cast<uint32_t>(x);
    carry = x >> 32;
  }
}

double ExactSum::value() const {
  if (special_ & kNaN) return std::numeric_limits<double>::quiet_NaN();
  if (special_ & kInf) return std::numeric_limits<double>::infinity();
  uint32_t d[kDigits];
  digits(d);
  int h = kDigits - 1;
  while (h >= 0 && d[h] == 0) --h;
  if (h < 0) return 0.0;
  // Four digits hold at least 97 significant bits; anything below only
  // matters as a sticky bit for the rounding to 53.
  const int lowest = h - 3;
  unsigned __int128 v = 0;
  for (int l = h; l >= lowest; --l) v = (v << 32) | (l >= 0 ? d[l] : 0u);
  for (int l = lowest - 1; l >= 0; --l)
    if (d[l]) { v |= 1; break; }
  return std::ldexp(static_cast<double>(v), 32 * lowest - 149);
}

bool ExactSum::operator==(const ExactSum& o) const {
  uint32_t a[kDigits], b[kDigits];
  digits(a);
  o.digits(b);
  return special_ == o.special_ && std::equal(a, a + kDigits, b);
}

namespace {

// One thread's bins.
struct Acc {
  explicit Acc(int nbin) : count(nbin + 1, 0), sum(nbin + 1) {}
  void add(int k, float dif2) {
    ++count[k];
    sum[k].add(dif2);
  }
  std::vector<int64_t> count;
  std::vector<ExactSum> sum;
};

// A pair further apart than nbin*xbi*(1 + 2e-5) km is dropped whatever the
// roundings; the search structure leaves out only such pairs.
double reach_km(float xbi, int nbin) { return static_cast<double>(xbi) * nbin * (1.0 + 2e-5); }

// Samples of the fast path, grouped in latitude rows and sorted by longitude
// within a row. ca, sa: cosine and sine of half the latitude in radians, so
// that cos(a_i + a_j) = ca_i ca_j - sa_i sa_j approximates the pair's scale.
struct Rows {
  std::vector<double> la, lo, ca, sa;
  std::vector<float> g;
  std::vector<uint32_t> begin;  // row r holds [begin[r], begin[r+1])
  // Per point: same-row partners (p, same_end), next-row partners [next_begin, next_end).
  std::vector<uint32_t> same_end, next_begin, next_end;
};

struct Task {
  enum Kind : uint8_t { kGrid, kOutlier, kBrute } kind;
  uint32_t first, last;  // points [first, last) of the kind's own list
  uint64_t pairs;        // number of pairs the task looks at
};

struct Context {
  std::span<const double> lat, lon;
  std::span<const float> gs;
  float xbi;
  int nbin;
  Rows rows;
  std::vector<uint32_t> good, outliers;  // sample indices
};

void exact_pair(const Context& c, uint32_t i, uint32_t j, Acc& acc) {
  const int k = pair_bin(c.lat[i], c.lon[i], c.lat[j], c.lon[j], c.xbi, c.nbin);
  if (k) acc.add(k, pair_dif2(c.gs[i], c.gs[j]));
}

// Pairs of point p with points [qb, qe) of the rows. The arithmetic runs
// over a block of partners first, free of branches so that it vectorizes.
// The approximate squared distance is within a relative 1e-10 of the
// reference one (see well_placed); kd, its root over xbi taken in single
// precision, is then within a relative 4e-7 of the reference q = dist/xbi
// (a few single-precision roundings). Where all of kd(1 -+ 1e-5) truncates
// to one integer, so does q, and the bin is sure; elsewhere the reference
// arithmetic decides. Then the adding, one pair at a time.
void grid_range(const Context& c, uint32_t p, uint32_t qb, uint32_t qe, Acc& acc) {
  constexpr uint32_t kBlock = 256;
  const Rows& R = c.rows;
  const double* la = R.la.data();
  const double* lo = R.lo.data();
  const double* ca = R.ca.data();
  const double* sa = R.sa.data();
  const float* g = R.g.data();
  const double lai = la[p], loi = lo[p], cai = ca[p], sai = sa[p];
  const float gi = g[p];
  const int nbin = c.nbin;
  const float inv_xbi = 1.0f / c.xbi;
  const float clamp = nbin + 1.0f;  // keeps the conversions to int in range
  alignas(16) int code[kBlock];     // bin, 0 = dropped, -1 = in doubt
  alignas(16) float dif2[kBlock];
  for (uint32_t q0 = qb; q0 < qe; q0 += kBlock) {
    const uint32_t m = std::min(kBlock, qe - q0);
    for (uint32_t t = 0; t < m; ++t) {
      const uint32_t q = q0 + t;
      const double ydif = (la[q] - lai) * kKmPerDegree;
      const double xdif = (lo[q] - loi) * kKmPerDegree * (cai * ca[q] - sai * sa[q]);
      const float kd = std::sqrt(static_cast<float>(xdif * xdif + ydif * ydif)) * inv_xbi;
      const int low = static_cast<int>(std::min(kd * (1.0f - 1e-5f), clamp));
      const int high = static_cast<int>(std::min(kd * (1.0f + 1e-5f), clamp));
      code[t] = low != high ? -1 : low < nbin ? low + 1 : 0;
    }
    for (uint32_t t = 0; t < m; ++t) dif2[t] = pair_dif2(gi, g[q0 + t]);
    for (uint32_t t = 0; t < m; ++t) {
      int bin = code[t];
      if (bin < 0) [[unlikely]]
        bin = pair_bin(lai, loi, la[q0 + t], lo[q0 + t], c.xbi, nbin);
      if (bin > 0) acc.add(bin, dif2[t]);
    }
  }
}

void run_task(const Context& c, const Task& t, Acc& acc) {
  switch (t.kind) {
    case Task::kGrid:
      for (uint32_t p = t.first; p < t.last; ++p) {
        grid_range(c, p, p + 1, c.rows.same_end[p], acc);
        grid_range(c, p, c.rows.next_begin[p], c.rows.next_end[p], acc);
      }
      break;
    case Task::kOutlier:
      for (uint32_t b = t.first; b < t.last; ++b) {
        const uint32_t i = c.outliers[b];
        for (uint32_t j : c.good) exact_pair(c, i, j, acc);
        for (size_t o = b + 1; o < c.outliers.size(); ++o) exact_pair(c, i, c.outliers[o], acc);
      }
      break;
    case Task::kBrute: {
      const uint32_t n = static_cast<uint32_t>(c.lat.size());
      for (uint32_t i = t.first; i < t.last; ++i)
        for (uint32_t j = i + 1; j < n; ++j) exact_pair(c, i, j, acc);
      break;
    }
  }
}

// Cuts points [first, end) into tasks of about `target` pairs each.
template <class Cost>
void cut_tasks(std::vector<Task>& tasks, Task::Kind kind, uint32_t first, uint32_t end, uint64_t target,
               Cost cost) {
  uint32_t start = first;
  uint64_t acc = 0;
  for (uint32_t p = first; p < end; ++p) {
    acc += cost(p);
    if (acc >= target || p + 1 == end) {
      tasks.push_back({kind, start, p + 1, acc});
      start = p + 1;
      acc = 0;
    }
  }
}

// Samples the fast arithmetic can take. Its scale cos(a_i + a_j) from the
// cosines and sines of the half latitudes is within 1e-13 of the reference
// cos(latmid pi/180) (a few rounding errors of 1e-16 each); with both
// latitudes within 89 degrees of the equator the scale is at least 0.017, so
// the squared distance is within a relative 1e-10 of the reference one.
// Longitudes are bounded only so that nothing overflows. The reference
// arithmetic pairs all other samples.
bool well_placed(double lat, double lon) {
  return std::isfinite(lat) && std::abs(lat) <= 89.0 && std::isfinite(lon) && std::abs(lon) <= 1e6;
}

// Half-width, in degrees of longitude, beyond which a pair between latitudes
// up to max_abs_lat surely lies at or beyond the last edge; infinite near a pole.
double lon_band(double reach_deg, double max_abs_lat) {
  const double pi = kPi;
  const double cmin = std::cos(max_abs_lat * pi / 180.0) - 1e-12;
  if (!(cmin > 1e-6)) return std::numeric_limits<double>::infinity();
  return reach_deg / cmin;
}

void build_rows(Context& c) {
  const uint32_t n = static_cast<uint32_t>(c.good.size());
  Rows& R = c.rows;
  // A pair further apart in latitude than reach_deg is dropped on its north
  // separation alone.
  const double reach_deg = reach_km(c.xbi, c.nbin) / kKmPerDegree * (1.0 + 1e-9);
  std::vector<uint32_t> order(c.good);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return c.lat[a] < c.lat[b]; });
  double lmin = n ? c.lat[order.front()] : 0.0, lmax = n ? c.lat[order.back()] : 0.0;
  // Rows at least the band high (with room for the rounding of the row index),
  // so partners lie in the same or the next row; no more than 2^16 rows.
  double h = std::max(reach_deg * (1.0 + 1e-6), (lmax - lmin) / 65536.0);
  if (!std::isfinite(h) || h <= 0.0) h = std::numeric_limits<double>::infinity();
  auto row_of = [&](double la) -> uint32_t {
    if (std::isinf(h)) return 0;
    return static_cast<uint32_t>(std::floor((la - lmin) / h));
  };
  const uint32_t nrows = n ? row_of(lmax) + 1 : 0;
  R.begin.assign(nrows + 1, 0);
  for (uint32_t i : order) ++R.begin[row_of(c.lat[i]) + 1];
  std::partial_sum(R.begin.begin(), R.begin.end(), R.begin.begin());
  // Within a row, by longitude (the latitude order is kept, rows are contiguous).
  for (uint32_t r = 0; r < nrows; ++r)
    std::sort(order.begin() + R.begin[r], order.begin() + R.begin[r + 1],
              [&](uint32_t a, uint32_t b) { return c.lon[a] < c.lon[b]; });
  const double pi = kPi;
  R.la.resize(n);
  R.lo.resize(n);
  R.ca.resize(n);
  R.sa.resize(n);
  R.g.resize(n);
  std::vector<double> max_abs(nrows, 0.0);
  for (uint32_t r = 0; r < nrows; ++r) {
    for (uint32_t p = R.begin[r]; p < R.begin[r + 1]; ++p) {
      const uint32_t i = order[p];
      R.la[p] = c.lat[i];
      R.lo[p] = c.lon[i];
      const double a = c.lat[i] * pi / 360.0;
      R.ca[p] = std::cos(a);
      R.sa[p] = std::sin(a);
      R.g[p] = c.gs[i];
      max_abs[r] = std::max(max_abs[r], std::abs(c.lat[i]));
    }
  }
  R.same_end.resize(n);
  R.next_begin.resize(n);
  R.next_end.resize(n);
  for (uint32_t r = 0; r < nrows; ++r) {
    const uint32_t b = R.begin[r], e = R.begin[r + 1];
    const double band = lon_band(reach_deg, max_abs[r]);
    uint32_t end = b;
    for (uint32_t p = b; p < e; ++p) {
      end = std::max(end, p + 1);
      while (end < e && !(R.lo[end] - R.lo[p] > band)) ++end;
      R.same_end[p] = end;
    }
    const uint32_t b2 = e, e2 = r + 1 < nrows ? R.begin[r + 2] : e;
    const double band2 = lon_band(reach_deg, std::max(max_abs[r], r + 1 < nrows ? max_abs[r + 1] : 0.0));
    uint32_t lo = b2, hi = b2;
    for (uint32_t p = b; p < e; ++p) {
      while (lo < e2 && R.lo[lo] - R.lo[p] < -band2) ++lo;
      hi = std::max(hi, lo);
      while (hi < e2 && !(R.lo[hi] - R.lo[p] > band2)) ++hi;
      R.next_begin[p] = lo;
      R.next_end[p] = hi;
    }
  }
}

}  // namespace

BinTotals bin_pairs(std::span<const double> lat, std::span<const double> lon, std::span<const float> gs,
                    float xbi, int nbin, const PairOptions& opt) {
  Context c{lat, lon, gs, xbi, nbin, {}, {}, {}};
  const uint32_t n = static_cast<uint32_t>(lat.size());
  const int threads = std::max(1, opt.threads);
  std::vector<Task> tasks;
  // Far from the normal range of single precision the error bounds of the
  // fast path do not hold; such bins are left to the reference arithmetic.
  const bool fast = !opt.brute && xbi >= 1e-10f && static_cast<double>(xbi) * nbin <= 1e30;
  if (fast) {
    for (uint32_t i = 0; i < n; ++i) (well_placed(lat[i], lon[i]) ? c.good : c.outliers).push_back(i);
    build_rows(c);
    const Rows& R = c.rows;
    const uint32_t ng = static_cast<uint32_t>(c.good.size()), no = static_cast<uint32_t>(c.outliers.size());
    auto grid_cost = [&](uint32_t p) -> uint64_t {
      return (R.same_end[p] - p - 1) + (R.next_end[p] - R.next_begin[p]);
    };
    auto outlier_cost = [&](uint32_t b) -> uint64_t { return ng + (no - b - 1); };
    uint64_t total = 0;
    for (uint32_t p = 0; p < ng; ++p) total += grid_cost(p);
    for (uint32_t b = 0; b < no; ++b) total += outlier_cost(b);
    const uint64_t target = std::max<uint64_t>(total / (64u * threads), 1u << 16);
    // Rows are cut separately so a task never straddles two rows' windows
    // (it would not matter, but keeps tasks local in memory).
    for (uint32_t r = 0; r + 1 < R.begin.size(); ++r)
      cut_tasks(tasks, Task::kGrid, R.begin[r], R.begin[r + 1], target, grid_cost);
    cut_tasks(tasks, Task::kOutlier, 0, no, target, outlier_cost);
  } else {
    auto cost = [&](uint32_t i) -> uint64_t { return n - 1 - i; };
    const uint64_t total = n ? uint64_t{n} * (n - 1) / 2 : 0;
    cut_tasks(tasks, Task::kBrute, 0, n, std::max<uint64_t>(total / (64u * threads), 1u << 14), cost);
  }

  uint64_t total = 0;
  for (const Task& t : tasks) total += t.pairs;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  auto work = [&](Acc& acc) {
    for (;;) {
      const size_t t = next.fetch_add(1, std::memory_order_relaxed);
      if (t >= tasks.size()) break;
      run_task(c, tasks[t], acc);
      done.fetch_add(tasks[t].pairs, std::memory_order_relaxed);
    }
  };

  std::vector<Acc> accs(threads, Acc(nbin));
  if (threads == 1 && !opt.progress) {
    work(accs[0]);
  } else {
    std::atomic<int> running{threads};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        work(accs[t]);
        running.fetch_sub(1, std::memory_order_release);
      });
    if (opt.progress) {
      while (running.load(std::memory_order_acquire) > 0) {
        // 1.0 is kept for the one call at the end.
        const double f = total ? static_cast<double>(done.load(std::memory_order_relaxed)) / total : 0.0;
        opt.progress(std::min(f, 0.999));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      opt.progress(1.0);
    }
    for (auto& th : pool) th.join();
  }

  // Exact integers: the merge order cannot change the result.
  BinTotals out;
  out.nbin = nbin;
  out.count.assign(nbin + 1, 0);
  out.sum.assign(nbin + 1, ExactSum{});
  for (Acc& a : accs) {
    for (int k = 1; k <= nbin; ++k) {
      out.count[k] += a.count[k];
      out.sum[k].add(a.sum[k]);
    }
  }
  return out;
}

}  // namespace sv::lagbin
