/*
 * Sorts the ways a fit can end into three groups and puts each into words. The groups do not
 * overlap, and kNotTaken and kNoRise belong to none of them, so a fit that has not converged need
 * not have failed or used up its budget.
 */
#include "fitcore/outcome.h"

namespace sv::fitcore {

bool converged(Stop stop) { return stop == Stop::kConverged || stop == Stop::kAtBound; }

bool used_up(Stop stop) { return stop == Stop::kStepsUsedUp || stop == Stop::kEvaluationsUsedUp; }

bool failed(Stop stop) {
  switch (stop) {
    case Stop::kNotFiniteAtStart:
    case Stop::kDerivativesNotFinite:
    case Stop::kNoFiniteStep:
    case Stop::kLikelihoodNotFinite:
    case Stop::kSingularStep:
    case Stop::kSingularInformation:
      return true;
    // A new failure has to be listed above, or it silently counts as not failed.
    default:
      return false;
  }
}

std::string reason(Stop stop, const char* steps) {
  switch (stop) {
    case Stop::kNotTaken:
      return "not taken";
    case Stop::kConverged:
      return "converged";
    case Stop::kAtBound:
      return "at a bound";
    case Stop::kStepsUsedUp:
      // The one text that uses steps, which must not be null here: "iterations" gives "iterations
      // used up".
      return std::string(steps) + " used up";
    case Stop::kEvaluationsUsedUp:
      return "evaluations used up";
    case Stop::kNoRise:
      return "no step raises the likelihood";
    case Stop::kNotFiniteAtStart:
      return "the model is not finite at the starting parameters";
    case Stop::kDerivativesNotFinite:
      return "the model's derivatives are not finite where the last step led";
    case Stop::kNoFiniteStep:
      return "no step keeps the model finite";
    case Stop::kLikelihoodNotFinite:
      return "the likelihood is no longer finite during the fit";
    case Stop::kSingularStep:
      return "no step: the information is singular";
    case Stop::kSingularInformation:
      return "the information is singular at the end: no standard errors";
  }
  // Reached only by a value outside the enumerators, since the switch has no default.
  return "not taken";
}

}  // namespace sv::fitcore
