// How an iterative fit ended: the one vocabulary of the damped least-squares
// fit, bootgram's refits and mlfit's scoring. A fit converges, runs out of
// its budget, or fails; a failed fit never reports that it converged.
#pragma once
#include <string>

namespace sv::fitcore {

enum class Stop {
  kNotTaken,  // no step was asked for, or the fit was refused before it began

  // Converged.
  kConverged,  // the step, the change of the objective or the gradient became negligible
  kAtBound,    // converged with a free parameter on its bound

  // Not converged: the fit stopped short but its last point stands.
  kStepsUsedUp,        // the steps (mlfit: iterations) ran out
  kEvaluationsUsedUp,  // the evaluations of the model ran out
  kNoRise,             // no shortened step raises the likelihood

  // Failed: the last point is no fit.
  kNotFiniteAtStart,      // the model (or its derivatives) is not finite at the start
  kDerivativesNotFinite,  // the model is finite where a step led, its derivatives are not
  kNoFiniteStep,          // every trial step, down to the smallest, makes the model non-finite
  kLikelihoodNotFinite,   // the likelihood with its derivatives turned non-finite at an accepted step
  kSingularStep,          // no step solves the information's system
  kSingularInformation,   // the final information is not finite or not positive definite: no errors
};

bool converged(Stop stop);  // kConverged or kAtBound
bool used_up(Stop stop);    // the budget ended it
bool failed(Stop stop);     // one of the failures

// The reason as the programs print and record it: "converged", "at a
// bound", "steps used up", ... `steps` names what the fit counts, so that
// mlfit's budget reads "iterations used up".
std::string reason(Stop stop, const char* steps = "steps");

}  // namespace sv::fitcore
