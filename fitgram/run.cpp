#include "run.h"

#include "inversion.h"
#include "lags.h"
#include "semivariogram.h"
#include "varplot.h"

namespace sv::fitgram {

namespace {

// Starting parameters, free-parameter codes and weighting.
void ask_parameters(Dialogue& dlg, FitState& st) {
  dlg.say("input starting parameters: N2,H2,Ko,nu");
  float xn, h, k0, nu;
  dlg.read(xn, h, k0, nu);
  st.mo = {xn, h, k0, nu};
  dlg.say("enter free parameter codes for each parameter");
  dlg.say("0 = fixed, free otherwise");
  dlg.read(st.fp[0], st.fp[1], st.fp[2], st.fp[3]);
  dlg.say("include covariance?");
  st.covif = dlg.yes() ? 1 : 0;
}

// Lag selection, asked again until the start index lies within 1..mcmax.
Selection ask_lags(Dialogue& dlg, const Semivariogram& s) {
  for (;;) {
    dlg.say("maximum lag, km");
    float xlmax;
    dlg.read(xlmax);
    int32_t mcmax = find_mcmax(s, xlmax);
    dlg.say_items(mcmax);
    dlg.say("input start lag index (index 1 = 0 lag):");
    int32_t nst;
    dlg.read(nst);
    if (mcmax < 1) {
      dlg.say("no lag lies within that maximum lag; choose a larger one");
      continue;
    }
    if (nst < 1 || nst > mcmax) {
      dlg.say_items("the start lag index must lie between 1 and ", mcmax);
      continue;
    }
    return select_lags(s, nst, mcmax);
  }
}

void run_steps(Dialogue& dlg, FitState& st, const Selection& sel, int32_t ninv) {
  for (int32_t iinv = 1; iinv <= ninv; ++iinv) {
    float nu = st.mo[3];
    // The model is defined only for 0 < nu < 1: stop once a step leaves it,
    // and say so, or the steps asked for would end without a word. A start
    // already outside runs no step and stays silent, as it always has.
    if (nu <= 0.0f || nu >= 1.0f) {
      if (iinv > 1) dlg.say_items("steps stopped: nu = ", nu, " lies outside 0 < nu < 1");
      return;
    }
    inversion_step(st, sel, dlg);
  }
}

}  // namespace

void run(Dialogue& dlg) {
  dlg.say("enter semi-variogram file name");
  const std::string infile = dlg.file_name();
  const Semivariogram s = read_semivariogram(infile);
  const float xnoise = s.mcor >= 1 ? s.value(1) : 0.0f;
  dlg.say_items("Estimated noise variance: ", xnoise);
  // Without entries no maximum lag could ever select a lag to fit.
  if (s.mcor < 1)
    throw Failure(quoted_name(infile) + ": no semivariogram entries to fit (count " + std::to_string(s.mcor) + ")");

  for (;;) {
    Selection sel = ask_lags(dlg, s);
    dlg.say("preview semi-variogram function?");
    if (dlg.yes()) varplot(dlg, s.svar, s.mcor, s.xlag, 0.0f, 1.0f, 1.0f, 0.5f, 0);
    dlg.say("start again with new sample parameters? ");
    if (dlg.yes()) continue;

    FitState st;
    ask_parameters(dlg, st);
    for (;;) {
      dlg.say("input number of inversions");
      int32_t ninv;
      dlg.read(ninv);
      normalise_codes(st);
      run_steps(dlg, st, sel, ninv);
      dlg.say("do another inversion? (y or n)");
      if (dlg.yes()) continue;
      dlg.say("start again with new parameters?");
      if (!dlg.yes()) break;
      ask_parameters(dlg, st);
    }

    dlg.say("plot inversion results?");
    if (dlg.yes()) varplot(dlg, s.svar, s.mcor, s.xlag, st.mo[0], st.mo[1], st.mo[2], st.mo[3], 1);
    dlg.say("start again?");
    if (!dlg.yes()) return;
  }
}

}  // namespace sv::fitgram
