#include "fitgram/run.h"

#include <cmath>
#include <string>
#include <vector>

#include "console/cli.h"
#include "console/outputs.h"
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

// Each file read and its lags selected as the one-file fit selects them.
struct DirectionalRead {
  std::vector<DirectionalData> data;
  std::vector<Semivariogram> read;
};

DirectionalRead read_directions(Dialogue& dlg, const Options& options) {
  const float xlmax = *options.max_lag;
  const int32_t nst = *options.start_index;
  DirectionalRead r;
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
    r.data.push_back(directional_lags(s, options.directions[k], xlmax, nst));
    dlg.say(infile + ": direction " + num(options.directions[k]) + ", lags " + num(nst) + " to " + num(mcmax) + " of " +
            num(s.mcor));
    r.read.push_back(std::move(s));
  }
  return r;
}

DirectionalSetup directional_setup(const Options& options) {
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
  return setup;
}

// The joint fit's report as the result file holds it; its figures only when
// a step ran.
FitRecord directional_record(const Options& options, const DirectionalSetup& setup, const DirectionalOutcome& out) {
  FitRecord rec;
  rec.damped = true;
  rec.weights = setup.weights;
  rec.max_lag = *options.max_lag;
  rec.start_index = *options.start_index;
  rec.lags = out.lags;
  rec.files = options.files;
  rec.directions = options.directions;
  if (out.steps > 0) {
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
  return rec;
}

// Every direction and the fitted model on one page, then shown.
void draw_directions(Dialogue& dlg, const Options& options, const DirectionalRead& r, const DirectionalOutcome& out) {
  for (const std::string& f : options.files) guard_page(f);
  std::vector<plot::DirectionalCurve> curves;
  for (size_t k = 0; k < r.read.size(); ++k) {
    const Semivariogram& s = r.read[k];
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

// The result file at the end of a run, which has one only after a step.
void write_last_result(const Options& options, const FitRecord& rec, bool reported) {
  if (options.result.empty()) return;
  if (!reported) throw Failure("no step ran, so there is no report to write to " + options.result);
  write_result(options.result, rec);
}

}  // namespace

void run_directional(Dialogue& dlg, const Options& options) {
  Outputs outs;
  outs.declare("--result", options.result);
  outs.refuse_over(options.files);
  const DirectionalRead r = read_directions(dlg, options);
  const DirectionalSetup setup = directional_setup(options);
  const DirectionalOutcome out = directional_dialogue(dlg, r.data, setup);
  const FitRecord rec = directional_record(options, setup, out);
  const bool reported = out.steps > 0;
  if (reported && failed(out.stop)) {
    if (!options.result.empty()) write_result(options.result, rec);
    throw Failure("damped fit failed: " + rec.stopped);
  }
  if (options.plot.value_or(false) && reported) draw_directions(dlg, options, r, out);
  write_last_result(options, rec, reported);
}

namespace {

// One session's state across its rounds: the options still to be used and
// the report of the last step.
struct Session {
  Dialogue& dlg;
  const Options& options;
  Pending p;
  bool whole = false;
  FitRecord rec;
  bool reported = false;
};

// The semivariogram file, asked when not given, and its noise line.
Semivariogram read_file(Session& ss, std::string& infile) {
  infile = ss.options.file;
  if (infile.empty()) {
    ss.dlg.say("enter semi-variogram file name");
    infile = ss.dlg.file_name();
  }
  if (!ss.options.result.empty()) refuse_overwrite(infile, ss.options.result);
  Semivariogram s = read_semivariogram(infile);
  const float xnoise = s.mcor >= 1 ? s.value(1) : 0.0f;
  ss.dlg.say_items("Estimated noise variance: ", xnoise);
  // Without entries no maximum lag could ever select a lag to fit.
  if (s.mcor < 1)
    throw Failure(quoted_name(infile) + ": no semivariogram entries to fit (count " + std::to_string(s.mcor) + ")");
  return s;
}

// The preview offered before a fit; true when the user starts again.
bool preview_restarts(Session& ss, const Semivariogram& s, const std::string& infile) {
  ss.dlg.say("preview semi-variogram function?");
  if (ss.dlg.yes()) {
    guard_page(infile);
    plot::varplot(ss.dlg, s.svar, s.mcor, s.xlag, 0.0f, 1.0f, 1.0f, 0.5f, 0);
  }
  ss.dlg.say("start again with new sample parameters? ");
  return ss.dlg.yes();
}

// Steps on the selected lags, asked for again ("do another inversion?")
// and from new parameters until the user has done.
void fit_rounds(Session& ss, FitState& st, const Selection& sel, float xlmax) {
  Dialogue& dlg = ss.dlg;
  for (;;) {
    int32_t ninv = ss.whole ? 20 : 0;
    if (auto steps = ss.p.take(ss.p.o.steps)) {
      ninv = *steps;
    } else if (!ss.whole) {
      dlg.say("input number of inversions");
      dlg.read(ninv);
    }
    normalise_codes(st);
    FitRecord& rec = ss.rec;
    rec.damped = ss.options.damped;
    rec.weights = st.covif == 1;
    rec.max_lag = xlmax;
    rec.start_index = sel.nst;
    rec.lags = sel.n;
    if (run_steps(dlg, st, sel, ninv, ss.options.damped, rec, ss.reported)) {
      // A failed fit ends the run: its record first, then the status.
      if (!ss.options.result.empty()) write_result(ss.options.result, rec);
      throw Failure("damped fit failed: " + rec.stopped);
    }
    if (ss.whole) return;
    dlg.say("do another inversion? (y or n)");
    if (dlg.yes()) continue;
    dlg.say("start again with new parameters?");
    if (!dlg.yes()) return;
    ask_parameters(dlg, st, ss.p);
    rec.steps = 0;
  }
}

// "plot inversion results?", and the page when the answer is yes.
void plot_results(Session& ss, const Semivariogram& s, const std::string& infile, const FitState& st) {
  bool plot;
  if (auto given = ss.p.take(ss.p.o.plot)) {
    plot = *given;
  } else if (ss.whole) {
    plot = false;
  } else {
    ss.dlg.say("plot inversion results?");
    plot = ss.dlg.yes();
  }
  if (!plot) return;
  guard_page(infile);
  plot::varplot(ss.dlg, s.svar, s.mcor, s.xlag, st.mo[0], st.mo[1], st.mo[2], st.mo[3], 1, !ss.whole,
                ss.options.damped);
}

}  // namespace

void run(Dialogue& dlg, const Options& options) {
  if (options.directional()) {
    run_directional(dlg, options);
    return;
  }
  Session ss{dlg, options, Pending{options}, options.whole_fit(), {}, false};
  std::string infile;
  const Semivariogram s = read_file(ss, infile);
  for (;;) {
    float xlmax = 0;
    Selection sel = ask_lags(dlg, s, ss.p, xlmax);
    if (!ss.whole && preview_restarts(ss, s, infile)) continue;
    FitState st;
    ask_parameters(dlg, st, ss.p);
    ss.rec.steps = 0;
    fit_rounds(ss, st, sel, xlmax);
    plot_results(ss, s, infile, st);
    if (ss.whole) break;
    dlg.say("start again?");
    if (!dlg.yes()) break;
  }
  write_last_result(options, ss.rec, ss.reported);
}

}  // namespace sv::fitgram
