#include "gridkrig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <unordered_set>

#include "boxes.h"
#include "console/format.h"
#include "console/outfile.h"
#include "krig.h"
#include "rand.h"

namespace gridkrig {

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
      in.fail("position " + sv::free_line(x, y) + " lies outside the region x " + sv::num(grid.xmin) +
              " to " + sv::num(grid.xmax) + ", y " + sv::num(grid.ymin) + " to " + sv::num(grid.ymax));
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
// unvisited sample depend only on the unvisited samples before it, so they
// are kept between draws (prefix[c] after the c+1-th unvisited sample, in
// table order) and stay valid up to the sample picked last. A draw whose
// target lies below a kept sum finds its sample by bisection; otherwise it
// goes on adding from the end of the kept sums, over a list that links the
// unvisited samples in table order.
class FastDraw {
 public:
  explicit FastDraw(const Samples& s)
      : w_(s.weight), next_(s.weight.size()), order_(s.weight.size()), prefix_(s.weight.size()) {}
  void start() {
    const int32_t n = static_cast<int32_t>(w_.size());
    for (int32_t i = 0; i < n; ++i) next_[i] = i + 1;
    head_ = 0;
    valid_ = 0;
  }
  int32_t pick(double& totw) {
    const int32_t n = static_cast<int32_t>(w_.size());
    for (;;) {
      const double ranpick = static_cast<double>(rand_unif(iseed)) * totw;
      size_t c;
      if (valid_ > 0 && prefix_[valid_ - 1] > ranpick) {
        c = static_cast<size_t>(std::upper_bound(prefix_.begin(), prefix_.begin() + valid_, ranpick) -
                                prefix_.begin());
      } else {
        double pweight = valid_ > 0 ? prefix_[valid_ - 1] : 0.0;
        int32_t i = valid_ > 0 ? next_[order_[valid_ - 1]] : head_;
        size_t v = valid_;
        for (; i < n; i = next_[i]) {
          pweight = pweight + w_[i];
          order_[v] = i;
          prefix_[v] = pweight;
          ++v;
          if (pweight > ranpick) break;
        }
        valid_ = v;
        if (i >= n) {
          totw = pweight;
          continue;
        }
        c = v - 1;
      }
      const int32_t p = order_[c];
      if (c == 0) head_ = next_[p];
      else next_[order_[c - 1]] = next_[p];
      valid_ = c;
      return p;
    }
  }

 private:
  const std::vector<double>& w_;
  std::vector<int32_t> next_;   // next unvisited sample in table order (n: none)
  std::vector<int32_t> order_;  // the unvisited samples in table order, as far as known
  std::vector<double> prefix_;  // running weight after each of them
  int32_t head_ = 0;
  size_t valid_ = 0;
};

template <class Draw, class Update>
void passes_with(const Samples& s, std::ostream& console, int32_t passes, std::vector<float>& zres,
                 Draw& draw, Update update) {
  const int32_t ndin = s.ndin();
  const BoxGrid grid;
  BoxTable boxes(grid, s.ibox, s.jbox);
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
        neighbours(ipick, nkrig, boxes, s.ibox, s.jbox, s.xin, s.yin, ws, ikrig);
        row[ipick] = update(ipick, nkrig, ikrig);
      }
      boxes.insert(ipick);
    }
  }
}

}  // namespace

std::vector<float> run_passes(const Samples& s, std::ostream& console, Path path, int32_t passes) {
  const int32_t ndin = s.ndin();
  std::vector<float> zres(static_cast<size_t>(passes) * ndin);
  const Model model;
  const SampleView view{s.xin.data(), s.yin.data(), s.zin.data(), s.sdin.data()};
  KrigWork work;
  if (path == Path::plain) {
    PlainDraw draw(s);
    passes_with(s, console, passes, zres, draw, [&](int32_t p, int32_t nkrig, const int32_t* ikrig) {
      return krig_update(model, view, p, nkrig, ikrig, work);
    });
  } else {
    FastDraw draw(s);
    CovarianceCache cache(model, view, ndin);
    passes_with(s, console, passes, zres, draw, [&](int32_t p, int32_t nkrig, const int32_t* ikrig) {
      return krig_update(model, view, p, nkrig, ikrig, work, cache);
    });
  }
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

void run(std::ostream& console) {
  sv::FreeReader in(ifile1);
  const Samples s = read_samples(in);
  console << sv::free_line("ndin: ", s.ndin()) << '\n';
  const std::vector<float> zres = run_passes(s, console, Path::fast);
  const std::vector<float> ave = averages(zres, s.ndin());
  sv::OutputFile out(ofile);
  for (int32_t i = 0; i < s.ndin(); ++i)
    out.out() << sv::free_line(s.xin[i], s.yin[i], s.din[i], ave[i], s.zin[i]) << '\n';
  out.commit();
}

}  // namespace gridkrig
