#include "fitcore/inversion.h"

#include <cmath>

#include "model/length.h"
#include "numkit/g0.h"
#include "numkit/lu_matinv.h"

namespace sv::fitcore {

void normalise_codes(FitState& st) {
  // Reset so that a second call counts afresh instead of adding to the old total.
  st.nfp = 0;
  for (auto& c : st.fp) {
    if (c != 0) {
      c = 1;
      ++st.nfp;
    }
  }
}

StepStart start_step(const FitState& st, const Selection& sel) {
  // Model, residuals and the misfit line, at the parameters before the step.
  StepStart s;
  s.g0i = 1.0f / numkit::g0(st.mo[3]);
  std::vector<float> gm0 = model_values(st.mo, s.g0i, sel.x);
  s.mf = misfit(sel.data, gm0, sel.pairs);
  return s;
}

namespace {

// Column c(j) - 1 of the free-parameter matrices for each free j.
std::array<int, 4> free_columns(const FitState& st) {
  std::array<int, 4> col{};
  for (int j = 0, c = 0; j < 4; ++j) {
    c += st.fp[j];
    col[j] = c - 1;
  }
  return col;
}

// The derivatives of the free parameters, g: n x p by columns, and its
// transpose gt: p x n by columns.
void free_derivatives(const FitState& st, const std::vector<float>& gg, const std::array<int, 4>& col, int n,
                      std::vector<float>& g, std::vector<float>& gt) {
  const int p = st.nfp;
  g.assign(static_cast<size_t>(n) * p, 0.0f);
  gt.assign(static_cast<size_t>(p) * n, 0.0f);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 4; ++j)
      if (st.fp[j] == 1) g[i + static_cast<size_t>(col[j]) * n] = gg[i + static_cast<size_t>(j) * n];
  for (int k = 0; k < p; ++k)
    for (int i = 0; i < n; ++i) gt[k + static_cast<size_t>(i) * p] = g[i + static_cast<size_t>(k) * n];
}

// The inverse of the normal matrix gtw * g, 4 x 4 by columns; the
// inversion destroys a copy of it.
std::array<float, 16> normal_inverse(const std::vector<float>& gtw, const std::vector<float>& g, int p, int n) {
  std::array<float, 16> gtwg{}, gtwgt{}, gtwgm1{};
  for (int k = 0; k < p; ++k)
    for (int l = 0; l < p; ++l) {
      float s = 0.0f;
      for (int i = 0; i < n; ++i) s = s + gtw[k + static_cast<size_t>(i) * p] * g[i + static_cast<size_t>(l) * n];
      gtwg[k + l * 4] = s;
    }
  gtwgt = gtwg;
  std::array<int, 4> indx{};
  numkit::lu_matinv(gtwgt.data(), gtwgm1.data(), p, 4, indx.data());
  return gtwgm1;
}

// The generalised inverse, p x n.
std::vector<float> generalised_inverse(const std::array<float, 16>& gtwgm1, const std::vector<float>& gtw, int p,
                                       int n) {
  std::vector<float> ginv(static_cast<size_t>(p) * n);
  for (int k = 0; k < p; ++k)
    for (int j = 0; j < n; ++j) {
      float s = 0.0f;
      for (int l = 0; l < p; ++l) s = s + gtwgm1[k + l * 4] * gtw[l + static_cast<size_t>(j) * p];
      ginv[k + static_cast<size_t>(j) * p] = s;
    }
  return ginv;
}

// The parameter covariance ginv*v*ginv^T, and the free parameters'
// standard errors from its diagonal; a negative variance is noted by its
// column from 1.
void parameter_errors(const FitState& st, const std::vector<float>& ginv, const std::vector<float>& v,
                      const std::array<int, 4>& col, int n, StepResult& res) {
  const int p = st.nfp;
  std::vector<float> giw = times_diagonal(ginv, p, n, v);
  for (int k = 0; k < p; ++k)
    for (int l = 0; l < p; ++l) {
      float s = 0.0f;
      for (int i = 0; i < n; ++i) s = s + giw[k + static_cast<size_t>(i) * p] * ginv[l + static_cast<size_t>(i) * p];
      res.vm[k + l * 4] = s;
    }
  for (int j = 0; j < 4; ++j) {
    if (st.fp[j] == 1) {
      float d = res.vm[col[j] + col[j] * 4];
      res.vms[j] = std::sqrt(std::fabs(d));
      if (d < 0.0f) res.negative.push_back(col[j] + 1);
    } else {
      res.vms[j] = 0.0f;
    }
  }
}

}  // namespace

StepResult finish_step(FitState& st, const Selection& sel, const StepStart& start) {
  StepResult res;
  const int n = static_cast<int>(sel.x.size());
  const int p = st.nfp;
  Params& mo = st.mo;
  const Misfit& mf = start.mf;
  res.dvar = mf.dvar;
  res.avenbin = mf.avenbin;

  const std::vector<float> gg = derivatives(mo, start.g0i, sel.x);
  const std::array<int, 4> col = free_columns(st);
  std::vector<float> g, gt;
  free_derivatives(st, gg, col, n, g, gt);
  DataCovariance cov = data_covariance(st.covif, mf.dvar, mf.avenbin, sel.pairs);
  std::vector<float> gtw = times_diagonal(gt, p, n, cov.vi);
  const std::vector<float> ginv = generalised_inverse(normal_inverse(gtw, g, p, n), gtw, p, n);

  // The parameter step.
  for (int k = 0; k < p; ++k) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s = s + ginv[k + static_cast<size_t>(i) * p] * mf.dmg[i];
    res.dm[k] = s;
  }
  for (int j = 0; j < 4; ++j)
    if (st.fp[j] == 1) mo[j] = mo[j] + res.dm[col[j]];

  parameter_errors(st, ginv, cov.v, col, n, res);
  const model::LengthScale lo = model::length_scale(mo, res.vms);
  res.xl0 = lo.value;
  res.vxl0 = lo.error;
  return res;
}

}  // namespace sv::fitcore
