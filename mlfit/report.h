// What mlfit prints and writes once the fit has ended.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>

#include "mlfit/fit.h"
#include "mlfit/options.h"

namespace sv::mlfit {

// One run's facts beside the fit itself.
struct RunFacts {
  size_t samples = 0;
  size_t dropped = 0;        // records left out for want of a depth
  std::string value = "gs";  // the column analysed
  int neighbours = 0;        // conditioning set size actually used
  Params start{};
};

// The report on out: samples, mean, likelihood, start, each parameter, lo,
// the log-likelihood, the iterations and why the fit stopped.
void print_report(const Settings& s, const RunFacts& facts, const FitResult& r, std::ostream& out);

// Why the fit stopped, as the report and the file say it: the reason, and
// after "at a bound" the parameters on their bounds, "at a bound (H2)".
std::string stopped_text(const FitResult& r);

// The JSON file of --result (fitgram's keys, with loglik and the run's facts).
void write_result(const Settings& s, const RunFacts& facts, const FitResult& r);

}  // namespace sv::mlfit
