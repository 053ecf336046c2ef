// What fitgram prints of its fits: the plain step with its misfit line,
// warnings and seven-line report, and the damped fit with the same lines per
// step, its termination line and its bounds.
#pragma once
#include <cstdint>
#include <span>

#include "console/dialogue.h"
#include "fitcore/damped.h"
#include "fitcore/directional.h"
#include "fitcore/inversion.h"

namespace sv::fitgram {

// The program's layer speaks the fit core's vocabulary.
using namespace sv::fitcore;

// The seven-line report of the parameters mo with the errors of res.
void print_report(Dialogue& dlg, const Params& mo, const StepResult& res);

// One plain step: prints the misfit line, any "warning: vm(" lines and the report.
StepResult inversion_step(FitState& st, const Selection& sel, Dialogue& dlg);

// The damped fit, printing per step what a plain step prints, then the
// termination line and one line per parameter on its bound (or why no step
// was taken).
DampedOutcome damped_dialogue(Dialogue& dlg, FitState& st, const Selection& sel, int32_t ninv);

// The directional fit's report: the seven lines of the four, then "angle =
// a +- e" and "ratio = r +- e", and the blank line.
void print_directional_report(Dialogue& dlg, const DirectionalOutcome& out);

// The directional fit: a line per free parameter moved into the box, then
// the misfit line and the report at the fitted point, the termination line,
// a line when the axes swapped, and one line per parameter on its bound (or
// why no step was taken).
DirectionalOutcome directional_dialogue(Dialogue& dlg, std::span<const DirectionalData> data,
                                        const DirectionalSetup& setup);

}  // namespace sv::fitgram
