/*
 * Runs the plain, damped and directional fits and says their results to a Dialogue. The fitting
 * itself lies in the fit core: the plain step is called in two halves with the misfit line between
 * them, while the damped fits call back into lambdas here. The reports share one printer for the
 * four common parameters. A refused fit prints its reason, and one that took no step returns
 * without a report or termination line.
 */
#include "fitgram/report.h"

#include <cmath>

#include "model/params.h"

namespace sv::fitgram {

namespace {

// The index appears twice because the element is on the diagonal: an entry 3 names row 3, column
// 3.
void print_warnings(Dialogue& dlg, const StepResult& res) {
  for (int c : res.negative) dlg.say_items("warning: vm(", c, ",", c, ") < 0");
}

}  // namespace

// The misfit line comes from the first half of the step, before finish_step; the report reads
// st.mo after it.
StepResult inversion_step(FitState& st, const Selection& sel, Dialogue& dlg) {
  const StepStart start = start_step(st, sel);
  dlg.say_items(start.mf.dvar, start.mf.avenbin);
  StepResult res = finish_step(st, sel, start);
  print_warnings(dlg, res);
  print_report(dlg, st.mo, res);
  return res;
}

DampedOutcome damped_dialogue(Dialogue& dlg, FitState& st, const Selection& sel, int32_t ninv) {
  DampedHooks hooks;
  hooks.moved = [&](int j, float given, double start) {
    dlg.say_items(model::name(j), " = ", given, " lies outside the model's domain; the damped steps start from ",
                  start);
  };
  // Prints the point handed in, not st.mo, so the report does not depend on when the fit updates
  // st.
  hooks.step = [&](const StepResult& res, const Params& reached) {
    dlg.say_items(res.dvar, res.avenbin);
    print_warnings(dlg, res);
    print_report(dlg, reached, res);
  };
  DampedOutcome out = damped_fit(st, sel, ninv, hooks);
  // The refusal is tested before the step count, so its reason is printed even though no step was
  // taken.
  if (out.refused()) {
    dlg.say("damped steps not taken: " + out.refusal);
    return out;
  }
  if (out.steps == 0) return out;
  dlg.say(termination_line(out));
  // The side of the box decides the wording: N2 held at its lower bound 0 reads "at or below it".
  for (int j = 0; j < 4; ++j)
    if (out.on_bound[j])
      dlg.say_items(model::name(j), " sits at its bound ", out.fitted[j], ": the least-squares minimum lies ",
                    out.on_lower[j] ? "at or below it" : "at or above it");
  return out;
}

namespace {

// The report's lines without the blank one that ends it.
void print_values(Dialogue& dlg, const Params& mo, const StepResult& res) {
  // H is the root of H2, so its error is the error of H2 over 2H: H2 = 0.25 +- 0.1 gives H = 0.5
  // +- 0.1. This needs H2 above 0.
  const float xn = mo[0], h = mo[1], k0 = mo[2], nu = mo[3];
  const float* vms = res.vms.data();
  float hh = std::sqrt(h);
  float herr = vms[1] / (hh * 2.0f);
  dlg.say_items("N2 = ", xn, " +- ", vms[0]);
  dlg.say_items("H2 = ", h, " +- ", vms[1]);
  dlg.say_items("(H = ", hh, " +-", herr, ")");
  dlg.say_items("ko = ", k0, " +- ", vms[2]);
  dlg.say_items("(lo = ", res.xl0, " +- ", res.vxl0, ")");
  dlg.say_items("nu = ", nu, " +- ", vms[3]);
}

}  // namespace

void print_report(Dialogue& dlg, const Params& mo, const StepResult& res) {
  print_values(dlg, mo, res);
  dlg.say(" ");
}

// Fills only the StepResult fields that print_values reads; if that printer reads another one, it
// must be set here too.
void print_directional_report(Dialogue& dlg, const DirectionalOutcome& out) {
  StepResult res;
  for (int j = 0; j < 4; ++j) res.vms[j] = out.errors[j];
  res.xl0 = out.lo.value;
  res.vxl0 = out.lo.error;
  print_values(dlg, {out.fitted[0], out.fitted[1], out.fitted[2], out.fitted[3]}, res);
  dlg.say_items("angle = ", out.fitted[model::kAngle], " +- ", out.errors[model::kAngle]);
  dlg.say_items("ratio = ", out.fitted[model::kRatio], " +- ", out.errors[model::kRatio]);
  dlg.say(" ");
}

DirectionalOutcome directional_dialogue(Dialogue& dlg, std::span<const DirectionalData> data,
                                        const DirectionalSetup& setup) {
  // The given value is narrowed to single precision for printing, the type the damped fit's hook
  // receives.
  const DirectionalOutcome out = directional_fit(data, setup, [&](int j, double given, double start) {
    dlg.say_items(model::name(j), " = ", static_cast<float>(given),
                  " lies outside the model's domain; the damped steps start from ", start);
  });
  if (out.refused()) {
    dlg.say("damped steps not taken: " + out.refusal);
    return out;
  }
  if (out.steps == 0) return out;
  // Unlike the damped dialogue, misfit and report appear once, after the fit has ended.
  dlg.say_items(out.dvar, out.avenbin);
  print_directional_report(dlg, out);
  dlg.say(directional_termination_line(out));
  // By the rule in the message, angle 30, ratio 2 and Ko 0.1 become angle 120, ratio 0.5 and Ko
  // 0.05.
  if (out.folded)
    dlg.say("the fit went to a ratio above 1: the major axis is the other one (angle + 90, 1/ratio, Ko/ratio)");
  for (int j = 0; j < model::kAnisotropicCount; ++j)
    if (out.on_bound[j])
      dlg.say_items(model::name(j), " sits at its bound ", out.fitted[j], ": the least-squares minimum lies ",
                    out.on_lower[j] ? "at or below it" : "at or above it");
  return out;
}

}  // namespace sv::fitgram
