/*
 * Takes one weighted Gauss-Newton step in single precision and derives the errors from the same
 * matrices. Codes are normalised first, since the step uses them both as flags and as numbers to
 * add up, and nfp sizes its matrices. start_step then evaluates the model, and finish_step reuses
 * its residuals and g0i, so st.mo, the codes and the selection must stay unchanged between the
 * two.
 */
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

StepResult finish_step(FitState& st, const Selection& sel, const StepStart& start) {
  StepResult res;
  const int n = static_cast<int>(sel.x.size());
  const int p = st.nfp;
  Params& mo = st.mo;
  const size_t un = static_cast<size_t>(n);
  const Misfit& mf = start.mf;
  res.dvar = mf.dvar;
  res.avenbin = mf.avenbin;

  // Taken before mo is updated below, so that the derivatives belong to the same point as the
  // residuals in start.
  std::vector<float> gg = derivatives(mo, start.g0i, sel.x);

  // Column c(j) - 1 of the free-parameter matrices for each free j.
  std::array<int, 4> col{};
  // Codes {1, 0, 1, 1} give col = {0, 0, 1, 2}. A fixed parameter repeats the column before it, or
  // gets -1 when none is free yet, so col is read only where the code is 1.
  for (int j = 0, c = 0; j < 4; ++j) {
    c += st.fp[j];
    col[j] = c - 1;
  }

  // g: n x p by columns; gt: p x n by columns.
  std::vector<float> g(un * p), gt(static_cast<size_t>(p) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 4; ++j)
      if (st.fp[j] == 1) g[i + static_cast<size_t>(col[j]) * n] = gg[i + static_cast<size_t>(j) * n];
  for (int k = 0; k < p; ++k)
    for (int i = 0; i < n; ++i) gt[k + static_cast<size_t>(i) * p] = g[i + static_cast<size_t>(k) * n];

  DataCovariance cov = data_covariance(st.covif, mf.dvar, mf.avenbin, sel.pairs);
  std::vector<float> gtw = times_diagonal(gt, p, n, cov.vi);

  // Normal matrix, 4 x 4 by columns; the inversion destroys a copy of it.
  std::array<float, 16> gtwg{}, gtwgt{}, gtwgm1{};
  for (int k = 0; k < p; ++k)
    for (int l = 0; l < p; ++l) {
      // Element (k,l) of G^T W G, stored with stride 4 whatever p is; the inversion and the loops
      // below index it the same way.
      float s = 0.0f;
      for (int i = 0; i < n; ++i) s = s + gtw[k + static_cast<size_t>(i) * p] * g[i + static_cast<size_t>(l) * n];
      gtwg[k + l * 4] = s;
    }
  gtwgt = gtwg;
  std::array<int, 4> indx{};
  numkit::lu_matinv(gtwgt.data(), gtwgm1.data(), p, 4, indx.data());

  // Generalised inverse (p x n) and the parameter step.
  std::vector<float> ginv(static_cast<size_t>(p) * n);
  for (int k = 0; k < p; ++k)
    for (int j = 0; j < n; ++j) {
      // Row k of (G^T W G)^-1 G^T W, which turns residuals into parameter changes and is used
      // again for the covariance.
      float s = 0.0f;
      for (int l = 0; l < p; ++l) s = s + gtwgm1[k + l * 4] * gtw[l + static_cast<size_t>(j) * p];
      ginv[k + static_cast<size_t>(j) * p] = s;
    }
  for (int k = 0; k < p; ++k) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s = s + ginv[k + static_cast<size_t>(i) * p] * mf.dmg[i];
    res.dm[k] = s;
  }
  // dm is packed by free column: with codes {1, 0, 1, 1}, mo[2] takes dm[1].
  for (int j = 0; j < 4; ++j)
    if (st.fp[j] == 1) mo[j] = mo[j] + res.dm[col[j]];

  // Parameter covariance ginv*v*ginv^T.
  std::vector<float> giw = times_diagonal(ginv, p, n, cov.v);
  for (int k = 0; k < p; ++k)
    for (int l = 0; l < p; ++l) {
      float s = 0.0f;
      for (int i = 0; i < n; ++i) s = s + giw[k + static_cast<size_t>(i) * p] * ginv[l + static_cast<size_t>(i) * p];
      res.vm[k + l * 4] = s;
    }

  for (int j = 0; j < 4; ++j) {
    if (st.fp[j] == 1) {
      float d = res.vm[col[j] + col[j] * 4];
      // The absolute value keeps the root real when rounding leaves a negative variance; the
      // parameter is then listed in negative by its 1-based free column.
      res.vms[j] = std::sqrt(std::fabs(d));
      if (d < 0.0f) res.negative.push_back(col[j] + 1);
    } else {
      res.vms[j] = 0.0f;
    }
  }

  // Uses the updated parameters, whereas dvar and avenbin in the same result describe the point
  // before the step.
  const model::LengthScale lo = model::length_scale(mo, res.vms);
  res.xl0 = lo.value;
  res.vxl0 = lo.error;
  return res;
}

}  // namespace sv::fitcore
