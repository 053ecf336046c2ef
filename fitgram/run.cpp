#include "fitgram/run.h"

#include <cmath>
#include <string>
#include <vector>

#include "console/cli.h"
#include "fitcore/directional.h"
#include "fitcore/lags.h"
#include "fitcore/semivariogram.h"
#include "fitcore/varplot.h"
#include "fitgram/report.h"
#include "fitgram/result.h"
#include "model/params.h"

namespace sv::fitgram {

namespace {

// The options still to be used: each answers its question once.
struct Pending {
  Options o;
  template <class T>
  std::optional<T> take(std::optional<T>& v) {
    std::optional<T> out = v;
    v.reset();
    return out;
  }
};

// Starting parameters, free-parameter codes and weighting.
void ask_parameters(Dialogue& dlg, FitState& st, Pending& p) {
  if (auto start = p.take(p.o.start)) {
    st.mo = *start;
  } else {
    dlg.say("input starting parameters: N2,H2,Ko,nu");
    float xn, h, k0, nu;
    dlg.read(xn, h, k0, nu);
    st.mo = {xn, h, k0, nu};
  }
  if (auto codes = p.take(p.o.codes)) {
    st.fp = *codes;
  } else {
    dlg.say("enter free parameter codes for each parameter");
    dlg.say("0 = fixed, free otherwise");
    dlg.read(st.fp[0], st.fp[1], st.fp[2], st.fp[3]);
  }
  if (auto weights = p.take(p.o.weights)) {
    st.covif = *weights ? 1 : 0;
  } else {
    dlg.say("include covariance?");
    st.covif = dlg.yes() ? 1 : 0;
  }
}

// Lag selection, asked again until the start index lies within 1..mcmax; a
// maximum lag or start index given as an option is not asked again but refused.
Selection ask_lags(Dialogue& dlg, const Semivariogram& s, Pending& p, float& xlmax) {
  for (;;) {
    std::optional<float> given_lag = p.take(p.o.max_lag);
    if (given_lag) {
      xlmax = *given_lag;
    } else {
      dlg.say("maximum lag, km");
      dlg.read(xlmax);
    }
    int32_t mcmax = find_mcmax(s, xlmax);
    dlg.say_items(mcmax);
    if (given_lag && mcmax < 1) throw Failure("--max-lag " + num(xlmax) + ": no lag of the file lies within it");
    int32_t nst;
    if (auto given = p.take(p.o.start_index)) {
      nst = *given;
      if (nst < 1 || nst > mcmax)
        throw Failure("--start-index " + std::to_string(nst) + ": must lie between 1 and " + std::to_string(mcmax) +
                      " (the lags within the maximum lag)");
    } else {
      dlg.say("input start lag index (index 1 = 0 lag):");
      dlg.read(nst);
    }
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

// True when no free parameter moved by more than 1e-6 of its error.
bool settled(const FitState& st, const StepResult& r) {
  for (int j = 0, c = 0; j < 4; ++j) {
    if (st.fp[j] != 1) continue;
    if (!(std::fabs(r.dm[c]) <= 1e-6f * r.vms[j])) return false;
    ++c;
  }
  return true;
}

// Runs up to ninv steps; `rec` gets the last report of them. True when the
// damped fit failed.
bool run_steps(Dialogue& dlg, FitState& st, const Selection& sel, int32_t ninv, bool damped, FitRecord& rec,
               bool& reported) {
  if (damped) {
    DampedOutcome out = damped_dialogue(dlg, st, sel, ninv);
    if (out.steps > 0) {
      rec.params = out.fitted;
      rec.last = out.last;
      rec.steps += out.steps;
      rec.converged = out.converged();
      rec.stopped = reason(out.stop);
      reported = true;
    }
    return out.steps > 0 && failed(out.stop);
  }
  for (int32_t iinv = 1; iinv <= ninv; ++iinv) {
    float nu = st.mo[3];
    // The model is defined only for 0 < nu < 1: stop once a step leaves it,
    // and say so, or the steps asked for would end without a word. A start
    // already outside runs no step and stays silent, as it always has.
    if (nu <= 0.0f || nu >= 1.0f) {
      if (iinv > 1) {
        dlg.say_items("steps stopped: nu = ", nu, " lies outside 0 < nu < 1");
        rec.stopped = "nu left (0, 1)";
      }
      return false;
    }
    rec.last = inversion_step(st, sel, dlg);
    rec.params = st.mo;
    rec.steps += 1;
    rec.converged = settled(st, rec.last);
    rec.stopped = "steps used";
    reported = true;
  }
  return false;
}

// The page would replace the input file: refuse before drawing.
void guard_page(const std::string& infile) { refuse_overwrite(infile, plot::kPlotFile); }

}  // namespace

void run_directional(Dialogue& dlg, const Options& options) {
  const float xlmax = *options.max_lag;
  const int32_t nst = *options.start_index;
  for (const std::string& f : options.files)
    if (!options.result.empty()) refuse_overwrite(f, options.result);
  std::vector<DirectionalData> data;
  std::vector<Semivariogram> read;
  for (size_t k = 0; k < options.files.size(); ++k) {
    const std::string& infile = options.files[k];
    Semivariogram s = read_semivariogram(infile);
    if (s.mcor < 1)
      throw Failure(quoted_name(infile) + ": no semivariogram entries to fit (count " + std::to_string(s.mcor) + ")");
    const int32_t mcmax = find_mcmax(s, xlmax);
    if (mcmax < 1) throw Failure("--max-lag " + num(xlmax) + ": no lag of " + quoted_name(infile) + " lies within it");
    if (nst > mcmax)
      throw Failure("--start-index " + std::to_string(nst) + ": must lie between 1 and " + std::to_string(mcmax) +
                    " (the lags of " + quoted_name(infile) + " within the maximum lag)");
    data.push_back(directional_lags(s, options.directions[k], xlmax, nst));
    dlg.say(infile + ": direction " + num(options.directions[k]) + ", lags " + num(nst) + " to " + num(mcmax) + " of " +
            num(s.mcor));
    read.push_back(std::move(s));
  }

  DirectionalSetup setup;
  for (int j = 0; j < model::kAnisotropicCount; ++j) {
    setup.start[j] = (*options.aniso_start)[j];
    setup.free[j] = (*options.aniso_codes)[j] != 0;
  }
  setup.weights = *options.weights;
  // Six parameters from a start that may lie far off: more steps than the
  // one-file fit's 20, and four starting angles.
  setup.steps = options.steps.value_or(100);
  setup.angle_starts = 4;
  const DirectionalOutcome out = directional_dialogue(dlg, data, setup);

  FitRecord rec;
  rec.damped = true;
  rec.weights = setup.weights;
  rec.max_lag = xlmax;
  rec.start_index = nst;
  rec.lags = out.lags;
  rec.files = options.files;
  rec.directions = options.directions;
  const bool reported = out.steps > 0;
  if (reported) {
    rec.params = {out.fitted[0], out.fitted[1], out.fitted[2], out.fitted[3]};
    for (int j = 0; j < 4; ++j) rec.last.vms[j] = out.errors[j];
    rec.last.xl0 = out.lo.value;
    rec.last.vxl0 = out.lo.error;
    rec.last.dvar = out.dvar;
    rec.last.avenbin = out.avenbin;
    rec.anisotropy = FitRecord::Anisotropy{out.fitted[model::kAngle], out.errors[model::kAngle],
                                           out.fitted[model::kRatio], out.errors[model::kRatio]};
    rec.steps = out.steps;
    rec.converged = out.converged();
    rec.stopped = reason(out.stop);
  }
  if (reported && failed(out.stop)) {
    if (!options.result.empty()) write_result(options.result, rec);
    throw Failure("damped fit failed: " + rec.stopped);
  }

  if (options.plot.value_or(false) && reported) {
    for (const std::string& f : options.files) guard_page(f);
    std::vector<plot::DirectionalCurve> curves;
    for (size_t k = 0; k < read.size(); ++k) {
      const Semivariogram& s = read[k];
      plot::DirectionalCurve c;
      c.label = "azimuth " + num(options.directions[k]);
      c.xlag.assign(s.xlag.begin(), s.xlag.begin() + s.mcor);
      c.svar.assign(s.svar.begin(), s.svar.begin() + s.mcor);
      c.model = out.params;
      c.direction = options.directions[k];
      curves.push_back(std::move(c));
    }
    plot::draw_directional_page(plot::kPlotFile, curves);
    dlg.say("Please wait while plot is generated in ghostscript.");
    dlg.say("Close window after viewing and press <return>");
    dlg.say("to continue (ignore \"broken pipe\" message)");
    dlg.out().flush();
    plot::show(plot::kPlotFile);
  }

  if (!options.result.empty()) {
    if (!reported) throw Failure("no step ran, so there is no report to write to " + options.result);
    write_result(options.result, rec);
  }
}

void run(Dialogue& dlg, const Options& options) {
  if (options.directional()) {
    run_directional(dlg, options);
    return;
  }
  Pending p{options};
  const bool whole = options.whole_fit();
  std::string infile = options.file;
  if (infile.empty()) {
    dlg.say("enter semi-variogram file name");
    infile = dlg.file_name();
  }
  if (!options.result.empty()) refuse_overwrite(infile, options.result);
  const Semivariogram s = read_semivariogram(infile);
  const float xnoise = s.mcor >= 1 ? s.value(1) : 0.0f;
  dlg.say_items("Estimated noise variance: ", xnoise);
  // Without entries no maximum lag could ever select a lag to fit.
  if (s.mcor < 1)
    throw Failure(quoted_name(infile) + ": no semivariogram entries to fit (count " + std::to_string(s.mcor) + ")");

  FitRecord rec;
  bool reported = false;
  for (;;) {
    float xlmax = 0;
    Selection sel = ask_lags(dlg, s, p, xlmax);
    if (!whole) {
      dlg.say("preview semi-variogram function?");
      if (dlg.yes()) {
        guard_page(infile);
        plot::varplot(dlg, s.svar, s.mcor, s.xlag, 0.0f, 1.0f, 1.0f, 0.5f, 0);
      }
      dlg.say("start again with new sample parameters? ");
      if (dlg.yes()) continue;
    }

    FitState st;
    ask_parameters(dlg, st, p);
    rec.steps = 0;
    for (;;) {
      int32_t ninv = whole ? 20 : 0;
      if (auto steps = p.take(p.o.steps)) {
        ninv = *steps;
      } else if (!whole) {
        dlg.say("input number of inversions");
        dlg.read(ninv);
      }
      normalise_codes(st);
      rec.damped = options.damped;
      rec.weights = st.covif == 1;
      rec.max_lag = xlmax;
      rec.start_index = sel.nst;
      rec.lags = sel.n;
      if (run_steps(dlg, st, sel, ninv, options.damped, rec, reported)) {
        // A failed fit ends the run: its record first, then the status.
        if (!options.result.empty()) write_result(options.result, rec);
        throw Failure("damped fit failed: " + rec.stopped);
      }
      if (whole) break;
      dlg.say("do another inversion? (y or n)");
      if (dlg.yes()) continue;
      dlg.say("start again with new parameters?");
      if (!dlg.yes()) break;
      ask_parameters(dlg, st, p);
      rec.steps = 0;
    }

    bool plot;
    if (auto given = p.take(p.o.plot)) {
      plot = *given;
    } else if (whole) {
      plot = false;
    } else {
      dlg.say("plot inversion results?");
      plot = dlg.yes();
    }
    if (plot) {
      guard_page(infile);
      plot::varplot(dlg, s.svar, s.mcor, s.xlag, st.mo[0], st.mo[1], st.mo[2], st.mo[3], 1, !whole, options.damped);
    }
    if (whole) break;
    dlg.say("start again?");
    if (!dlg.yes()) break;
  }

  if (!options.result.empty()) {
    if (!reported) throw Failure("no step ran, so there is no report to write to " + options.result);
    write_result(options.result, rec);
  }
}

}  // namespace sv::fitgram
