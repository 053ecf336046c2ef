// mlfit's run: the table read, the start chosen, the fit, then the report.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>

#include "mlfit/fit.h"
#include "mlfit/options.h"

namespace sv::mlfit {

// Reads the table, fits, prints the report on out and writes the result
// file. A Failure for unusable input.
void run(const Settings& s, std::ostream& out);

// The data that the likelihood takes from a culled table, with the number
// of records left out for want of a depth; a Failure when fewer than 3
// records remain or all lie at one position.
Data load(const std::string& table, bool detrend, size_t* dropped = nullptr);

// The start without --start: N2 a tenth and H2 nine tenths of the variance
// about the least-squares mean, Ko = 10 / extent, nu = 0.5 (run() then
// chooses Ko by the likelihood among 1, 3.16, 10, ..., 10^4 / extent).
Theta default_start(const Data& d, double extent_km);

}  // namespace sv::mlfit
