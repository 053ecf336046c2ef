#include "gridkrig.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>
#include <unordered_set>

#include "boxes.h"
#include "console/cli.h"
#include "console/format.h"
#include "console/outfile.h"
#include "console/parallel.h"
#include "console/program.h"
#include "draw.h"
#include "krig.h"
#include "matinv.h"
#include "rand.h"

namespace sv::gridkrig {

Samples read_samples(sv::FreeReader& in) {
  Samples s;
  const BoxGrid grid;
  // Exact positions already kept. Positions inside the grid are finite and
  // nonzero, so their bit patterns compare as the values do.
  std::unordered_set<uint64_t> seen;
  float x, y, d, z, sd;
  while (in.try_read(x, y, d, z, sd)) {
    int32_t ib, jb;
    if (!grid.box_of(x, y, ib, jb))
      in.fail("position " + sv::free_line(x, y) + " lies outside the region x " + sv::num(grid.xmin) + " to " +
              sv::num(grid.xmax) + ", y " + sv::num(grid.ymin) + " to " + sv::num(grid.ymax));
    const float w = (1.0f / sd) * (1.0f / sd);
    if (!(std::isfinite(w) && w > 0.0f))
      in.fail("standard deviation " + sv::num(sd) + " gives no finite positive weight 1/s^2");
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    if (!seen.insert((static_cast<uint64_t>(bx) << 32) | by).second) continue;
    s.xin.push_back(x);
    s.yin.push_back(y);
    s.din.push_back(d);
    s.zin.push_back(z);
    s.sdin.push_back(sd);
    s.weight.push_back(static_cast<double>(w));
    s.ibox.push_back(ib);
    s.jbox.push_back(jb);
  }
  return s;
}

namespace {

// The weighted draw by the plain walk: from sample 1 up, skipping visited
// samples, until the running weight exceeds the target.
class PlainDraw {
 public:
  explicit PlainDraw(const Samples& s) : w_(s.weight), rsif_(s.weight.size()) {}
  void start() { std::fill(rsif_.begin(), rsif_.end(), 0); }
  int32_t pick(double& totw) {
    const size_t n = w_.size();
    for (;;) {
      const double ranpick = static_cast<double>(rand_unif(iseed)) * totw;
      double pweight = 0.0;
      for (size_t i = 0; i < n; ++i) {
        if (rsif_[i]) continue;
        pweight = pweight + w_[i];
        if (pweight > ranpick) {
          rsif_[i] = 1;
          return static_cast<int32_t>(i);
        }
      }
      totw = pweight;
    }
  }

 private:
  const std::vector<double>& w_;
  std::vector<uint8_t> rsif_;
};

// The same draw with the same additions. A walk's running sums up to any
// sample depend only on the unvisited samples before it, so they are kept
// between draws and stay valid up to the sample picked last. A draw whose
// target lies below a kept sum finds its sample by bisection; otherwise it
// goes on adding from the end of the kept sums.
//
// The walk runs over an array of the unvisited samples in table order, in
// which a sample picked since the last compaction is a hole of weight 0.
// Adding 0 to a running sum that starts at +0 and never falls leaves it
// unchanged bit for bit, so the holes alter no sum; they spare the walk the
// skipping and cost one addition each, and compaction keeps them few.
//
// When the running weights are exact (as they are for weights of a few
// decades, below some ten million samples), the kept sums are not needed:
// a tree of sums finds each sample in logarithmic time instead of a walk
// that grows with the number of samples.
class FastDraw {
 public:
  explicit FastDraw(const Samples& s) : w_(s.weight), exact_(subset_sums_exact(s.weight)), tree_(s.weight) {
    if (!exact_) {
      ord_.resize(w_.size());
      wt_.resize(w_.size());
      pre_.resize(w_.size());
    }
  }
  void start() {
    if (exact_) {
      tree_.start();
      return;
    }
    m_ = w_.size();
    for (size_t i = 0; i < m_; ++i) ord_[i] = static_cast<int32_t>(i);
    std::copy(w_.begin(), w_.end(), wt_.begin());
    holes_ = 0;
    valid_ = 0;
  }
  int32_t pick(double& totw) {
    if (exact_) {
      for (;;) {
        const long c = tree_.pick(static_cast<double>(rand_unif(iseed)) * totw, totw);
        if (c >= 0) return static_cast<int32_t>(c);
      }
    }
    if (holes_ * 8 > m_) compact();
    for (;;) {
      const double ranpick = static_cast<double>(rand_unif(iseed)) * totw;
      size_t c;
      if (valid_ > 0 && pre_[valid_ - 1] > ranpick) {
        c = static_cast<size_t>(std::upper_bound(pre_.begin(), pre_.begin() + valid_, ranpick) - pre_.begin());
      } else {
        double pweight = valid_ > 0 ? pre_[valid_ - 1] : 0.0;
        size_t v = valid_;
        for (; v < m_; ++v) {
          pweight = pweight + wt_[v];
          pre_[v] = pweight;
          if (pweight > ranpick) break;
        }
        if (v == m_) {  // no pick: the remaining total, and a new target
          valid_ = m_;
          totw = pweight;
          continue;
        }
        valid_ = v + 1;
        c = v;
      }
      // The sums rise only at samples, so the first one above the target is at
      // a sample, unless the target is below 0, where the plain walk takes the
      // first sample left.
      while (wt_[c] == 0.0) ++c;
      wt_[c] = 0.0;
      ++holes_;
      valid_ = std::min(valid_, c);
      return ord_[c];
    }
  }

 private:
  void compact() {
    size_t k = 0, valid = 0;
    for (size_t c = 0; c < m_; ++c) {
      if (wt_[c] == 0.0) continue;
      ord_[k] = ord_[c];
      wt_[k] = wt_[c];
      pre_[k] = pre_[c];
      ++k;
      if (c < valid_) valid = k;
    }
    m_ = k;
    valid_ = valid;
    holes_ = 0;
  }

  const std::vector<double>& w_;
  bool exact_;
  SumTree tree_;
  std::vector<int32_t> ord_;  // unvisited samples in table order, and holes
  std::vector<double> wt_;    // their weights, 0 at a hole
  std::vector<double> pre_;   // running weight after each position, valid below valid_
  size_t m_ = 0, holes_ = 0, valid_ = 0;
};

// Textbook order of work: every visit draws, searches and updates in turn.
void plain_passes(const Samples& s, std::ostream& console, int32_t passes, const Covariance& cov,
                  std::vector<float>& zres) {
  const int32_t ndin = s.ndin();
  const BoxGrid grid;
  BoxTable boxes(grid, s.ibox, s.jbox, s.xin, s.yin);
  const Model model(cov);
  const SampleView view{s.xin.data(), s.yin.data(), s.zin.data(), s.sdin.data()};
  KrigWork work;
  PlainDraw draw(s);
  Search ws;
  int32_t ikrig[maxkrig];
  for (int32_t iter = 1; iter <= passes; ++iter) {
    console << sv::free_line("iteration: ", iter) << '\n';
    draw.start();
    boxes.clear();
    double totw = 0.0;
    for (int32_t i = 0; i < ndin; ++i) totw = totw + s.weight[i];
    float* row = zres.data() + static_cast<size_t>(iter - 1) * ndin;
    for (int32_t ir = 1; ir <= ndin; ++ir) {
      const int32_t ipick = draw.pick(totw);
      totw = totw - s.weight[ipick];
      if (ir <= 2) {
        row[ipick] = s.zin[ipick];
      } else {
        const int32_t nkrig = ir <= maxkrig + 1 ? ir - 1 : maxkrig;
        neighbours(ipick, nkrig, boxes, s.ibox, s.jbox, s.xin, s.yin, ws, ikrig, true);
        row[ipick] = krig_update(model, view, ipick, nkrig, ikrig, work);
      }
      boxes.insert(ipick);
    }
  }
}

// Interleaves the bits of a box's column and row: boxes close on the map
// get close keys.
uint64_t morton(uint32_t c, uint32_t r) {
  uint64_t key = 0;
  for (int b = 0; b < 16; ++b)
    key |= (static_cast<uint64_t>((c >> b) & 1u) << (2 * b)) | (static_cast<uint64_t>((r >> b) & 1u) << (2 * b + 1));
  return key;
}

// The samples in map order: by the key of their box, ties in table order.
std::vector<int32_t> map_order_of(const Samples& s) {
  const int32_t ndin = s.ndin();
  std::vector<uint64_t> key(ndin);
  for (int32_t i = 0; i < ndin; ++i) key[i] = morton(s.ibox[i], s.jbox[i]);
  std::vector<int32_t> map_order(ndin);
  for (int32_t i = 0; i < ndin; ++i) map_order[i] = i;
  std::stable_sort(map_order.begin(), map_order.end(), [&](int32_t a, int32_t b) { return key[a] < key[b]; });
  return map_order;
}

constexpr int32_t kGroup = 20;  // passes drawn and searched before their updates

// What the passes of one group keep between their searches and their
// updates.
struct Group {
  int32_t first = 1, count = 0;  // its first pass, and how many
  // Per sample and pass of the group (the passes of a sample side by side):
  // nkrig of the visit (0: kept its value) and the neighbour list.
  std::vector<int32_t> nk, lists;
  std::vector<int32_t> singular;  // per thread and pass, the singular systems met
  std::vector<int32_t> visits;    // per pass, the samples in visiting order
  Group(int32_t ndin, int nthreads)
      : nk(static_cast<size_t>(kGroup) * ndin),
        lists(static_cast<size_t>(kGroup) * ndin * maxkrig),
        singular(static_cast<size_t>(nthreads) * kGroup),
        visits(static_cast<size_t>(kGroup) * ndin) {}
};

// The group's draws, pass by pass, each pass counted in `drawn` once done.
void draw_group(FastDraw& draw, const Samples& s, Group& grp, std::atomic<int32_t>& drawn) {
  const int32_t ndin = s.ndin();
  for (int32_t g = 0; g < grp.count; ++g) {
    draw.start();
    double totw = 0.0;
    for (int32_t i = 0; i < ndin; ++i) totw = totw + s.weight[i];
    int32_t* order = grp.visits.data() + static_cast<size_t>(g) * ndin;
    for (int32_t ir = 0; ir < ndin; ++ir) {
      order[ir] = draw.pick(totw);
      totw = totw - s.weight[order[ir]];
    }
    drawn.store(g + 1, std::memory_order_release);
    drawn.notify_one();
  }
}

// Pass g's searches, in its order of visits; the first two visits keep their
// measured values.
void search_pass(const Samples& s, BoxTable& boxes, Search& ws, Group& grp, int32_t g, std::vector<float>& zres) {
  const int32_t ndin = s.ndin();
  boxes.clear();
  const int32_t* order = grp.visits.data() + static_cast<size_t>(g) * ndin;
  float* row = zres.data() + static_cast<size_t>(grp.first - 1 + g) * ndin;
  for (int32_t ir = 1; ir <= ndin; ++ir) {
    const int32_t ipick = order[ir - 1];
    const size_t slot = static_cast<size_t>(ipick) * kGroup + g;
    if (ir <= 2) {
      row[ipick] = s.zin[ipick];
      grp.nk[slot] = 0;
    } else {
      grp.nk[slot] = ir <= maxkrig + 1 ? ir - 1 : maxkrig;
      neighbours(ipick, grp.nk[slot], boxes, s.ibox, s.jbox, s.xin, s.yin, ws, grp.lists.data() + slot * maxkrig);
    }
    boxes.insert(ipick);
  }
}

// Thread t's stretch of the map: the group's updates, sample by sample.
void update_stretch(const Model& model, const SampleView& view, const std::vector<int32_t>& map_order, Group& grp,
                    CovarianceCache& cache, int t, int nthreads, int32_t ndin, std::vector<float>& zres) {
  KrigWork work;
  const size_t from = map_order.size() * t / nthreads, to = map_order.size() * (t + 1) / nthreads;
  for (size_t k = from; k < to; ++k) {
    const int32_t p = map_order[k];
    for (int32_t g = 0; g < grp.count; ++g) {
      const size_t slot = static_cast<size_t>(p) * kGroup + g;
      if (grp.nk[slot] == 0) continue;
      zres[static_cast<size_t>(grp.first - 1 + g) * ndin + p] =
          krig_update(model, view, p, grp.nk[slot], grp.lists.data() + slot * maxkrig, work, cache);
      grp.singular[static_cast<size_t>(t) * kGroup + g] += work.singular;
    }
  }
}

// The group's console lines: each pass's, then a warning per singular system.
void report_group(std::ostream& console, const Group& grp, int nthreads) {
  for (int32_t g = 0; g < grp.count; ++g) {
    console << sv::free_line("iteration: ", grp.first + g) << '\n';
    int32_t n = 0;
    for (int t = 0; t < nthreads; ++t) n += grp.singular[static_cast<size_t>(t) * kGroup + g];
    for (int32_t w = 0; w < n; ++w) console << matinv_warning << '\n';
  }
}

// The same results and the same console lines. An update reads only
// measured values and its neighbour list, so the updates need not run in the
// order of the visits. The passes run in groups: each pass of a group draws
// and searches in its own order, keeping every neighbour list; then the
// group's updates run sample by sample in map order, each sample's passes
// together. Consecutive updates then share most of their pairs, and the
// covariance cache answers from the processor's caches instead of main
// memory. The map is cut into one stretch per thread, each thread with its
// own cache. The group's console lines are held until its updates are done,
// so that a warning of the inversion still follows the line of its own pass.
void fast_passes(const Samples& s, std::ostream& console, int32_t passes, const Covariance& cov,
                 std::vector<float>& zres, int threads) {
  const int32_t ndin = s.ndin();
  const BoxGrid grid;
  BoxTable boxes(grid, s.ibox, s.jbox, s.xin, s.yin);
  const Model model(cov);
  const SampleView view{s.xin.data(), s.yin.data(), s.zin.data(), s.sdin.data()};
  FastDraw draw(s);
  Search ws;
  const std::vector<int32_t> map_order = map_order_of(s);
  const int nthreads = threads > 0 ? threads : sv::all_cores();
  std::vector<CovarianceCache> caches;
  caches.reserve(nthreads);
  for (int t = 0; t < nthreads; ++t) caches.emplace_back(model, view, ndin);

  Group grp(ndin, nthreads);
  for (grp.first = 1; grp.first <= passes; grp.first += kGroup) {
    grp.count = std::min(kGroup, passes - grp.first + 1);
    // The draws run on a thread of their own, a pass ahead of the searches,
    // which need only the order of the visits.
    std::atomic<int32_t> drawn{0};
    std::thread drawer([&] { draw_group(draw, s, grp, drawn); });
    for (int32_t g = 0; g < grp.count; ++g) {
      for (int32_t d; (d = drawn.load(std::memory_order_acquire)) <= g;) drawn.wait(d, std::memory_order_acquire);
      search_pass(s, boxes, ws, grp, g, zres);
    }
    drawer.join();
    std::fill(grp.singular.begin(), grp.singular.end(), 0);
    sv::ParallelOptions po;
    po.threads = nthreads;
    sv::parallel_for(nthreads, po, [&](int64_t t, int) {
      const int k = static_cast<int>(t);
      update_stretch(model, view, map_order, grp, caches[k], k, nthreads, ndin, zres);
    });
    report_group(console, grp, nthreads);
  }
}

}  // namespace

std::vector<float> run_passes(const Samples& s, std::ostream& console, Path path, int32_t passes, const Covariance& cov,
                              int threads) {
  std::vector<float> zres(static_cast<size_t>(passes) * s.ndin());
  if (path == Path::plain)
    plain_passes(s, console, passes, cov, zres);
  else
    fast_passes(s, console, passes, cov, zres, threads);
  return zres;
}

std::vector<float> averages(const std::vector<float>& zres, int32_t ndin, int32_t passes) {
  std::vector<float> ave(ndin);
  for (int32_t i = 0; i < ndin; ++i) {
    float sum = zres[i];
    for (int32_t it = 1; it < passes; ++it) sum = sum + zres[static_cast<size_t>(it) * ndin + i];
    ave[i] = sum / static_cast<float>(passes);
  }
  return ave;
}

void run(std::ostream& console, const Settings& set) {
  sv::refuse_overwrite(set.input, set.output);
  const Samples s = [&] {
    sv::FreeReader in(set.input);  // closed once read
    return read_samples(in);
  }();
  console << sv::free_line("ndin: ", s.ndin()) << '\n';
  const std::vector<float> zres = run_passes(s, console, Path::fast, npass, set.cov, set.threads);
  const std::vector<float> ave = averages(zres, s.ndin());
  sv::OutputFile out(set.output);
  for (int32_t i = 0; i < s.ndin(); ++i)
    out.out() << sv::free_line(s.xin[i], s.yin[i], s.din[i], ave[i], s.zin[i]) << '\n';
  out.commit();
}

}  // namespace sv::gridkrig
