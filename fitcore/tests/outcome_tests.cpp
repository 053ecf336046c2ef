// Every way a fit can end: which of the three kinds it is, and the words the
// programs print and record for it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fitcore/outcome.h"

namespace sv::fitcore {
namespace {

enum class Kind { kNone, kConverged, kUsedUp, kFailed };

struct Ending {
  Stop stop;
  Kind kind;
  const char* text;  // with the default count, "steps"
};

const Ending kEndings[] = {
    {Stop::kNotTaken, Kind::kNone, "not taken"},
    {Stop::kConverged, Kind::kConverged, "converged"},
    {Stop::kAtBound, Kind::kConverged, "at a bound"},
    {Stop::kStepsUsedUp, Kind::kUsedUp, "steps used up"},
    {Stop::kEvaluationsUsedUp, Kind::kUsedUp, "evaluations used up"},
    {Stop::kNoRise, Kind::kNone, "no step raises the likelihood"},
    {Stop::kNotFiniteAtStart, Kind::kFailed, "the model is not finite at the starting parameters"},
    {Stop::kDerivativesNotFinite, Kind::kFailed, "the model's derivatives are not finite where the last step led"},
    {Stop::kNoFiniteStep, Kind::kFailed, "no step keeps the model finite"},
    {Stop::kLikelihoodNotFinite, Kind::kFailed, "the likelihood is no longer finite during the fit"},
    {Stop::kSingularStep, Kind::kFailed, "no step: the information is singular"},
    {Stop::kSingularInformation, Kind::kFailed, "the information is singular at the end: no standard errors"},
};

// The kinds exclude one another (a failed fit never says it converged, nor
// that its budget ran out), and the texts tell every ending apart.
TEST(Outcome, EveryEndingHasOneKindAndItsOwnText) {
  std::set<std::string> texts;
  int at = 0;
  for (const Ending& e : kEndings) {
    const std::string name = reason(e.stop);
    EXPECT_EQ(static_cast<int>(e.stop), at++) << name << ": the table follows the enumeration";
    EXPECT_EQ(converged(e.stop), e.kind == Kind::kConverged) << name;
    EXPECT_EQ(used_up(e.stop), e.kind == Kind::kUsedUp) << name;
    EXPECT_EQ(failed(e.stop), e.kind == Kind::kFailed) << name;
    EXPECT_EQ(name, e.text);
    texts.insert(name);
  }
  EXPECT_EQ(texts.size(), std::size(kEndings));
  // In order and up to the last enumerator, the table holds every ending.
  EXPECT_EQ(static_cast<int>(Stop::kSingularInformation) + 1, at);
}

// What the fit counts names only its own budget.
TEST(Outcome, TheCountNamesTheStepsBudgetAlone) {
  for (const Ending& e : kEndings) {
    const std::string want = e.stop == Stop::kStepsUsedUp ? "iterations used up" : e.text;
    EXPECT_EQ(reason(e.stop, "iterations"), want);
  }
}

}  // namespace
}  // namespace sv::fitcore
