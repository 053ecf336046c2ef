#include "krig.h"

#include <cmath>

#include "matinv.h"
#include "numkit/functions.h"

namespace sv::gridkrig {

Model::Model(const Covariance& c) : ko1(c.decay), ko2(c.decay), h2(c.sill) {
  g0m1 = 1.0f / numkit::functions::g0(nu);
  const float tr = (th * pi) / 180.0f;
  ct = std::cos(tr);
  st = std::sin(tr);
  q11 = (ko1 * ct) * (ko1 * ct) + (ko2 * st) * (ko2 * st);
  q22 = (ko1 * st) * (ko1 * st) + (ko2 * ct) * (ko2 * ct);
  q12 = ((ko1 * ko1 - ko2 * ko2) * ct) * st;
}

float Model::distance(float xa, float ya, float xb, float yb) const {
  const float c = std::cos((((ya + yb) * 0.5f) * pi) / 180.0f);
  const float dx = (xa - xb) * (c * kmdeg);
  const float dy = (ya - yb) * kmdeg;
  return std::sqrt((q11 * dx * dx + (2.0f * q12) * dx * dy) + q22 * dy * dy);
}

float Model::covariance(float r) const {
  if (r == 0.0f) return 0.0f;
  const float k = numkit::functions::mbsl(nu, r);
  return ((std::pow(r, nu) * k) * g0m1) * h2;
}

float Model::covariance_direct(float r) const {
  static_assert(nu <= 0.5f, "the large-argument value alone is taken beyond 4 only for orders up to 0.5");
  if (!(r > 4.0f)) return covariance(r);
  // The first two terms of the asymptotic expansion of K_nu, written as the
  // library writes them (with its own value of pi), so that they round alike.
  const float pil = 3.14159265358979f;
  const float k = (std::sqrt((pil * 0.5f) / r) * std::exp(-r)) * ((nu * nu * 4.0f - 1.0f) / (r * 8.0f) + 1.0f);
  return ((std::pow(r, nu) * k) * g0m1) * h2;
}

CovarianceCache::CovarianceCache(const Model& model, const SampleView& s, int32_t nsamples)
    : regions_(static_cast<size_t>(nsamples) * kRegion, Slot{-1, 0.0f}),
      fill_(nsamples, 0),
      model_(model),
      s_(s),
      n_(static_cast<uint64_t>(nsamples)),
      is_wide_(nsamples > 65535) {
  // The regions hold some 96 pairs per sample, more than 20 passes meet on
  // average; the shared table takes the rest and grows as it needs.
  const int log2size = 12;
  if (is_wide_)
    wide_.init(log2size);
  else
    narrow_.init(log2size);
}

float CovarianceCache::compute(int32_t a, int32_t b) const {
  // The distance is symmetric bit for bit (a sum, a difference and its
  // negation, squares), so one entry serves both orders of a pair.
  return model_.covariance_direct(model_.distance(s_.x[a], s_.y[a], s_.x[b], s_.y[b]));
}

template <class K>
float CovarianceCache::insert(Table<K>& t, K k, int32_t a, int32_t b) {
  const float v = compute(a, b);
  if (4 * (t.used + 1) > 3 * t.slots.size()) {
    std::vector<typename Table<K>::Slot> old = std::move(t.slots);
    t.init(64 - t.shift + 1);
    for (const auto& e : old) {
      if (e.key == t.empty) continue;
      size_t g = t.home(e.key);
      while (t.slots[g].key != t.empty) g = (g + 1) & t.mask;
      t.slots[g] = e;
    }
  }
  size_t h = t.home(k);
  while (t.slots[h].key != t.empty) h = (h + 1) & t.mask;
  t.slots[h] = {k, v};
  ++t.used;
  return v;
}

namespace {

// Steps 2 to 7 of the update, once cs and c0s are in place.
float solve(float h2, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig, KrigWork& w, bool quiet) {
  if (quiet)
    w.singular = !matinv_quiet(w.cs, w.csm1, nkrig, 10, w.indxi, w.indxj);
  else
    matinv(w.cs, w.csm1, nkrig, 10, w.indxi, w.indxj);
  for (int i = 0; i < nkrig; ++i) {
    float l = 0.0f;
    for (int m = 0; m < nkrig; ++m) l = l + w.csm1[i + 10 * m] * w.c0s[m];
    w.lambda[i] = l;
  }
  float zk = 0.0f, sc = 0.0f;
  for (int i = 0; i < nkrig; ++i) {
    zk = zk + w.lambda[i] * s.z[ikrig[i]];
    sc = sc + w.lambda[i] * w.c0s[i];
  }
  w.zk = zk;
  w.varkrig = h2 - sc;
  const float s2 = s.sd[p] * s.sd[p];
  return (s.z[p] * w.varkrig + zk * s2) / (s2 + w.varkrig);
}

}  // namespace

float krig_update(const Model& m, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig, KrigWork& w) {
  const float h2 = m.h2;
  for (int i = 0; i < nkrig; ++i) {
    for (int j = 0; j < nkrig; ++j) {
      const int32_t a = ikrig[i], b = ikrig[j];
      w.cs[i + 10 * j] = i == j ? Model::diag * h2 : m.covariance(s.x[a], s.y[a], s.x[b], s.y[b]);
    }
  }
  for (int i = 0; i < nkrig; ++i) w.c0s[i] = m.covariance(s.x[p], s.y[p], s.x[ikrig[i]], s.y[ikrig[i]]);
  return solve(h2, s, p, nkrig, ikrig, w, false);
}

float krig_update(const Model& m, const SampleView& s, int32_t p, int32_t nkrig, const int32_t* ikrig, KrigWork& w,
                  CovarianceCache& cache) {
  const float h2 = m.h2;
  for (int i = 0; i < nkrig; ++i) {
    w.cs[i + 10 * i] = Model::diag * h2;
    for (int j = i + 1; j < nkrig; ++j) {
      const float c = cache.get(ikrig[i], ikrig[j]);
      w.cs[i + 10 * j] = c;
      w.cs[j + 10 * i] = c;
    }
  }
  for (int i = 0; i < nkrig; ++i) w.c0s[i] = cache.get(p, ikrig[i]);
  return solve(h2, s, p, nkrig, ikrig, w, true);
}

}  // namespace sv::gridkrig
